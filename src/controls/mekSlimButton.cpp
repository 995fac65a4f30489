/*
 * Draws a push button by hand and turns mouse and Alt-key input into onclick. The mouse handlers
 * and SetInside keep FInside and FPressed, from which paintEvent picks the look, while FClicking
 * separately remembers a left press until the left button is released. Mouse release and
 * accelerator both end in Click. The accelerator arrives through an event filter that SetCaption
 * puts on the button's window, so the button has to be in that window when its caption is set.
 */
#include "mekSlimButton.h"

#include <QEnterEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

namespace {

const QColor kSilver(192, 192, 192);
const QColor kGray(128, 128, 128);
const QColor kBlack(0, 0, 0);
const QColor kWhite(255, 255, 255);

// A line from one point up to, but not including, the next, and on.
void Polyline(QPainter& painter, const QColor& color, std::initializer_list<QPoint> points) {
    painter.setPen(color);
    const QPoint* from = points.begin();
    for (const QPoint* to = from + 1; to != points.end(); from = to++) {
        // The sign of each difference gives a one-pixel step: from (5,0) to (0,0) it is (-1,0),
        // drawing x = 5 down to 1. The segments must be horizontal, vertical or exactly diagonal,
        // or p would never meet the end point and the loop would not stop.
        const QPoint step((to->x() > from->x()) - (to->x() < from->x()),
                          (to->y() > from->y()) - (to->y() < from->y()));
        for (QPoint p = *from; p != *to; p += step) painter.drawPoint(p);
    }
}

}  // namespace

TmekSlimButton::TmekSlimButton(QWidget* parent) : QWidget(parent) {
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_Hover);
    setMouseTracking(true);
    resize(24, 24);
}

void TmekSlimButton::SetCaption(const QString& caption) {
    if (caption == FCaption) return;
    FCaption = caption;
    Fit();
    update();
    // The accelerator is looked for in the keys typed in the button's window.
    if (window() != this) window()->installEventFilter(this);
}

void TmekSlimButton::SetColor(const QColor& color) {
    if (color == FColor) return;
    FColor = color;
    update();
}

void TmekSlimButton::SetMarginHorizontal(int margin) {
    if (margin == FMarginHorizontal) return;
    FMarginHorizontal = margin;
    update();
}

QSize TmekSlimButton::CaptionRoom() const {
    const QFontMetrics metrics(font());
    // The "&" marks are not drawn as such, so they are left out of the width: "&Open" is measured
    // as "Open".
    return {metrics.horizontalAdvance(QString(FCaption).remove('&')) + 6, metrics.height() + 2};
}

QSize TmekSlimButton::sizeHint() const {
    return size().expandedTo(CaptionRoom());
}

void TmekSlimButton::Fit() {
    // Each dimension takes the larger value: a 24 by 24 button whose caption needs 46 by 14
    // becomes 46 by 24. The new size is also set as the minimum, which keeps a layout from
    // squeezing it again.
    const QSize needed = size().expandedTo(CaptionRoom());
    if (needed != size()) {
        resize(needed);
        setMinimumSize(needed);
    }
}

void TmekSlimButton::paintEvent(QPaintEvent*) {
    Fit();
    // The last pixel column and row, since the frame lines are drawn at pixel coordinates.
    const int w = width() - 1;
    const int h = height() - 1;
    QPainter painter(this);
    painter.setFont(font());

    enum class Frame { Normal, Pressed, Hot };
    QColor fill, caption;
    Frame frame;
    // The order decides which look wins: disabled goes before pressed, and pressed before hot.
    if (!isEnabled()) {
        fill = kSilver;
        frame = Frame::Normal;
        caption = kGray;
    } else if (FPressed) {
        fill = DownColor;
        frame = Frame::Pressed;
        caption = DownFontColor;
    } else if (FInside && HotTrack) {
        fill = HotColor;
        frame = Frame::Hot;
        caption = HotFontColor;
    } else if (FInside) {
        fill = FColor;
        frame = Frame::Hot;
        caption = FontColor;
    } else {
        fill = FColor;
        frame = Frame::Normal;
        caption = FontColor;
    }

    painter.fillRect(rect(), fill);
    switch (frame) {
        case Frame::Pressed:
            Polyline(painter, kGray, {{w, 0}, {0, 0}, {0, h}});
            Polyline(painter, kWhite, {{0, h}, {w, h}, {w, 0}});
            break;
        case Frame::Hot:
            Polyline(painter, kGray, {{w, 0}, {0, 0}, {0, h}});
            Polyline(painter, kBlack, {{w, 1}, {w, h}, {0, h}});
            Polyline(painter, kWhite, {{w - 1, 1}, {1, 1}, {1, h - 1}});
            Polyline(painter, kGray, {{w - 1, 1}, {w - 1, h - 1}, {1, h - 1}});
            break;
        case Frame::Normal:
            Polyline(painter, kBlack, {{w, 0}, {0, 0}, {0, h}});
            Polyline(painter, kWhite, {{w, 0}, {w, h}, {0, h}});
            Polyline(painter, kWhite, {{w - 1, 1}, {1, 1}, {1, h - 1}});
            Polyline(painter, kBlack, {{w - 1, 1}, {w - 1, h - 1}, {1, h - 1}});
            break;
    }

    QRect captionRect = rect();
    // The caption moves one pixel right and down with the press.
    if (FPressed) captionRect.translate(1, 1);
    painter.setPen(caption);
    painter.drawText(captionRect, Qt::AlignCenter | Qt::TextSingleLine | Qt::TextShowMnemonic,
                     FCaption);
}

