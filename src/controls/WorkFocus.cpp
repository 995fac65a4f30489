/*
 * Moves the keyboard focus to a widget, window included, and finds the first box in a window's tab
 * order that accepts typed text.
 */
#include "WorkFocus.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QWidget>

void FocusInWindow(QWidget* widget) {
    if (!widget) return;
    QWidget* window = widget->window();
    // A window not shown yet takes the keyboard as it is shown.
    if (window->isVisible()) {
        window->raise();
        window->activateWindow();
    }
    widget->setFocus(Qt::OtherFocusReason);
}

namespace {

bool TakesTyping(const QWidget* widget) {
    if (const auto* line = qobject_cast<const QLineEdit*>(widget)) return !line->isReadOnly();
    if (const auto* text = qobject_cast<const QPlainTextEdit*>(widget)) return !text->isReadOnly();
    if (const auto* rich = qobject_cast<const QTextEdit*>(widget)) return !rich->isReadOnly();
    return false;
}

}  // namespace

QWidget* FirstBox(QWidget* window) {
    // The focus chain is a ring, so coming back to window ends the search.
    for (QWidget* widget = window->nextInFocusChain(); widget && widget != window;
         widget = widget->nextInFocusChain()) {
        // isVisibleTo asks whether the widget would show once window does, so a box is found even
        // before window is shown.
        if ((widget->focusPolicy() & Qt::TabFocus) && widget->isEnabled() &&
            widget->isVisibleTo(window) && TakesTyping(widget)) {
            return widget;
        }
    }
    return nullptr;
}
