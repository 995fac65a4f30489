#pragma once

#include <QObject>
#include <QPointer>

class QAction;
class QEvent;
class QKeyEvent;
class QWidget;

// Makes the text boxes of a window part of the document's one history, so
// that typing, Undo and Redo can never disagree: in every box the keys of
// the window's Undo (Ctrl+Z) and Redo (Ctrl+Shift+Z, Ctrl+Y) run those
// commands, and the box's pop-up menu offers them in place of its own Undo
// and Redo. A box keeps no undo of its own: text taken back inside a box
// would change the document as new typing, behind the history's back.
class TSharedHistory : public QObject {
    Q_OBJECT

public:
    // undo and redo: the window's commands, with the keys they have there.
    TSharedHistory(QAction* undo, QAction* redo, QObject* parent = nullptr);

    // Takes every line edit and plain text edit below root (root included)
    // that exists now.
    void Take(QWidget* root);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The command a key stands for in a box, or nullptr: the command's own
    // keys, and the platform's keys for undo and redo, which the box would
    // otherwise take itself.
    QAction* CommandOf(const QKeyEvent* key) const;
    // The box's own pop-up menu with the window's Undo and Redo in place of
    // the box's.
    void ShowMenu(QWidget* box, const QPoint& globalPosition);

    QPointer<QAction> FUndo;
    QPointer<QAction> FRedo;
};
