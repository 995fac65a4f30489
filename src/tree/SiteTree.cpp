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

TSiteTree::Node* TSiteTree::ParentNode(const Node* node) const {
    return node == FRoot ? nullptr : node->Parent();
}

int TSiteTree::ChildCount(const Node* node) const {
    int count = 0;
    for (const Node* child : node->Children()) count += IsNode(child) ? 1 : 0;
    return count;
}

TSiteTree::Node* TSiteTree::ChildAt(const Node* node, int row) const {
    if (row < 0) return nullptr;
    for (Node* child : node->Children()) {
        if (IsNode(child) && row-- == 0) return child;
    }
    return nullptr;
}

int TSiteTree::Row(const Node* node) const {
    const Node* parent = ParentNode(node);
    if (!parent) return 0;
    int row = 0;
    for (const Node* child : parent->Children()) {
        if (child == node) return row;
        row += IsNode(child) ? 1 : 0;
    }
    return -1;
}

bool TSiteTree::Contains(const Node* node) const {
    if (!FRoot || !node) return false;
    for (; node != FRoot; node = node->Parent()) {
        if (!IsNode(node) || !node->Parent()) return false;
    }
    return true;
}

TSiteTree::Node* TSiteTree::FindPageNode(std::string_view id) const {
    if (FPageIndex) {
        auto it = FPageIndex->pages.find(id);
        return it == FPageIndex->pages.end() ? nullptr : it->second.node;
    }
    Node* found = nullptr;
    ForEach([&](Node* node) {
        if (IsPage(node) && node->GetId() == id) found = node;
    });
    return found;
}

TSiteTree::Node* TSiteTree::FindPageNode(std::string_view id, std::string& scratch,
                                         std::string_view& path) const {
    if (FPageIndex) {
        auto it = FPageIndex->pages.find(id);
        if (it == FPageIndex->pages.end()) return nullptr;
        path = it->second.path;
        return it->second.node;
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
    std::string path(length > 0 ? length - 1 : 0, '/');
    std::size_t end = path.size();
    for (const Node* n = node; n; n = ParentNode(n)) {
        const std::string& id = n->GetId();
        end -= id.size();
        path.replace(end, id.size(), id);
        if (end > 0) --end;  // the "/" before it stays
    }
    return path;
}

std::string_view TSiteTree::NodePathView(const Node* node, std::string& scratch) const {
    if (FPageIndex) {
        auto it = FPageIndex->paths.find(node);
        if (it != FPageIndex->paths.end()) return it->second;
    }
    scratch = NodePath(node);
    return scratch;
}

TSiteTree::FrozenIndex::FrozenIndex(TSiteTree& tree) : FTree(tree) {
    auto index = std::make_unique<PageIndex>();
    tree.ForEach([&](Node* node) {
        if (!IsPage(node)) return;
        std::string path = tree.NodePath(node);
        index->pages.insert_or_assign(node->GetId(), PageIndex::Page{node, path});  // the last wins
        index->paths.emplace(node, std::move(path));
    });
    FTree.FPageIndex = std::move(index);
}

TSiteTree::FrozenIndex::~FrozenIndex() {
    FTree.FPageIndex.reset();
}
