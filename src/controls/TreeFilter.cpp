/*
 * Hides the rows that do not match the typed text and opens the parents of those that do. Apply
 * does the work: at once when the text changes or the model is reset, and by a zero timer after
 * SiteChanged. It compares the wanted state with FHidden and touches only rows that differ, while
 * FOpened remembers the folders it opened itself, for CloseOpened to close. FIndex and FParents
 * are caches that must be dropped whenever the tree changes.
 */
#include "TreeFilter.h"

#include <QKeyEvent>
#include <QTimer>

#include "FindPanel.h"
#include "SiteText.h"
#include "SiteTreeModel.h"
#include "SiteTreeView.h"

TTreeFilter::TTreeFilter(const TSiteTree& tree, const TSiteText& text, TSiteTreeModel& model,
                         TSiteTreeView& view, QWidget* parent)
    : QLineEdit(parent), FTree(tree), FText(text), FModel(model), FView(view) {
    setObjectName("TreeFilter");
    setPlaceholderText("Filter pages");
    setClearButtonEnabled(true);
    connect(this, &QLineEdit::textChanged, this, [this] {
        // Typing ends the exception made for the node given to KeepShown.
        FKept = nullptr;
        Apply();
    });
    FLater = new QTimer(this);
    FLater->setSingleShot(true);
    // Fires once the pending events are handled, so many changes in a row cost one Apply.
    FLater->setInterval(0);
    connect(FLater, &QTimer::timeout, this, &TTreeFilter::Apply);
    // A view that is reset shows every row again.
    connect(&FModel, &QAbstractItemModel::modelReset, this, [this] {
        FIndex.reset();
        FHidden.clear();
        FOpened.clear();
        FKept = nullptr;
        Apply();
    });
    // Runs while the rows still exist, so the nodes can be found; a pointer left behind could
    // later match a new node at the same address.
    connect(&FModel, &QAbstractItemModel::rowsAboutToBeRemoved, this,
            [this](const QModelIndex& parent, int first, int last) {
                for (int row = first; row <= last; ++row) {
                    const TSiteTree::Node* node = FModel.Node(FModel.index(row, 0, parent));
                    FHidden.remove(node);
                    FOpened.remove(node);
                    if (node == FKept) FKept = nullptr;
                }
            });
}

void TTreeFilter::SiteChanged() {
    FIndex.reset();
    FLater->start();
}

// Keeps this node visible even if it does not match, for instance after the tree changed under a
// filter.
void TTreeFilter::KeepShown(const TSiteTree::Node* node) {
    FKept = node;
    SiteChanged();
}

void TTreeFilter::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        clear();
        return;
    }
    QLineEdit::keyPressEvent(event);
}

void TTreeFilter::Apply() {
    const TSearchForm form = SiteSearchForm(FText);
    const std::string typed = form.Of(FText.Encode(text()));
    // With nothing typed and nothing hidden no index is built, so an unused filter costs next to
    // nothing.
    if (FTree.Empty() || (typed.empty() && FHidden.isEmpty())) {
        if (!FOpened.isEmpty()) CloseOpened();
        return;
    }
    if (!FIndex) {
        FIndex = std::make_unique<TFilterIndex>(FTree, form);
        // One slot for each entry, in step with FIndex; the indexes hold only until rows move, so
        // both are renewed together.
        FParents.assign(FIndex->Entries().size(), QModelIndex());
    }
    const std::vector<TFilterIndex::Entry>& entries = FIndex->Entries();
    std::vector<bool> shown = FIndex->Shown(typed, !FText.Utf8());
    for (std::size_t i = 0; FKept && i < entries.size(); ++i) {
        if (entries[i].node != FKept) continue;
        // Its ancestors are shown as well, up to the entry with a negative parent, as a row under
        // a hidden parent could not be seen.
        for (std::int32_t up = static_cast<std::int32_t>(i); up >= 0; up = entries[up].parent) {
            shown[static_cast<std::size_t>(up)] = true;
        }
        break;
    }
    FView.LayOutLater();
    // Each parent's index is taken when a child first needs it; a parent
    // that shows a child while filtering is opened once.
    std::vector<bool> opened(entries.size(), false);
    // Entry 0 is left out: it has no parent to be hidden under, so it stays visible even when
    // nothing matches.
    for (std::size_t i = 1; i < entries.size(); ++i) {
        const TFilterIndex::Entry& entry = entries[i];
        const auto parent = static_cast<std::size_t>(entry.parent);
        QModelIndex& up = FParents[parent];
        if (!up.isValid()) up = FModel.IndexOf(entries[parent].node);
        const bool hide = !shown[i];
        if (hide != FHidden.contains(entry.node)) {
            FView.setRowHidden(entry.row, up, hide);
            if (hide) {
                FHidden.insert(entry.node);
            } else {
                FHidden.remove(entry.node);
            }
        }
        if (!hide && !typed.empty() && !opened[parent]) {
            opened[parent] = true;
            // A folder already open is not recorded, so it stays open when the filter is cleared.
            if (!FView.isExpanded(up)) {
                FView.expand(up);
                FOpened.insert(entries[parent].node);
            }
        }
    }
    // Comes after the loop, which has by now shown the hidden rows again.
    if (typed.empty()) CloseOpened();
}

void TTreeFilter::CloseOpened() {
    FView.LayOutLater();
    QSet<const TSiteTree::Node*> keep;
    // The current node and its ancestors stay open, so clearing the filter does not hide the
    // selection.
    for (QModelIndex index = FView.currentIndex(); index.isValid(); index = index.parent()) {
        keep.insert(FModel.Node(index));
    }
    FTree.ForEach([&](TSiteTree::Node* node) {
        if (FOpened.contains(node) && !keep.contains(node)) FView.collapse(FModel.IndexOf(node));
    });
    // Folders kept open are forgotten too, and from now on count as opened by the user.
    FOpened.clear();
}
