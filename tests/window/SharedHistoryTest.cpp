// The page editor's boxes and the main window share the document's one
// history: Undo and Redo typed in a box, chosen in a box's pop-up menu or in
// the Edit menu are the same commands, and the window's caption, every box,
// the document and the preview agree after any mix of them.

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QTabWidget>
#include <QTest>

#include "EditorU.h"
#include "PreviewView.h"
#include "WindowFixture.h"
#include "mekEdit.h"

namespace {

class TOneHistory : public TWindowTest {
protected:
    // A page whose title, text, notes and custom field the preview shows.
    void StartOnPage() {
        Start(WriteSite("s.xml",
                        "<page id='p' title='T'><description>D</description><notes>N</notes>"
                        "<author>A</author></page><page id='q'/>",
                        "[page.title]|[content]|[notes]", " customfields='author'"));
        ShowPage("p");
        page = window->Tree().FindFirstPage("p");
        editor = window->Editor();
    }
    // Opens the page editor on the box and gives it the keyboard, with the
    // cursor at the end of its text.
    void EnterBox(QWidget* box) {
        Trigger("Page1");
        if (box == editor->CustomField) {
            editor->PageControl1->setCurrentIndex(2);
            editor->CustomFields->setCurrentRow(0);
        }
        // The headless platform activates windows as it is told, in turn.
        ASSERT_TRUE(QTest::qWaitFor([&] {
            editor->activateWindow();
            box->setFocus();
            return QApplication::focusWidget() == box;
        }));
        if (auto* line = qobject_cast<QLineEdit*>(box)) {
            line->end(false);
        } else {
            static_cast<QPlainTextEdit*>(box)->moveCursor(QTextCursor::End);
        }
    }
    void Key(QWidget* box, Qt::Key key, Qt::KeyboardModifiers modifiers) {
        QTest::keyClick(box, key, modifiers);
    }
    static QString Shown(QWidget* box) {
        if (auto* line = qobject_cast<QLineEdit*>(box)) return line->text();
        return static_cast<QPlainTextEdit*>(box)->toPlainText();
    }
    bool Starred() const { return window->windowTitle().startsWith("s.xml*"); }

