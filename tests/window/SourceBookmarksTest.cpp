// The page template editor's bookmarks, typed as the user types them, in a
// real editor shown on the screen.

#include <Qsci/qsciscintilla.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QKeyEvent>
#include <QTest>

#include "PageSourceU.h"
#include "SourceBookmarks.h"

namespace {

constexpr Qt::KeyboardModifiers kSet = Qt::ControlModifier | Qt::ShiftModifier;
constexpr Qt::KeyboardModifiers kGo = Qt::ControlModifier;

class TSourceBookmarksTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (int line = 0; line < 200; ++line) text += QString("line %1\n").arg(line);
        dialog.SetText(text);
        dialog.resize(600, 300);  // far fewer lines on the screen than in the text
        dialog.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
        editor->setFocus();
    }

    // A key as the system delivers it to the focused editor: first asked
    // whether a shortcut may take it, then pressed. scanCode is the key's
    // place on the keyboard (0: not reported). True when the editor claimed
    // the key before any shortcut.
    bool Type(int key, Qt::KeyboardModifiers modifiers, quint32 scanCode = 0,
              const QString& text = {}) {
        QKeyEvent asked(QEvent::ShortcutOverride, key, modifiers, scanCode, 0, 0, text);
        asked.ignore();
        QApplication::sendEvent(editor, &asked);
        QKeyEvent press(QEvent::KeyPress, key, modifiers, scanCode, 0, 0, text);
        QApplication::sendEvent(editor, &press);
        QKeyEvent release(QEvent::KeyRelease, key, modifiers, scanCode, 0, 0, text);
        QApplication::sendEvent(editor, &release);
        return asked.isAccepted();
    }

    void PutCursor(int line) { editor->setCursorPosition(line, 3); }
    int CursorLine() const {
        int line = 0, column = 0;
        editor->getCursorPosition(&line, &column);
        return line;
    }

    // The bookmark margin's cell of a line as the editor draws it.
    QImage Cell(int line) const {
        const int top = static_cast<int>(
            editor->SendScintilla(QsciScintillaBase::SCI_POINTYFROMPOSITION, 0UL,
                                  static_cast<long>(editor->positionFromLineIndex(line, 0))));
        const int height =
            static_cast<int>(editor->SendScintilla(QsciScintillaBase::SCI_TEXTHEIGHT, line));
        return editor->viewport()
            ->grab(QRect(editor->marginWidth(0), top, editor->marginWidth(1), height))
            .toImage();
    }

    static bool Blank(const QImage& image) {
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (image.pixel(x, y) != image.pixel(0, 0)) return false;
        return true;
    }

    QString MarginText(int line) const {
        const auto at = static_cast<unsigned long>(line);
        const long length = editor->SendScintilla(QsciScintillaBase::SCI_MARGINGETTEXT, at,
                                                  static_cast<void*>(nullptr));
        QByteArray text(static_cast<int>(length) + 1, '\0');
        editor->SendScintilla(QsciScintillaBase::SCI_MARGINGETTEXT, at,
                              static_cast<void*>(text.data()));
        text.truncate(static_cast<int>(length));
        return QString::fromUtf8(text);
    }

    QString text;
    TPageSourceF dialog;
    QsciScintilla* editor = dialog.editor;
    TSourceBookmarks* bookmarks = dialog.bookmarks;
};

TEST_F(TSourceBookmarksTest, SetMoveClearAndGoTo) {
    PutCursor(5);
    EXPECT_TRUE(Type(Qt::Key_1, kSet)) << "no shortcut of a window may take it";
    EXPECT_EQ(bookmarks->Line(1), 5);

    // Set elsewhere, it moves; set again on its line, it goes.
    PutCursor(150);
    Type(Qt::Key_1, kSet);
    EXPECT_EQ(bookmarks->Line(1), 150);
    EXPECT_EQ(editor->markerFindNext(0, ~0u), 150) << "nothing stays on line 5";
    Type(Qt::Key_1, kSet);
    EXPECT_EQ(bookmarks->Line(1), -1);

    // Two bookmarks; Ctrl+digit takes the cursor to each, scrolled into view.
    PutCursor(150);
    Type(Qt::Key_2, kSet);
    PutCursor(7);
    Type(Qt::Key_0, kSet);
    editor->setFirstVisibleLine(0);
    PutCursor(0);
    EXPECT_TRUE(Type(Qt::Key_2, kGo));
    EXPECT_EQ(CursorLine(), 150);
    EXPECT_LE(editor->firstVisibleLine(), 150);
    EXPECT_GT(
        editor->firstVisibleLine() + editor->SendScintilla(QsciScintillaBase::SCI_LINESONSCREEN),
        150);
    Type(Qt::Key_0, kGo);
    EXPECT_EQ(CursorLine(), 7);
    EXPECT_LE(editor->firstVisibleLine(), 7);

    // A bookmark that is not set leaves the cursor where it is.
    Type(Qt::Key_9, kGo);
    EXPECT_EQ(CursorLine(), 7);

    EXPECT_EQ(editor->text(), text) << "the keys typed nothing";
    // Digits without Ctrl are typed as ever.
    editor->setCursorPosition(0, 0);
    QTest::keyClicks(editor, "1!");
    EXPECT_TRUE(editor->text().startsWith("1!line 0"));
}

