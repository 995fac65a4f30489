#pragma once

#include <QAbstractItemModel>
#include <QSet>
#include <string_view>

#include "DropRules.h"
#include "SiteTree.h"

class TSiteText;

// Presents the site tree to a Qt view: every index stands for one folder or
// page element of the document, so the view can never drift from it. The
// node commands and drops that change the tree go through here, so that the
// views follow each change.
class TSiteTreeModel : public QAbstractItemModel {
    Q_OBJECT

public:
    TSiteTreeModel(TSiteTree& tree, const TSiteText& text, QObject* parent = nullptr);

    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    Qt::DropActions supportedDropActions() const override;

    TSiteTree::Node* Node(const QModelIndex& index) const;
    QModelIndex IndexOf(const TSiteTree::Node* node) const;

    // Shows the document's tree ("Missing quillmark/site/folder tag." when
    // it has none; the tree is then empty).
    void Build();
    // Shows no tree.
    void Clear();
    // Shows the tree anew after the document changed in ways no single
    // command announced (an undo or redo); the folders that were open and
    // are still in the tree are given back, for the view to open again.
    QList<const TSiteTree::Node*> Refresh();

    // The node commands: see NodeCommands.h. A page added to a page goes
    // right after it, in its folder.
    TSiteTree::Node* AddPage(TSiteTree::Node* selected, std::string_view name);
    TSiteTree::Node* AddFolder(TSiteTree::Node* parent, std::string_view name);
    bool Rename(TSiteTree::Node* node, std::string_view name);
    TSiteTree::Node* Delete(TSiteTree::Node* node);
    // A drop of source onto target; returns what it did.
    TDropAction Drop(TDropMode mode, TSiteTree::Node* source, TSiteTree::Node* target);

    // Tells the model that a node's text or image may have changed.
    void NodeChanged(const TSiteTree::Node* node);
    // Folders show an open image while expanded; the view reports it here.
    void SetExpanded(const QModelIndex& index, bool expanded);
    // The same for every folder at once: the view's expandAll and
    // collapseAll report nothing.
    void SetAllExpanded(bool expanded);

private:
    TSiteTree::Node* Add(TSiteTree::Node* parent,
                         TSiteTree::Node* (*add)(TSiteTree::Node*, std::string_view),
                         std::string_view name);

    TSiteTree& FTree;
    const TSiteText& FText;
    QSet<const TSiteTree::Node*> FExpanded;
};