void TmekSlimButton::SetInside(bool inside) {
    // Being told "outside" again still goes on while FPressed is set, so that the pressed look is
    // dropped.
    if (inside == FInside && (inside || !FPressed)) return;
    FInside = inside;
    // Only the look is dropped: FClicking stays, so dragging out, coming back and releasing still
    // clicks, though the button looks hot rather than pressed on the way back.
    if (!inside) FPressed = false;
    update();
}

void TmekSlimButton::enterEvent(QEnterEvent*) {
    SetInside(true);
}

void TmekSlimButton::leaveEvent(QEvent*) {
    SetInside(false);
}

void TmekSlimButton::mousePressEvent(QMouseEvent* event) {
    FInside = true;  // a press is always over the button
    FPressed = true;
    if (event->button() == Qt::LeftButton) FClicking = true;
    // repaint draws the pressed look at once, where update would wait for the event loop.
    repaint();
}

void TmekSlimButton::mouseMoveEvent(QMouseEvent* event) {
    // While a button is held the pointer may leave and come back without
    // the toolkit saying so; follow it here.
    if (event->buttons() != Qt::NoButton) SetInside(rect().contains(event->position().toPoint()));
}

void TmekSlimButton::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    // A click needs both a left press that began on the button and a release over it; a release
    // elsewhere just ends the attempt.
    const bool click = FClicking && rect().contains(event->position().toPoint());
    FClicking = false;
    if (click) Click();
}

void TmekSlimButton::Click() {
    // The state is reset before the signal goes out, so slots of onclick find the button no longer
    // pressed.
    FPressed = false;
    update();
    emit onclick();
}

void TmekSlimButton::changeEvent(QEvent* event) {
    if (event->type() == QEvent::FontChange) {
        // A larger font can make the caption outgrow the button.
        Fit();
        update();
    } else if (event->type() == QEvent::EnabledChange) {
        update();
    }
    QWidget::changeEvent(event);
}

QChar TmekSlimButton::Accelerator() const {
    const qsizetype amp = FCaption.indexOf('&');
    // Only the first "&" counts, and it gives no accelerator when it ends the caption or is
    // followed by another "&". "&Open" gives O, in upper case so that the comparison in
    // eventFilter ignores case.
    if (amp < 0 || amp + 1 >= FCaption.size() || FCaption[amp + 1] == '&') return {};
    return FCaption[amp + 1].toUpper();
}

bool TmekSlimButton::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress || event->type() == QEvent::ShortcutOverride) {
        auto* key = static_cast<QKeyEvent*>(event);
        const QChar accelerator = Accelerator();
        if (!accelerator.isNull() && (key->modifiers() & Qt::AltModifier) &&
            key->text().toUpper() == accelerator && isEnabled() && isVisible() && parentWidget() &&
            parentWidget()->isVisible()) {
            // Qt sends ShortcutOverride ahead of the key press; accepting it makes the key arrive
            // as a KeyPress instead of triggering a shortcut. Clicking only on KeyPress keeps one
            // keystroke from clicking twice.
            if (event->type() == QEvent::KeyPress) Click();
            event->accept();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}
