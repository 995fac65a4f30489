#pragma once

class QWidget;

// Gives widget the keyboard, as a person's click into it would: its window
// comes to the front and becomes the active window, and the widget holds the
// focus there (at once when the window is active, else as soon as it is).
void FocusInWindow(QWidget* widget);

// The first box of window's tab order that takes typing (a line edit, a
// plain text or a text edit that is enabled, shown and not read-only), or
// nullptr when there is none.
QWidget* FirstBox(QWidget* window);
