#include "SiteTreeView.h"

#include <QDropEvent>
#include <QMouseEvent>

TSiteTreeView::TSiteTreeView(QWidget* parent) : QTreeView(parent) {
    setHeaderHidden(true);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setIndentation(19);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setDragEnabled(true);
    setAcceptDrops(true);
    setDropIndicatorShown(true);
    setDragDropMode(QAbstractItemView::InternalMove);
    setDefaultDropAction(Qt::MoveAction);
    setContextMenuPolicy(Qt::PreventContextMenu);
}

void TSiteTreeView::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::RightButton) {
        emit PopupRequested(event->position().toPoint());
        return;  // the selection stays
    }
    QTreeView::mousePressEvent(event);
}

void TSiteTreeView::mouseReleaseEvent(QMouseEvent* event) {
    QTreeView::mouseReleaseEvent(event);
    if (event->button() == Qt::LeftButton) emit Clicked();
}

void TSiteTreeView::dragEnterEvent(QDragEnterEvent* event) {
    if (event->source() == this) {
        event->setDropAction(Qt::MoveAction);
        event->accept();
    } else {
        event->ignore();
    }
}

void TSiteTreeView::dragMoveEvent(QDragMoveEvent* event) {
    if (event->source() == this) {
        QTreeView::dragMoveEvent(event);
        event->setDropAction(Qt::MoveAction);
        event->accept();  // anywhere in the tree
    } else {
        event->ignore();
    }
}

void TSiteTreeView::dropEvent(QDropEvent* event) {
    if (event->source() != this) {
        event->ignore();
        return;
    }
    // The document changes through the window; the view's own move of rows
    // must not run, so the drop is taken here and not passed on.
    const QModelIndex target = indexAt(event->position().toPoint());
    event->setDropAction(Qt::IgnoreAction);
    event->accept();
    stopAutoScroll();
    setState(QAbstractItemView::NoState);
    viewport()->update();
    emit NodeDropped(target);
}
