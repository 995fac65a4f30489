/*
 * Answers a view's questions straight from FTree: an index carries the node's pointer, and its row
 * is looked up in the tree when needed. The root is the single top row, under Qt's invalid index.
 * Changes to the tree are wrapped in the begin and end calls Qt asks for, so rows and parents must
 * be worked out before the tree is touched. FExpanded holds the nodes the view has open and
 * decides the folder icons; it stores plain pointers, so a node has to leave it before it is
 * deleted.
 */
#include "SiteTreeModel.h"

#include <QFont>

#include "Icons.h"
#include "NodeCommands.h"
#include "SiteFormat.h"
#include "SiteText.h"

namespace {

// The image indexes of the tree.
constexpr int kPageImage = 0;
constexpr int kProcessPageImage = 13;
constexpr int kFolderImage = 1;
constexpr int kOpenFolderImage = 5;

}  // namespace

// The model keeps references to tree and text, so both must outlive it.
TSiteTreeModel::TSiteTreeModel(TSiteTree& tree, const TSiteText& text, QObject* parent)
    : QAbstractItemModel(parent), FTree(tree), FText(text) {}

// The pointer comes out of the index unchecked: an index kept from before its node was deleted
// must not be passed in.
TSiteTree::Node* TSiteTreeModel::Node(const QModelIndex& index) const {
    return index.isValid() ? static_cast<TSiteTree::Node*>(index.internalPointer()) : nullptr;
}

QModelIndex TSiteTreeModel::IndexOf(const TSiteTree::Node* node) const {
    // A null node, or one outside the tree, gives the invalid index, which Qt reads as the parent
    // of the top row.
    if (!node || !FTree.Contains(node)) return {};
    return createIndex(FTree.Row(node), 0, const_cast<TSiteTree::Node*>(node));
}

QModelIndex TSiteTreeModel::index(int row, int column, const QModelIndex& parent) const {
    if (column != 0 || row < 0) return {};
    if (!parent.isValid())
        return row == 0 && FTree.Root() ? createIndex(0, 0, FTree.Root()) : QModelIndex();
    TSiteTree::Node* child = FTree.ChildAt(Node(parent), row);
    return child ? createIndex(row, 0, child) : QModelIndex();
}

QModelIndex TSiteTreeModel::parent(const QModelIndex& child) const {
    const TSiteTree::Node* node = Node(child);
    return node ? IndexOf(FTree.ParentNode(node)) : QModelIndex();
}

int TSiteTreeModel::rowCount(const QModelIndex& parent) const {
    if (!parent.isValid()) return FTree.Root() ? 1 : 0;
    return parent.column() == 0 ? FTree.ChildCount(Node(parent)) : 0;
}

int TSiteTreeModel::columnCount(const QModelIndex&) const {
    return 1;
}

QVariant TSiteTreeModel::data(const QModelIndex& index, int role) const {
    const TSiteTree::Node* node = Node(index);
    if (!node) return {};
    switch (role) {
        case Qt::DisplayRole:
        case Qt::ToolTipRole:
            return FText.Decode(TSiteTree::Text(node));
        case Qt::DecorationRole:
            if (TSiteTree::IsPage(node)) {
                return QuillIcon(node->GetAttribute(site::kProcessAttr) == site::kYes
                                     ? kProcessPageImage
                                     : kPageImage);
            }
            if (TSiteTree::IsFolder(node)) {
                return QuillIcon(FExpanded.contains(node) ? kOpenFolderImage : kFolderImage);
            }
            return {};
        case Qt::FontRole:
            // The home page stands out.
            if (IsHomePage(FTree, node)) {
                // Only the weight is set, so Qt's item delegate fills in family and size from the
                // view's font.
                QFont bold;
                bold.setBold(true);
                return bold;
            }
            return {};
        default:
            return {};
    }
}

Qt::ItemFlags TSiteTreeModel::flags(const QModelIndex& index) const {
    // The empty space around the rows takes drops too.
    if (!index.isValid()) return Qt::ItemIsDropEnabled;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled | Qt::ItemIsDropEnabled;
}

Qt::DropActions TSiteTreeModel::supportedDropActions() const {
    return Qt::MoveAction;
}

void TSiteTreeModel::Build() {
    beginResetModel();
    FExpanded.clear();
    // A reset once begun has to be ended even when the tree cannot be built, or the views would
    // stay in the middle of it; the exception then goes on to the caller.
    try {
        FTree.Build();
    } catch (...) {
        endResetModel();
        throw;
    }
    endResetModel();
}

// The tree itself is not rebuilt here, the views are just told to read it again. The nodes come
// from a set, so their order is arbitrary and a child may stand before its parent.
QList<const TSiteTree::Node*> TSiteTreeModel::Refresh() {
    beginResetModel();
    QList<const TSiteTree::Node*> expanded;
    for (const TSiteTree::Node* node : FExpanded) {
        if (FTree.Contains(node)) expanded << node;
    }
    // After a reset the view has every folder closed; SetExpanded fills the set again as folders
    // are reopened.
    FExpanded.clear();
    endResetModel();
    return expanded;
}

void TSiteTreeModel::Clear() {
    beginResetModel();
    FExpanded.clear();
    FTree.Clear();
    endResetModel();
}