    TmekXMLNode2* page = nullptr;
    TEditorF* editor = nullptr;
};

// Each box, the value it edits, and whether the preview shows it.
struct TBoxCase {
    const char* name;
    QWidget* (*box)(TEditorF*);
    std::string (*value)(const TmekXMLNode2*);
};

const TBoxCase kBoxes[] = {
    {"title", [](TEditorF* e) -> QWidget* { return e->edTitle; },
     [](const TmekXMLNode2* p) { return std::string(p->GetAttribute("title")); }},
    {"text", [](TEditorF* e) -> QWidget* { return e->editor; },
     [](const TmekXMLNode2* p) { return std::string(p->ChildText("description")); }},
    {"notes", [](TEditorF* e) -> QWidget* { return e->memNotes; },
     [](const TmekXMLNode2* p) { return std::string(p->ChildText("notes")); }},
    {"custom field", [](TEditorF* e) -> QWidget* { return e->CustomField; },
     [](const TmekXMLNode2* p) { return std::string(p->ChildText("author")); }},
    {"date", [](TEditorF* e) -> QWidget* { return e->edDate; },
     [](const TmekXMLNode2* p) { return std::string(p->GetAttribute("date")); }},
    {"summary", [](TEditorF* e) -> QWidget* { return e->edSummary; },
     [](const TmekXMLNode2* p) { return std::string(p->GetAttribute("summary")); }},
    {"tags", [](TEditorF* e) -> QWidget* { return e->edTags; },
     [](const TmekXMLNode2* p) { return std::string(p->GetAttribute("tags")); }},
};

TEST_F(TOneHistory, UndoAndRedoKeysInEveryBoxAreTheWindowsCommands) {
    StartOnPage();
    const std::string original = window->Site().Doc().GetXmlText();
    auto written = [&] { return window->Site().Doc().GetXmlText(); };
    // The preview shows the page as the document has it.
    auto previewAgrees = [&] {
        if (!WaitShown()) return false;
        return window->Viewer()->Html() == std::string(page->GetAttribute("title")) + "|" +
                                               std::string(page->ChildText("description")) + "|" +
                                               std::string(page->ChildText("notes"));
    };
    for (const TBoxCase& c : kBoxes) {
        SCOPED_TRACE(c.name);
        QWidget* box = c.box(editor);
        EnterBox(box);
        const QString before = Shown(box);
        const std::string value = c.value(page);
        QTest::keyClicks(box, "xy");
        const std::string typed = written();
        ASSERT_EQ(c.value(page), value + "xy");
        EXPECT_TRUE(Starred());

        // Ctrl+Z takes the typing back (one step), in the box, the document,
        // the caption and the preview; the keyboard stays in the box.
        Key(box, Qt::Key_Z, Qt::ControlModifier);
        EXPECT_EQ(written(), original);
        EXPECT_EQ(Shown(box), before);
        EXPECT_FALSE(Starred());
        EXPECT_TRUE(previewAgrees());
        EXPECT_TRUE(editor->isVisible());
        EXPECT_EQ(QApplication::focusWidget(), box);
        // Both keys of Redo do it again.
        for (const QKeyCombination redo :
             {Qt::ControlModifier | Qt::ShiftModifier | Qt::Key_Z, Qt::ControlModifier | Qt::Key_Y}) {
            Key(box, redo.key(), redo.keyboardModifiers());
            EXPECT_EQ(written(), typed);
            EXPECT_EQ(Shown(box), before + "xy");
            EXPECT_TRUE(Starred());
            if (redo.key() == Qt::Key_Y) {
                EXPECT_TRUE(previewAgrees());
            }
            Key(box, Qt::Key_Z, Qt::ControlModifier);
            EXPECT_EQ(Shown(box), before);
        }
        // Mixed with the Edit menu: one history.
        Trigger("Redo1");
        EXPECT_EQ(Shown(box), before + "xy");
        Key(box, Qt::Key_Z, Qt::ControlModifier);
        EXPECT_EQ(Shown(box), before);
        Key(box, Qt::Key_Y, Qt::ControlModifier);
        Trigger("Undo1");
        EXPECT_EQ(Shown(box), before);
        EXPECT_EQ(written(), original);

        // With nothing left to take back the key changes nothing: the box
        // has no undo of its own to fall back on.
        Key(box, Qt::Key_Z, Qt::ControlModifier);
        EXPECT_EQ(Shown(box), before);
        EXPECT_EQ(written(), original);
        EXPECT_FALSE(Starred());
        if (auto* text = qobject_cast<QPlainTextEdit*>(box)) {
            EXPECT_FALSE(text->document()->isUndoRedoEnabled());
        }

        // Typing goes on where the typing was taken back; the custom field
        // chosen and its tab stay.
        QTest::keyClicks(box, "z");
        EXPECT_EQ(c.value(page), value + "z");
        Trigger("Undo1");
        EXPECT_EQ(written(), original);
        if (box == editor->CustomField) {
            EXPECT_EQ(editor->PageControl1->currentIndex(), 2);
            EXPECT_EQ(editor->CustomFields->currentRow(), 0);
        }
        QTest::keyClick(editor, Qt::Key_Escape);
    }
    prompts->Confirms = {false};
}

TEST_F(TOneHistory, UndoInOneBoxLeavesTheOthersAsTyped) {
    StartOnPage();
    EnterBox(editor->editor);
    // A blank typed at the end, which the page does not keep, stays in the
    // box while another box's typing is taken back.
    QTest::keyClicks(editor->editor, " more ");
    EXPECT_EQ(page->ChildText("description"), "D more");
    editor->edTitle->setFocus();
    QTest::keyClicks(editor->edTitle, "!");
    Key(editor->edTitle, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(page->GetAttribute("title"), "T");
    EXPECT_EQ(editor->edTitle->text(), "T");
    EXPECT_EQ(editor->editor->toPlainText(), "D more ");
    editor->editor->setFocus();
    QTest::keyClicks(editor->editor, "x");
    EXPECT_EQ(page->ChildText("description"), "D more x");

    // An undo that is about another page closes the editor.
    Key(editor->editor, Qt::Key_Z, Qt::ControlModifier);
    ShowPage("q");
    prompts->Inputs = {QString("r")};
    Popup("RenamePage1");
    ShowPage("p");
    EnterBox(editor->editor);
    Key(editor->editor, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_NE(window->Tree().FindFirstPage("q"), nullptr);
    EXPECT_FALSE(editor->isVisible());
    EXPECT_EQ(editor->Edited(), nullptr);
    prompts->Confirms = {false};
}

TEST_F(TOneHistory, ABoxsPopupMenuOffersTheWindowsUndoAndRedo) {
    StartOnPage();
    for (const TBoxCase& c : {kBoxes[0], kBoxes[1]}) {
        SCOPED_TRACE(c.name);
        QWidget* box = c.box(editor);
        EnterBox(box);
        const QString before = Shown(box);
        QTest::keyClicks(box, "xy");
        // A right click: on a text box's viewport, where the mouse is.
        auto* text = qobject_cast<QPlainTextEdit*>(box);
        QWidget* target = text ? text->viewport() : box;
        const QPoint at(5, 5);
        QContextMenuEvent click(QContextMenuEvent::Mouse, at, target->mapToGlobal(at));
        QApplication::sendEvent(target, &click);
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        ASSERT_NE(menu, nullptr);
        QStringList names, captions;
        for (const QAction* action : menu->actions()) {
            names << action->objectName();
            captions << action->text().section('\t', 0, 0).remove('&');
        }
        EXPECT_EQ(names.mid(0, 2), (QStringList{"Undo1", "Redo1"}));
        EXPECT_EQ(captions.filter("Undo").size(), 1) << captions.join(", ").toStdString();
        EXPECT_EQ(captions.filter("Redo").size(), 1) << captions.join(", ").toStdString();
        EXPECT_TRUE(captions.contains("Copy")) << "the box's other items stay";
        EXPECT_TRUE(menu->actions()[0]->isEnabled());
        EXPECT_FALSE(menu->actions()[1]->isEnabled());
        menu->actions()[0]->trigger();
        menu->close();
        EXPECT_EQ(Shown(box), before);
        EXPECT_FALSE(Starred());
        QTest::keyClick(editor, Qt::Key_Escape);
    }
    prompts->Confirms = {false};
}

}  // namespace
