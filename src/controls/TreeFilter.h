#pragma once

#include <QLineEdit>
#include <QModelIndex>
#include <QSet>
#include <memory>
#include <vector>

#include "SiteSearch.h"

class QTimer;
class TSiteTreeView;
class TSiteText;
class TSiteTreeModel;

// The box above the site tree that filters it: the tree shows only the
// pages whose id or title contains the typed text (case does not matter),
// with the folders above them, which it opens; Esc empties the box, and the
// folders it opened close again (except those above the selected node).
//
// Rows are hidden in the view; the model and its indexes stay as they are.
class TTreeFilter : public QLineEdit {
    Q_OBJECT

public:
    TTreeFilter(const TSiteTree& tree, const TSiteText& text, TSiteTreeModel& model,
                TSiteTreeView& view, QWidget* parent = nullptr);

    // Filters the tree for the box's text.
    void Apply();
    // The document changed: the nodes are taken anew, and the tree is
    // filtered once the change is over (while it goes on, the tree may still
    // name elements that are gone: a site being opened is read before the
    // tree shows it).
    void SiteChanged();
    // Shows node, with the folders above it, whatever the box holds, until
    // its text changes: a page the user has just added is seen where it
    // went, whether its name matches or not.
    void KeepShown(const TSiteTree::Node* node);

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    // The folders the filter opened close, except those above the current
    // node.
    void CloseOpened();

    const TSiteTree& FTree;
    const TSiteText& FText;
    TSiteTreeModel& FModel;
    TSiteTreeView& FView;
    // The nodes whose rows are hidden, and the folders the filter opened:
    // only compared, never followed (a node may have left the document).
    QSet<const TSiteTree::Node*> FHidden;
    QSet<const TSiteTree::Node*> FOpened;
    const TSiteTree::Node* FKept = nullptr;
    QTimer* FLater;
    // The tree's nodes, taken at the first key after a change, and the
    // indexes of their parents in the model.
    std::unique_ptr<TFilterIndex> FIndex;
    std::vector<QModelIndex> FParents;
};
