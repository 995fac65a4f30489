#include "SiteTreeView.h"

#include <QDropEvent>
#include <QKeyEvent>
#include <QMouseEvent>

#include "OwnDrags.h"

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
    // Every row is one icon and one line: with one height for all, laying
    // out a large expanded tree does not ask each row for its size.
    setUniformRowHeights(true);
}

void TSiteTreeView::mousePressEvent(QMouseEvent* event) {
    FDoubleClicking = false;  // a new press starts a new click
    if (event->button() == Qt::RightButton) {
        // The pop-up acts on the node under the pointer, which becomes the
        // current one; on empty space, on no node.
        const QPoint at = event->position().toPoint();
        const QModelIndex index = indexAt(at);
        if (index.isValid()) {
            setCurrentIndex(index);
        } else {
            selectionModel()->clear();
        }
        emit PopupRequested(at);
        return;
    }
    QTreeView::mousePressEvent(event);
}

void TSiteTreeView::keyPressEvent(QKeyEvent* event) {
    const bool menuKey = event->key() == Qt::Key_Menu ||
                         (event->key() == Qt::Key_F10 && event->modifiers() == Qt::ShiftModifier);
    if (menuKey) {
        // Below the current node's text, or at the top without one.
        const QRect node = visualRect(currentIndex());
        emit PopupRequested(node.isValid() ? node.bottomLeft() + QPoint(node.height(), 0)
                                           : QPoint(0, 0));
        event->accept();
        return;
    }
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
        event->modifiers() == Qt::NoModifier) {
        event->accept();
        emit EnterPressed();
        return;
    }
    QTreeView::keyPressEvent(event);
}

void TSiteTreeView::mouseReleaseEvent(QMouseEvent* event) {
    QTreeView::mouseReleaseEvent(event);
    if (event->button() != Qt::LeftButton) return;
    // The release that ends a double click is no click of its own.
    if (FDoubleClicking) {
        FDoubleClicking = false;
        return;
    }
    emit Clicked();
}

void TSiteTreeView::mouseDoubleClickEvent(QMouseEvent* event) {
    QTreeView::mouseDoubleClickEvent(event);
    if (event->button() != Qt::LeftButton) return;
    FDoubleClicking = true;
    if (indexAt(event->position().toPoint()).isValid()) emit DoubleClicked();
}

void TSiteTreeView::dragEnterEvent(QDragEnterEvent* event) {
    AcceptOwnDrag(event, this);
}

void TSiteTreeView::dragMoveEvent(QDragMoveEvent* event) {
    if (!AcceptOwnDrag(event, this)) return;
    QTreeView::dragMoveEvent(event);  // for its scrolling and drop marker
    AcceptOwnDrag(event, this);       // anywhere in the tree
}

void TSiteTreeView::dropEvent(QDropEvent* event) {
    if (!AcceptOwnDrag(event, this)) return;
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