TSiteTree::Node* TSiteTreeModel::Add(TSiteTree::Node* parent,
                                     TSiteTree::Node* (*add)(TSiteTree::Node*, std::string_view),
                                     std::string_view name) {
    // Checked before any row is announced, since beginInsertRows promises the views a row that
    // must then appear.
    if (!parent || name.empty() || !FTree.Contains(parent)) return nullptr;
    // The new node becomes the last child: with three children there, it gets row 3.
    const int row = FTree.ChildCount(parent);
    beginInsertRows(IndexOf(parent), row, row);
    TSiteTree::Node* node = add(parent, name);
    endInsertRows();
    return node;
}

TSiteTree::Node* TSiteTreeModel::AddPage(TSiteTree::Node* selected, std::string_view name) {
    // The :: picks the free function; without it the name would mean this class's own AddPage.
    if (!TSiteTree::IsPage(selected)) return Add(selected, ::AddPage, name);
    if (name.empty() || !FTree.Contains(selected)) return nullptr;
    // A page selected at row 2 puts the new one at row 3 of the same parent, and the pages below
    // move down.
    const int row = FTree.Row(selected) + 1;
    beginInsertRows(IndexOf(FTree.ParentNode(selected)), row, row);
    TSiteTree::Node* node = AddPageAfter(selected, name);
    endInsertRows();
    return node;
}

TSiteTree::Node* TSiteTreeModel::AddFolder(TSiteTree::Node* parent, std::string_view name) {
    return Add(parent, ::AddFolder, name);
}

bool TSiteTreeModel::Rename(TSiteTree::Node* node, std::string_view name) {
    if (!RenameNode(FTree, node, name)) return false;
    NodeChanged(node);
    return true;
}

TSiteTree::Node* TSiteTreeModel::Delete(TSiteTree::Node* node) {
    if (!node) return nullptr;
    // No removal of rows is announced on this path, so it holds only as long as DeleteNode leaves
    // the root and nodes with children in place.
    if (node == FTree.Root() || FTree.HasChildNodes(node)) return DeleteNode(FTree, node);
    const QModelIndex parent = IndexOf(FTree.ParentNode(node));
    const int row = FTree.Row(node);
    // Listeners to rowsAboutToBeRemoved, such as the tree filter, still look the node up by its
    // index, so this must come before DeleteNode.
    beginRemoveRows(parent, row, row);
    FExpanded.remove(node);
    TSiteTree::Node* result = DeleteNode(FTree, node);
    endRemoveRows();
    return result;
}

// PlanDrop settles what the drop means and ApplyDrop carries it out. Just the two kinds of move
// shift rows, so other actions are applied without telling the views.
TDropAction TSiteTreeModel::Drop(TDropMode mode, TSiteTree::Node* source, TSiteTree::Node* target) {
    using Kind = TDropAction::Kind;
    const TDropAction action = PlanDrop(FTree, mode, source, target);
    if (action.kind != Kind::MoveInto && action.kind != Kind::MoveBefore) {
        ApplyDrop(action);
        return action;
    }
    // The rows the move takes the node from and to, as a view counts them.
    const QModelIndex from = IndexOf(FTree.ParentNode(source));
    const int row = FTree.Row(source);
    const QModelIndex to = IndexOf(action.newParent);
    // Counted with the source still in its old place, as beginMoveRows expects: moving row 1
    // before the target at row 4 of the same folder gives destination 4, although the node ends up
    // at row 3.
    const int destination =
        action.kind == Kind::MoveInto ? FTree.ChildCount(action.newParent) : FTree.Row(target);
    // A move that leaves the rows in place (the node already stands just
    // before the target once other elements are not counted) changes the
    // document only; the view has nothing to show.
    if (from == to && (destination == row || destination == row + 1)) {
        ApplyDrop(action);
    } else if (beginMoveRows(from, row, row, to, destination)) {
        ApplyDrop(action);
        endMoveRows();
    } else {
        // Qt refused the move as one of rows, so the views are made to read everything again.
        beginResetModel();
        ApplyDrop(action);
        endResetModel();
    }
    return action;
}

void TSiteTreeModel::NodeChanged(const TSiteTree::Node* node) {
    const QModelIndex index = IndexOf(node);
    // A node that is not in the tree has no row to repaint.
    if (index.isValid()) emit dataChanged(index, index);
}

void TSiteTreeModel::SetAllExpanded(bool expanded) {
    QList<const TSiteTree::Node*> folders;
    FTree.ForEach([&](const TSiteTree::Node* node) {
        // Only folders whose state really changes are collected, and the signals wait until the
        // walk is over, so no slot runs in the middle of it.
        if (TSiteTree::IsFolder(node) && FExpanded.contains(node) != expanded) folders << node;
    });
    for (const TSiteTree::Node* folder : folders) {
        if (expanded) {
            FExpanded.insert(folder);
        } else {
            FExpanded.remove(folder);
        }
        const QModelIndex index = IndexOf(folder);
        emit dataChanged(index, index, {Qt::DecorationRole});
    }
}

void TSiteTreeModel::SetExpanded(const QModelIndex& index, bool expanded) {
    const TSiteTree::Node* node = Node(index);
    if (!node) return;
    if (expanded) {
        FExpanded.insert(node);
    } else {
        FExpanded.remove(node);
    }
    // Just the icon depends on this, so the views need not ask for text or font again.
    emit dataChanged(index, index, {Qt::DecorationRole});
}
