/*
 * Answers structure and look-up questions about the folder and page elements under the root
 * folder, working on the document's own elements. Rows, counts and children are remembered, and
 * page look-ups by id go through a hash index that MakeIndex fills; both are tied to the
 * document's shape number, so a changed shape makes the next call work the answer out again. A
 * frozen index comes before these and is used without comparing shapes, so the document has to
 * stay unchanged while it exists.
 */
#include "SiteTree.h"

#include "SiteFormat.h"

void TSiteTree::Build() {
    FRoot = FDocument.FindPath(site::kRootFolderPath);
    if (!FRoot) throw EmekError(std::string(site::kMissingRootFolder));
}

bool TSiteTree::IsFolder(const Node* e) {
    return e && e->Name() == site::kFolder;
}
bool TSiteTree::IsPage(const Node* e) {
    return e && e->Name() == site::kPage;
}

// The root element has a parent in the document, but climbing must end at the root, so loops such
// as NodePath's rely on the null returned here.
TSiteTree::Node* TSiteTree::ParentNode(const Node* node) const {
    return node == FRoot ? nullptr : node->Parent();
}

// Shape 0 means that changes are not counted, so an answer stored under it is never reused.
bool TSiteTree::Recalls(const Remembered& r, const Node* node) const {
    return r.node == node && r.shape != 0 && r.shape == FDocument.ShapeChanges();
}

void TSiteTree::Remember(Remembered& r, const Node* node, int value, int position) const {
    r = {node, FDocument.ShapeChanges(), value, position};
}

int TSiteTree::ChildCount(const Node* node) const {
    if (Recalls(FLastCount, node)) return FLastCount.value;
    int count = 0;
    for (const Node* child : node->Children()) count += IsNode(child) ? 1 : 0;
    Remember(FLastCount, node, count);
    return count;
}

TSiteTree::Node* TSiteTree::ChildAt(const Node* node, int row) const {
    if (row < 0) return nullptr;
    // Rows asked for in turn go on from the last one.
    int at = 0, position = 0;
    // After row 4 was found at position 7, a call for row 5 starts at position 7 with at = 4. A
    // smaller row starts again from 0, as the scan only runs forward.
    if (Recalls(FLastChild, node) && FLastChild.value <= row) {
        at = FLastChild.value;
        position = FLastChild.position;
    }
    const auto& children = node->Children();
    for (; position < children.Count(); ++position) {
        Node* child = children.Items(position);
        if (!IsNode(child)) continue;
        if (at == row) {
            Remember(FLastChild, node, row, position);
            return child;
        }
        ++at;
    }
    return nullptr;
}

// The root has row 0; -1 means the parent's children do not include node.
int TSiteTree::Row(const Node* node) const {
    if (Recalls(FLastRow, node)) return FLastRow.value;
    const Node* parent = ParentNode(node);
    if (!parent) return 0;
    int row = 0;
    for (const Node* child : parent->Children()) {
        if (child == node) {
            Remember(FLastRow, node, row);
            return row;
        }
        row += IsNode(child) ? 1 : 0;
    }
    return -1;
}

bool TSiteTree::Contains(const Node* node) const {
    if (!FRoot || !node) return false;
    // Every element on the way up must be a folder or page: one below some other kind of element
    // is not in the tree, even if the root is further up.
    for (; node != FRoot; node = node->Parent()) {
        if (!IsNode(node) || !node->Parent()) return false;
    }
    return true;
}

const TSiteTree::PageIndex* TSiteTree::Index() const {
    if (FPageIndex) return FPageIndex.get();
    const std::uint64_t shape = FDocument.ShapeChanges();
    if (shape == 0) return nullptr;  // not a document: its changes are not counted
    if (!FLookupIndex || FLookupShape != shape || FLookupRoot != FRoot) {
        FLookupIndex = MakeIndex(*this);
        FLookupShape = shape;
        FLookupRoot = FRoot;
    }
    return FLookupIndex.get();
}

TSiteTree::Node* TSiteTree::FindPageNode(std::string_view id) const {
    if (const PageIndex* index = Index()) {
        const PageIndex::Slot* slot = index->Find(id);
        return slot ? slot->node : nullptr;
    }
    Node* found = nullptr;
    ForEach([&](Node* node) {
        // Later matches overwrite found, so the walk gives the last page, as the index does.
        if (IsPage(node) && node->GetId() == id) found = node;
    });
    return found;
}

TSiteTree::Node* TSiteTree::FindPageNode(std::string_view id, std::string& scratch,
                                         std::string_view& path) const {
    if (const PageIndex* index = Index()) {
        const PageIndex::Slot* slot = index->Find(id);
        if (!slot) return nullptr;
        path = index->Path(*slot);
        return slot->node;
    }
    Node* node = FindPageNode(id);
    if (node) {
        scratch = NodePath(node);
        path = scratch;
    }
    return node;
}

