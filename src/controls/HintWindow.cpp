/*
 * A tooltip-like label that does not take the focus and is sized by hand, from its text, each time
 * it is shown.
 */
#include "HintWindow.h"

#include <QFontMetrics>

namespace {
constexpr int kMaxWidth = 300;
constexpr int kMargin = 3;
}  // namespace

THintWindow::THintWindow(QWidget* parent)
    : QLabel(parent, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus) {
    setObjectName("HintWindow");
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAutoFillBackground(true);
    QPalette colors = palette();
    colors.setColor(QPalette::Window, QColor(255, 255, 204));
    colors.setColor(QPalette::WindowText, Qt::black);
    setPalette(colors);
    setFrameStyle(QFrame::Box | QFrame::Plain);
    setMargin(kMargin);
    setWordWrap(true);
    setTextFormat(Qt::PlainText);
}

void THintWindow::ShowAt(const QString& text, const QPoint& position) {
    setText(text);
    // Margin and frame take room on both sides: with a 1-pixel frame that is 2 * (3 + 1) = 8, so
    // the text wraps at 292 pixels, not 300.
    const int chrome = 2 * (kMargin + frameWidth());
    const QRect bounds = QFontMetrics(font()).boundingRect(QRect(0, 0, kMaxWidth - chrome, 10000),
                                                           Qt::TextWordWrap, text);
    resize(bounds.width() + chrome, bounds.height() + chrome);
    move(position);
    show();
}
