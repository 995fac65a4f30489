#include "SourceBookmarks.h"

#include <Qsci/qsciscintilla.h>

#include <QFont>
#include <QImage>
#include <QKeyEvent>
#include <QPainter>
#include <algorithm>

namespace {

// The top row's digit keys as X11 and Wayland number them (the kernel's key
// code plus 8), whatever the layout puts on them: 10 is 1, ..., 18 is 9, and
// 19 is 0.
constexpr quint32 kFirstDigitScanCode = 10;
constexpr quint32 kLastDigitScanCode = 19;

// What Shift+0 to Shift+9 give on the US layout, by digit.
constexpr std::array<int, 10> kUsShifted = {
    Qt::Key_ParenRight, Qt::Key_Exclam,   Qt::Key_At,          Qt::Key_NumberSign,
    Qt::Key_Dollar,     Qt::Key_Percent,  Qt::Key_AsciiCircum, Qt::Key_Ampersand,
    Qt::Key_Asterisk,   Qt::Key_ParenLeft};

// The gutter's picture of a bookmark: its digit, white on a small blue tile,
// side pixels high.
QImage DigitImage(int digit, int side) {
    QImage image(side - 2, side, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0x2b, 0x5f, 0xa8));
    painter.drawRoundedRect(QRectF(image.rect()).adjusted(0.5, 1.5, -0.5, -1.5), 2, 2);
    QFont font("DejaVu Sans");
    font.setBold(true);
    font.setPixelSize(std::max(7, side - 5));
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(image.rect(), Qt::AlignCenter, QString::number(digit));
    return image;
}

// What a key does to the bookmarks.
enum class TBookmarkKey { None, Set, GoTo };

TBookmarkKey KindOf(const QKeyEvent* event) {
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    if (modifiers == (Qt::ControlModifier | Qt::ShiftModifier)) return TBookmarkKey::Set;
    if (modifiers == Qt::ControlModifier) return TBookmarkKey::GoTo;
    return TBookmarkKey::None;
}

}  // namespace

TSourceBookmarks::TSourceBookmarks(QsciScintilla* editor, int margin)
    : QObject(editor), FEditor(editor) {
    const int side = std::max(
        10, static_cast<int>(editor->SendScintilla(QsciScintillaBase::SCI_TEXTHEIGHT, 0L)) - 2);
    int mask = 0;
    for (int n = 0; n < 10; ++n) {
        FMarkers[n] = editor->markerDefine(DigitImage(n, side));
        mask |= 1 << FMarkers[n];
    }
    editor->setMarginType(margin, QsciScintilla::SymbolMargin);
    editor->setMarginMarkerMask(margin, mask);
    editor->setMarginWidth(margin, side + 2);
    // The other margins show none of them.
    for (int other = 0; other < editor->margins(); ++other) {
        if (other != margin)
            editor->setMarginMarkerMask(other, editor->marginMarkerMask(other) & ~mask);
    }
    editor->installEventFilter(this);
}

int TSourceBookmarks::Line(int n) const {
    return FEditor->markerFindNext(0, 1u << FMarkers[n]);
}

void TSourceBookmarks::Toggle(int n, int line) {
    const bool here = Line(n) == line;
    FEditor->markerDeleteAll(FMarkers[n]);
    if (!here) FEditor->markerAdd(line, FMarkers[n]);
}

bool TSourceBookmarks::GoTo(int n) {
    const int line = Line(n);
    if (line < 0) return false;
    FEditor->setCursorPosition(line, 0);
    FEditor->ensureLineVisible(line);
    FEditor->ensureCursorVisible();
    return true;
}

int TSourceBookmarks::Digit(const QKeyEvent* event) {
    if (event->key() >= Qt::Key_0 && event->key() <= Qt::Key_9) return event->key() - Qt::Key_0;
    const quint32 scanCode = event->nativeScanCode();
    if (scanCode >= kFirstDigitScanCode && scanCode <= kLastDigitScanCode) {
        return static_cast<int>(scanCode - kFirstDigitScanCode + 1) % 10;
    }
    if (scanCode != 0) return -1;  // another key, wherever the layout puts the sign
    const auto shifted = std::find(kUsShifted.begin(), kUsShifted.end(), event->key());
    return shifted == kUsShifted.end() ? -1 : static_cast<int>(shifted - kUsShifted.begin());
}

bool TSourceBookmarks::eventFilter(QObject* watched, QEvent* event) {
    if (watched != FEditor ||
        (event->type() != QEvent::KeyPress && event->type() != QEvent::ShortcutOverride)) {
        return QObject::eventFilter(watched, event);
    }
    auto* key = static_cast<QKeyEvent*>(event);
    const TBookmarkKey kind = KindOf(key);
    const int digit = kind == TBookmarkKey::None ? -1 : Digit(key);
    if (digit < 0) return QObject::eventFilter(watched, event);
    // Claimed before any shortcut of the window can take it.
    if (event->type() == QEvent::ShortcutOverride) {
        event->accept();
        return true;
    }
    if (kind == TBookmarkKey::Set) {
        int line = 0, column = 0;
        FEditor->getCursorPosition(&line, &column);
        Toggle(digit, line);
    } else {
        GoTo(digit);
    }
    return true;
}
