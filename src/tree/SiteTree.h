#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "mekXMLNode2.h"

// The site tree: the folder and page elements reachable from the root folder
// (site/folder) through folder and page elements. It is a view over the
// document, not a copy: a node is the element itself, and a node's text is
// the element's id. Tree order is depth-first, each node before its
// children, siblings in document order.
//
// The tree is empty until Build and after Clear; the document may hold a
// site all the same (a closed site stays in memory, out of reach).
class TSiteTree {
public:
    using Node = TmekXMLNode2;

    explicit TSiteTree(TmekXMLNode2& document) : FDocument(document) {}

    // Shows the document's root folder; "Missing quillmark/site/folder tag."
    // when there is none (the tree then stays empty).
    void Build();
    void Clear() { FRoot = nullptr; }

    Node* Root() const { return FRoot; }
    bool Empty() const { return FRoot == nullptr; }

    static bool IsFolder(const Node* e);
    static bool IsPage(const Node* e);
    // A folder or page element: what the tree shows.
    static bool IsNode(const Node* e) { return IsFolder(e) || IsPage(e); }
    static const TmekXMLString& Text(const Node* node) { return node->GetId(); }

    // Structure, for a view that presents the tree. A node's children are
    // its folder and page child elements; its row is its place among the
    // children of its parent node.
    Node* ParentNode(const Node* node) const;
    int ChildCount(const Node* node) const;
    Node* ChildAt(const Node* node, int row) const;
    int Row(const Node* node) const;
    bool HasChildNodes(const Node* node) const { return ChildCount(node) > 0; }
    // True when node is shown by this tree.
    bool Contains(const Node* node) const;

    // Calls visit(node) for every node in tree order.
    template <class Visit>
    void ForEach(Visit visit) const {
        ForEachWithDepth([&](Node* node, int) { visit(node); });
    }
    // Calls visit(node, depth) for every node in tree order; the root
    // folder's depth is 0, its children's 1.
    template <class Visit>
    void ForEachWithDepth(Visit visit) const;

    // The last page in tree order whose id is id, or nullptr. Answered from
    // an index of the pages, made again at the first look-up after the
    // document's names, attributes or shape changed (see ShapeChanges), so
    // typing into a page's texts keeps it.
    Node* FindPageNode(std::string_view id) const;
    // The same, and the page's path: a view into the index (valid while the
    // document's names, attributes and shape stay as they are), or into
    // scratch.
    Node* FindPageNode(std::string_view id, std::string& scratch, std::string_view& path) const;
    // The first page in tree order whose id is id (links in the preview).
    Node* FindFirstPage(std::string_view id) const;
    // The first node of any kind in tree order whose text is text.
    Node* FindNode(std::string_view text) const;

    // The ids from the root folder down to node, joined by "/".
    std::string NodePath(const Node* node) const;
    // The same path as a view: into the frozen index when it holds the node,
    // otherwise into scratch.
    std::string_view NodePathView(const Node* node, std::string& scratch) const;

    // While an index is frozen, FindPageNode and the paths of pages are
    // answered from it instead of walking the tree; it gives the same answers
    // as long as the document does not change, so it is only frozen around
    // work that changes nothing, such as generation.
    class FrozenIndex {
    public:
        explicit FrozenIndex(TSiteTree& tree);
        ~FrozenIndex();
        FrozenIndex(const FrozenIndex&) = delete;
        FrozenIndex& operator=(const FrozenIndex&) = delete;

    private:
        TSiteTree& FTree;
    };

private:
    TmekXMLNode2& FDocument;
    Node* FRoot = nullptr;
    // While frozen: the pages by id (the last in tree order wins) and by
    // node, in open-addressed tables over one buffer of their paths, so that
    // a lookup touches one slot and the path it leads to (a page's path ends
    // with its id, which is what a slot's id is compared by).
    struct PageIndex {
        struct Slot {
            std::uint64_t hash = 0;
            Node* node = nullptr;
            std::uint32_t offset = 0, length = 0;  // the page's path in paths
        };
        std::string paths;
        std::vector<Slot> byId, byNode;
        std::size_t mask = 0;

        std::string_view Path(const Slot& slot) const {
            return std::string_view(paths).substr(slot.offset, slot.length);
        }
        const Slot* Find(std::string_view id) const;
        const Slot* Find(const Node* node) const;
    };
    std::unique_ptr<PageIndex> FPageIndex;
    // The index made for FindPageNode, and what it was made for. Only the
    // thread that changes the document looks pages up while no index is
    // frozen, so making it in a const call is safe.
    mutable std::unique_ptr<PageIndex> FLookupIndex;
    mutable std::uint64_t FLookupShape = 0;
    mutable const Node* FLookupRoot = nullptr;

    // The last answers of Row, ChildAt and ChildCount. A view asks for the
    // same node's row again and again (each child's parent index carries
    // it) and for a folder's rows in turn, which a scan of the siblings
    // every time makes quadratic in a folder's size. Valid while the
    // document's shape is as it was; like the look-up index, used on the
    // thread that changes the document only.
    struct Remembered {
        const Node* node = nullptr;
        std::uint64_t shape = 0;
        int value = 0;     // the row, or the count
        int position = 0;  // ChildAt: the child's place among all children
    };
    mutable Remembered FLastRow, FLastChild, FLastCount;
    // True when r is an answer for node given in the document's current shape.
    bool Recalls(const Remembered& r, const Node* node) const;
    void Remember(Remembered& r, const Node* node, int value, int position = 0) const;

    static std::unique_ptr<PageIndex> MakeIndex(const TSiteTree& tree);
    // The frozen index, or else the look-up index (made when out of date).
    const PageIndex* Index() const;
};

template <class Visit>
void TSiteTree::ForEachWithDepth(Visit visit) const {
    if (!FRoot) return;
    visit(FRoot, 0);
    // Depth-first with an explicit stack of (node, next child position).
    std::vector<std::pair<const Node*, int>> stack{{FRoot, 0}};
    while (!stack.empty()) {
        const Node* node = stack.back().first;
        const int next = stack.back().second++;
        if (next >= node->Children().Count()) {
            stack.pop_back();
            continue;
        }
        Node* child = node->Children().Items(next);
        if (!IsNode(child)) continue;
        visit(child, static_cast<int>(stack.size()));
        stack.emplace_back(child, 0);
    }
}