TEST_F(TSourceBookmarksTest, TheDigitComesFromTheKeyWhateverTheLayoutMakesOfShift) {
    // X11 and Wayland report the top row's keys as 10 ("1") to 19 ("0").
    struct TCase {
        const char* what;
        int key;
        quint32 scanCode;
        QString text;
        int digit;  // -1: no bookmark
    } const cases[] = {
        {"the digit itself (AZERTY's Shift)", Qt::Key_4, 13, "4", 4},
        {"US Shift+3", Qt::Key_NumberSign, 12, "#", 3},
        {"US Shift+1, no place reported", Qt::Key_Exclam, 0, "!", 1},
        {"US Shift+0, no place reported", Qt::Key_ParenRight, 0, ")", 0},
        {"UK Shift+3", Qt::Key_sterling, 12, QString(QChar(0xa3)), 3},
        {"German Shift+7", Qt::Key_Slash, 16, "/", 7},
        {"German Shift+0", Qt::Key_Equal, 19, "=", 0},
        {"a '!' key outside the digit row", Qt::Key_Exclam, 61, "!", -1},
        {"a letter", Qt::Key_A, 38, "A", -1},
    };
    int line = 10;
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.what);
        dialog.SetText(text);  // none set
        PutCursor(++line);
        Type(c.key, kSet, c.scanCode, c.text);
        for (int n = 0; n < 10; ++n) {
            EXPECT_EQ(bookmarks->Line(n), n == c.digit ? line : -1) << "bookmark " << n;
        }
        if (c.digit < 0) continue;
        PutCursor(0);
        Type(c.key, kGo, c.scanCode, c.text);
        EXPECT_EQ(CursorLine(), line) << "Ctrl with the same key goes there";
    }
}

TEST_F(TSourceBookmarksTest, BookmarksFollowTheirLinesAndAreClearedByANewText) {
    PutCursor(10);
    Type(Qt::Key_3, kSet);
    editor->insertAt("a\nb\nc\n", 0, 0);
    EXPECT_EQ(bookmarks->Line(3), 13);
    editor->setSelection(0, 0, 2, 0);
    editor->removeSelectedText();
    EXPECT_EQ(bookmarks->Line(3), 11);
    PutCursor(0);
    Type(Qt::Key_3, kGo);
    EXPECT_EQ(editor->text(CursorLine()), "line 10\n");

    PutCursor(0);
    Type(Qt::Key_5, kSet);
    dialog.SetText("one\ntwo\n");
    EXPECT_EQ(bookmarks->Line(3), -1) << "a new text starts without bookmarks";
    EXPECT_EQ(bookmarks->Line(5), -1) << "the first line's too";
}

TEST_F(TSourceBookmarksTest, TheGutterShowsEachBookmarksDigitBesideTheLineNumbers) {
    EXPECT_EQ(MarginText(0), "0000");
    EXPECT_EQ(MarginText(199), "0199");
    const QImage empty = Cell(2);
    ASSERT_FALSE(empty.isNull());
    EXPECT_TRUE(Blank(empty));

    PutCursor(2);
    Type(Qt::Key_3, kSet);
    PutCursor(4);
    Type(Qt::Key_8, kSet);
    const QImage three = Cell(2), eight = Cell(4);
    EXPECT_FALSE(Blank(three));
    EXPECT_FALSE(Blank(eight));
    EXPECT_NE(three, eight) << "each shows its own digit";
    EXPECT_TRUE(Blank(Cell(3)));

    PutCursor(2);
    Type(Qt::Key_3, kSet);
    EXPECT_EQ(Cell(2), empty) << "cleared";
    EXPECT_EQ(MarginText(2), "0002") << "the line numbers stay";
}

}  // namespace