TSiteTree::Node* TSiteTree::FindFirstPage(std::string_view id) const {
    Node* found = nullptr;
    ForEach([&](Node* node) {
        if (!found && IsPage(node) && node->GetId() == id) found = node;
    });
    return found;
}

TSiteTree::Node* TSiteTree::FindNode(std::string_view text) const {
    Node* found = nullptr;
    ForEach([&](Node* node) {
        if (!found && node->GetId() == text) found = node;
    });
    return found;
}

std::string TSiteTree::NodePath(const Node* node) const {
    std::size_t length = 0;
    for (const Node* n = node; n; n = ParentNode(n)) length += n->GetId().size() + 1;
    // Filled with "/" and then written over from the end. For ids "a" and "bc" the length is 2 + 3
    // - 1 = 4: "bc" goes to offset 2, end steps back to 1, "a" goes to offset 0, giving "a/bc".
    std::string path(length > 0 ? length - 1 : 0, '/');
    std::size_t end = path.size();
    for (const Node* n = node; n; n = ParentNode(n)) {
        const std::string_view id = n->GetId();
        end -= id.size();
        path.replace(end, id.size(), id);
        if (end > 0) --end;  // the "/" before it stays
    }
    return path;
}

// Folders are not in the index, so their paths go through scratch even while it is frozen.
std::string_view TSiteTree::NodePathView(const Node* node, std::string& scratch) const {
    if (FPageIndex) {
        if (const PageIndex::Slot* slot = FPageIndex->Find(node)) return FPageIndex->Path(*slot);
    }
    scratch = NodePath(node);
    return scratch;
}

namespace {

std::uint64_t IdHash(std::string_view id) {
    return std::hash<std::string_view>{}(id);
}

std::uint64_t NodeHash(const void* node) {
    return (reinterpret_cast<std::uintptr_t>(node) >> 4) * 0x9E3779B97F4A7C15ULL;
}

}  // namespace

const TSiteTree::PageIndex::Slot* TSiteTree::PageIndex::Find(std::string_view id) const {
    const std::uint64_t hash = IdHash(id);
    // The probe ends at an empty slot, which exists because MakeIndex makes the table at least
    // twice the number of pages.
    for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
        const Slot& slot = byId[i];
        if (!slot.node) return nullptr;
        // The id must be the whole path or follow a "/": for "b" in "a/b", the byte at 3 - 1 - 1 =
        // 1 is checked. The length tests come first so that this subtraction cannot wrap.
        if (slot.hash == hash && slot.length >= id.size() && Path(slot).ends_with(id) &&
            (slot.length == id.size() || paths[slot.offset + slot.length - id.size() - 1] == '/')) {
            return &slot;
        }
    }
}

const TSiteTree::PageIndex::Slot* TSiteTree::PageIndex::Find(const Node* node) const {
    for (std::size_t i = NodeHash(node) & mask;; i = (i + 1) & mask) {
        const Slot& slot = byNode[i];
        if (!slot.node || slot.node == node) return slot.node ? &slot : nullptr;
    }
}

TSiteTree::FrozenIndex::FrozenIndex(TSiteTree& tree) : FTree(tree) {
    FTree.FPageIndex = MakeIndex(tree);
}

std::unique_ptr<TSiteTree::PageIndex> TSiteTree::MakeIndex(const TSiteTree& tree) {
    auto index = std::make_unique<PageIndex>();
    std::vector<Node*> pages;
    tree.ForEach([&](Node* node) {
        if (IsPage(node)) pages.push_back(node);
    });
    // A power of two, so that "& mask" wraps the probe: 10 pages give size 32 and mask 31.
    std::size_t size = 16;
    while (size < 2 * pages.size()) size *= 2;
    index->mask = size - 1;
    index->byId.resize(size);
    index->byNode.resize(size);
    std::string scratch;
    for (Node* node : pages) {
        const std::string_view path = tree.NodePathView(node, scratch);
        // The offset is taken before the path is appended. Slots keep offsets, not views, because
        // paths may move as it grows.
        PageIndex::Slot page{0, node, static_cast<std::uint32_t>(index->paths.size()),
                             static_cast<std::uint32_t>(path.size())};
        index->paths.append(path);
        // By id, the last in tree order: a later page takes the slot over.
        page.hash = IdHash(node->GetId());
        for (std::size_t i = page.hash & index->mask;; i = (i + 1) & index->mask) {
            PageIndex::Slot& slot = index->byId[i];
            if (!slot.node || (slot.hash == page.hash && slot.node->GetId() == node->GetId())) {
                slot = page;
                break;
            }
        }
        // Pages sharing an id each keep a slot here. The stored hash is still the id's, so
        // look-ups by node compare the pointer alone.
        for (std::size_t i = NodeHash(node) & index->mask;; i = (i + 1) & index->mask) {
            if (!index->byNode[i].node) {
                index->byNode[i] = page;
                break;
            }
        }
    }
    return index;
}

// Look-ups return to the index that is checked against the document's shape.
TSiteTree::FrozenIndex::~FrozenIndex() {
    FTree.FPageIndex.reset();
}
