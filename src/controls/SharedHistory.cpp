#include "SharedHistory.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>

namespace {

// The box a watched widget stands for: a plain text edit's pop-up menu is
// asked for on its viewport.
QWidget* BoxOf(QObject* watched) {
    auto* widget = qobject_cast<QWidget*>(watched);
    if (widget && !qobject_cast<QLineEdit*>(widget) && !qobject_cast<QPlainTextEdit*>(widget)) {
        widget = widget->parentWidget();
    }
    return widget;
}

// Whether action is the box's own Undo or Redo in the menu the box made: by
// its name where Qt gives it one, else by its caption, as the box's class
// translates it (the key may follow after a tab).
bool IsOwnHistoryItem(const QAction* action, const QWidget* box) {
    if (action->objectName() == "edit-undo" || action->objectName() == "edit-redo") return true;
    const char* context = qobject_cast<const QLineEdit*>(box) ? "QLineEdit" : "QWidgetTextControl";
    const QString caption = action->text().section(u'\t', 0, 0);
    return !caption.isEmpty() && (caption == QCoreApplication::translate(context, "&Undo") ||
                                  caption == QCoreApplication::translate(context, "&Redo"));
}

// The pop-up menu the box would show itself.
QMenu* StandardMenu(QWidget* box, const QPoint& globalPosition) {
    if (auto* line = qobject_cast<QLineEdit*>(box)) return line->createStandardContextMenu();
    if (auto* text = qobject_cast<QPlainTextEdit*>(box)) {
        return text->createStandardContextMenu(text->viewport()->mapFromGlobal(globalPosition));
    }
    return nullptr;
}

}  // namespace

TSharedHistory::TSharedHistory(QAction* undo, QAction* redo, QObject* parent)
    : QObject(parent), FUndo(undo), FRedo(redo) {}

void TSharedHistory::Take(QWidget* root) {
    QList<QWidget*> widgets = root->findChildren<QWidget*>();
    widgets.prepend(root);
    for (QWidget* widget : widgets) {
        if (auto* text = qobject_cast<QPlainTextEdit*>(widget)) {
            // Its document keeps no steps: nothing could take them back.
            text->setUndoRedoEnabled(false);
            text->viewport()->installEventFilter(this);
        } else if (!qobject_cast<QLineEdit*>(widget)) {
            continue;
        }
        widget->installEventFilter(this);
    }
}

QAction* TSharedHistory::CommandOf(const QKeyEvent* key) const {
    const QKeySequence typed(key->keyCombination());
    for (QAction* command : {FUndo.data(), FRedo.data()}) {
        if (command && command->shortcuts().contains(typed)) return command;
    }
    if (key->matches(QKeySequence::Undo)) return FUndo;
    if (key->matches(QKeySequence::Redo)) return FRedo;
    return nullptr;
}

bool TSharedHistory::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
        case QEvent::ShortcutOverride:
            // The box takes the key (not the window's shortcut, which would
            // find the key taken by the box, or run where the box is not
            // reached): its key press runs the command below.
            if (CommandOf(static_cast<QKeyEvent*>(event))) {
                event->accept();
                return true;
            }
            break;
        case QEvent::KeyPress:
            if (QAction* command = CommandOf(static_cast<QKeyEvent*>(event))) {
                // With nothing to take back or do again the key does nothing,
                // as the command's menu item is off.
                if (command->isEnabled()) command->trigger();
                return true;
            }
            break;
        case QEvent::ContextMenu:
            if (QWidget* box = BoxOf(watched)) {
                ShowMenu(box, static_cast<QContextMenuEvent*>(event)->globalPos());
                return true;
            }
            break;
        default:
            break;
    }
    return QObject::eventFilter(watched, event);
}

void TSharedHistory::ShowMenu(QWidget* box, const QPoint& globalPosition) {
    QMenu* menu = StandardMenu(box, globalPosition);
    if (!menu) return;
    menu->setAttribute(Qt::WA_DeleteOnClose);
    // The box's own Undo and Redo go; the window's stand where they stood.
    QAction* place = nullptr;
    for (QAction* action : menu->actions()) {
        if (!IsOwnHistoryItem(action, box)) {
            if (place) break;
            continue;
        }
        if (!place) {
            place = new QAction(menu);  // marks the place while the two go
            menu->insertAction(action, place);
        }
        menu->removeAction(action);
        delete action;
    }
    if (place) {
        for (QAction* command : {FUndo.data(), FRedo.data()}) {
            if (command) menu->insertAction(place, command);
        }
        menu->removeAction(place);
        delete place;
    }
    menu->popup(globalPosition);
}
