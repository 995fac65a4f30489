#include "TreeFilter.h"

#include <QKeyEvent>
#include <QTimer>
#include <vector>

#include "SiteSearch.h"
#include "SiteText.h"
#include "SiteTreeModel.h"
#include "SiteTreeView.h"

TTreeFilter::TTreeFilter(const TSiteTree& tree, const TSiteText& text, TSiteTreeModel& model,
                         TSiteTreeView& view, QWidget* parent)
    : QLineEdit(parent), FTree(tree), FText(text), FModel(model), FView(view) {
    setObjectName("TreeFilter");
    setPlaceholderText("Filter pages");
    setClearButtonEnabled(true);
    connect(this, &QLineEdit::textChanged, this, &TTreeFilter::Apply);
    FLater = new QTimer(this);
    FLater->setSingleShot(true);
    FLater->setInterval(0);
    connect(FLater, &QTimer::timeout, this, &TTreeFilter::Apply);
    // A view that is reset shows every row again.
    connect(&FModel, &QAbstractItemModel::modelReset, this, [this] {
        FHidden.clear();
        FOpened.clear();
        Apply();
    });
    connect(&FModel, &QAbstractItemModel::rowsAboutToBeRemoved, this,
            [this](const QModelIndex& parent, int first, int last) {
                for (int row = first; row <= last; ++row) {
                    const TSiteTree::Node* node = FModel.Node(FModel.index(row, 0, parent));
                    FHidden.remove(node);
                    FOpened.remove(node);
                }
            });
}

void TTreeFilter::SiteChanged() {
    FLater->start();
}

void TTreeFilter::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        clear();
        return;
    }
    QLineEdit::keyPressEvent(event);
}

void TTreeFilter::Apply() {
    const std::string typed = FText.Encode(text());
    if (FTree.Empty() || (typed.empty() && FHidden.isEmpty())) {
        if (!FOpened.isEmpty()) CloseOpened();
        return;
    }
    const std::vector<bool> shown = FilterShown(FTree, typed, !FText.Utf8());
    FView.LayOutLater();
    // The nodes above the one visited: each with its index (taken when a
    // child needs it), the next child's row, and whether it was opened.
    struct Level {
        const TSiteTree::Node* node;
        QModelIndex index;
        int nextRow = 0;
        bool open = false;
    };
    std::vector<Level> above;
    std::size_t i = 0;
    FTree.ForEachWithDepth([&](TSiteTree::Node* node, int depth) {
        above.resize(static_cast<std::size_t>(depth), Level{nullptr, {}, 0, false});
        const bool hide = !shown[i++];
        if (depth > 0) {
            Level& up = above.back();
            if (!up.index.isValid()) up.index = FModel.IndexOf(up.node);
            const int row = up.nextRow++;
            if (hide != FHidden.contains(node)) {
                FView.setRowHidden(row, up.index, hide);
                if (hide) {
                    FHidden.insert(node);
                } else {
                    FHidden.remove(node);
                }
            }
            if (!hide && !typed.empty() && !up.open) {
                up.open = true;
                if (!FView.isExpanded(up.index)) {
                    FView.expand(up.index);
                    FOpened.insert(up.node);
                }
            }
        }
        above.push_back(Level{node, {}, 0, false});
    });
    if (typed.empty()) CloseOpened();
}

void TTreeFilter::CloseOpened() {
    FView.LayOutLater();
    QSet<const TSiteTree::Node*> keep;
    for (QModelIndex index = FView.currentIndex(); index.isValid(); index = index.parent()) {
        keep.insert(FModel.Node(index));
    }
    FTree.ForEach([&](TSiteTree::Node* node) {
        if (FOpened.contains(node) && !keep.contains(node)) FView.collapse(FModel.IndexOf(node));
    });
    FOpened.clear();
}
