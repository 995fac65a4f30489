#pragma once

#include <QTreeView>

// The site tree's view: a right click opens the pop-up without changing the
// selection; a node dragged within the tree is reported where it is dropped;
// drags from anywhere else are refused.
class TSiteTreeView : public QTreeView {
    Q_OBJECT

public:
    explicit TSiteTreeView(QWidget* parent = nullptr);

    // Lays the rows out once the events of now are over, so that many rows
    // hidden, opened or closed meanwhile cost one layout, not one each.
    void LayOutLater() { scheduleDelayedItemsLayout(); }

signals:
    // The selected node was dropped onto target (invalid: no node there).
    void NodeDropped(const QModelIndex& target);
    // A left click anywhere in the tree (not the second of a double click).
    void Clicked();
    // A double click on a node.
    void DoubleClicked();
    // A right click, which made the node under the pointer current (or none,
    // on empty space): the pop-up menu, at a position in the viewport.
    void PopupRequested(const QPoint& position);
    // Enter or Return on the current node.
    void EnterPressed();

protected:
    // The Menu key and Shift+F10 open the pop-up at the current node; Enter
    // is reported.
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    bool FDoubleClicking = false;
};
