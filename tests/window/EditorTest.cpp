// The page editor, the field editor and the page template editor in the real
// window.

#include <Qsci/qsciscintilla.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QWebEnginePage>

#include "EditorU.h"
#include "FieldEditorU.h"
#include "PageSourceU.h"
#include "PreviewView.h"
#include "SiteFormat.h"
#include "SiteTreeModel.h"
#include "SiteTreeView.h"
#include "WindowFixture.h"
#include "mekEdit.h"
#include "mekSlimButton.h"
#include "mekStrings.h"

namespace {

using TEditor = TWindowTest;

// The field tests count on this exact shape: p has three fields, B carries a type and options, and
// C has neither, so its row tests missing attributes. The folder f has a description but no form
// or title.
const std::string kFields =
    "<page id='p' title='Old'><description>d</description>"
    "<form><fields><field name='A' type='text'/><field name='B' type='radio' options='x;y'/>"
    "<field name='C'/></fields><buttons><button href='q'/></buttons></form></page>"
    "<page id='q'/><folder id='f'><description>folder text</description></folder>";

// The path goes through QFile::encodeName because FileToString takes a byte path, and encodeName
// gives the form the file system uses for names outside ASCII.
std::string Bytes(const QString& path) {
    return FileToString(QFile::encodeName(path).toStdString());
}

// Runs what a modal dialog asks for as soon as it shows.
void WhenModal(std::function<void()> answer) {
    // A zero timer fires on the next pass of an event loop, and the loop that runs next is the
    // dialog's own. So this has to be called before exec() or the command that opens the dialog:
    // both block until it closes, and an answer queued after them would come too late. What the
    // answer captures by reference must still be alive then.
    QTimer::singleShot(0, std::move(answer));
}

TEST(FieldEditor, TypesOkAndCancel) {
    TFieldEditorF dialog;
    // The type is matched without regard to case and read back in lower case, so TEXTAREA selects
    // the entry textarea.
    dialog.SetFieldType("TEXTAREA");
    EXPECT_EQ(dialog.GetFieldType(), "textarea");
    // A type missing from the list clears the selection instead of keeping the earlier textarea.
    // The index becomes -1 and GetFieldType falls back to text.
    dialog.SetFieldType("email");
    EXPECT_EQ(dialog.cbFieldtype->currentIndex(), -1);
    EXPECT_EQ(dialog.GetFieldType(), "text") << "no selection reads as text";
    QStringList types;
    for (int i = 0; i < dialog.cbFieldtype->count(); ++i) types << dialog.cbFieldtype->itemText(i);
    EXPECT_EQ(types, (QStringList{"checkbox", "password", "radio", "select", "text", "textarea"}));
    EXPECT_EQ(dialog.windowTitle(), "FieldEditor");
    EXPECT_EQ(dialog.cmdok->size(), QSize(94, 24));
    EXPECT_EQ(dialog.cmdok->focusPolicy(), Qt::NoFocus);

    // The point (10, 10) lies inside the 94 by 24 button checked above. The same dialog object is
    // run again for each way of closing it, so its result must not carry over from one run to the
    // next.
    WhenModal([&] { QTest::mouseClick(dialog.cmdok, Qt::LeftButton, {}, QPoint(10, 10)); });
    EXPECT_EQ(dialog.exec(), QDialog::Accepted);
    WhenModal([&] { QTest::mouseClick(dialog.cmdcancel, Qt::LeftButton, {}, QPoint(10, 10)); });
    EXPECT_EQ(dialog.exec(), QDialog::Rejected);
    WhenModal([&] { dialog.close(); });
    EXPECT_EQ(dialog.exec(), QDialog::Rejected) << "closing the window is Cancel";
    // QDialog normally rejects on Escape. The key is sent first and OK clicked second, so a result
    // of Accepted shows that Escape left the dialog running.
    WhenModal([&] {
        QTest::keyClick(&dialog, Qt::Key_Escape);
        QTest::mouseClick(dialog.cmdok, Qt::LeftButton, {}, QPoint(10, 10));
    });
    EXPECT_EQ(dialog.exec(), QDialog::Accepted) << "no key stands for Cancel";
}

TEST_F(TEditor, UndoAndRedoCommandsDropsAndEdits) {
    // The link from index to contact is there so that deleting contact changes two places in the
    // document. One undo has to bring back both the page and the link, which comparing the whole
    // XML text checks.
    Start(WriteSite("s.xml",
                    "<page id='index'><links><link href='contact'/></links></page>"
                    "<folder id='f'><page id='contact'><description>Write</description></page>"
                    "</folder>",
                    "[content]|[links]"));
    auto* undo = window->findChild<QAction*>("Undo1");
    auto* redo = window->findChild<QAction*>("Redo1");
    EXPECT_FALSE(undo->isEnabled());
    EXPECT_EQ(undo->text(), "&Undo");
    // value(1) asks for the second shortcut and gives an empty sequence if the list is shorter, so
    // a missing shortcut fails the comparison and does not crash.
    EXPECT_EQ(redo->shortcuts().value(1), QKeySequence("Ctrl+Y"));
    const std::string original = window->Site().Doc().GetXmlText();
    // Both lambdas read the window anew at each call. The selection is compared by id, not by
    // pointer, and an empty string stands for no selection.
    auto written = [&] { return window->Site().Doc().GetXmlText(); };
    auto selected = [&] { return window->SelectedNode() ? window->SelectedNode()->GetId().str() : std::string(); };

    // A delete with the reference it removed.
    ShowPage("contact");
    Popup("DeletePage1");
    // Kept for the redo below, which must arrive at the same text as the first delete did, the
    // removed link included.
    const std::string deleted = written();
    EXPECT_EQ(undo->text(), "&Undo Delete contact");
    EXPECT_TRUE(window->Site().Modified());
    Trigger("Undo1");
    EXPECT_EQ(written(), original);
    // Undoing the one change brings the site back to the state it was opened in, so the modified
    // mark has to go as well and not just the text.
    EXPECT_FALSE(window->Site().Modified());
    EXPECT_EQ(selected(), "contact") << "the page is back, shown";
    ASSERT_TRUE(WaitShown());
    // The page contact has no links of its own, so the placeholder [links] stays in the output as
    // written.
    EXPECT_EQ(window->Viewer()->Html(), "Write|[links]");
    EXPECT_EQ(redo->text(), "&Redo Delete contact");
    Trigger("Redo1");
    EXPECT_EQ(written(), deleted);
    EXPECT_EQ(selected(), "f") << "where it was";
    Trigger("Undo1");

    // A drop in link mode.
    ShowPage("contact");
    window->treeDragDrop(window->Tree().FindFirstPage("contact"),
                         window->Tree().FindFirstPage("index"));
    EXPECT_EQ(undo->text(), "&Undo Link contact");
    Trigger("Undo1");
    EXPECT_EQ(written(), original);

    // Typing in one box is one step until a pause; the editor follows.
    Trigger("Page1");
    TEditorF* editor = window->Editor();
    // The cursor goes to the end first, so that the typed characters follow the existing text and
    // give "Write to us".
    editor->editor->moveCursor(QTextCursor::End);
    QTest::keyClicks(editor->editor, " to us");
    // Typing in a second box starts a new step even without a pause. That leaves two steps, Notes
    // on top of Text, and the two undos below take them back in that order.
    QTest::keyClicks(editor->memNotes, "n");
    const std::string typed = written();
    EXPECT_EQ(undo->text(), "&Undo Notes of contact");
    Trigger("Undo1");
    EXPECT_EQ(undo->text(), "&Undo Text of contact");
    Trigger("Undo1");
    EXPECT_EQ(written(), original) << "the whole word in one step";
    EXPECT_TRUE(editor->isVisible()) << "its page is still there";
    EXPECT_EQ(editor->editor->toPlainText(), "Write");
    Trigger("Redo1");
    Trigger("Redo1");
    EXPECT_EQ(written(), typed);
    EXPECT_EQ(editor->memNotes->toPlainText(), "n");

    // The editor lets go of an element that is gone.
    ShowPage("index");
    // The root is selected before the command so that the new page goes directly under it. After
    // the undo the selection falls back to that root, whose id is site.
    window->SelectNode(window->Tree().Root());
    // The answer is queued before the command, because the command asks for the page's name while
    // it runs.
    prompts->Inputs = {QString("new")};
    Popup("AddPage1");
    Trigger("Page1");
    EXPECT_EQ(editor->Edited(), window->Tree().FindFirstPage("new"));
    // This undo removes the element the editor has open. The editor must hide and drop its
    // pointer, or the next key typed would write to a node that is no longer in the tree.
    Trigger("Undo1");
    EXPECT_FALSE(editor->isVisible());
    EXPECT_EQ(editor->Edited(), nullptr);
    EXPECT_EQ(selected(), "site");
    prompts->Confirms = {false};
}

TEST_F(TEditor, TypingWritesTheElementAndTheFollowsPreview) {
    Start(WriteSite("s.xml", kFields, "<title>[page.title]</title>[content]|[notes]"));
    ShowPage("p");
    const std::string before = window->Site().Doc().GetXmlText();
    Trigger("Page1");
    TEditorF* editor = window->Editor();
    ASSERT_TRUE(editor->isVisible());
    EXPECT_EQ(editor->windowTitle(), "Page Editor - p");
    EXPECT_EQ(editor->PageControl1->currentIndex(), 0);
    EXPECT_EQ(window->Site().Doc().GetXmlText(), before) << "opening writes nothing";
    EXPECT_EQ(editor->edTitle->text(), "Old");
    EXPECT_EQ(editor->editor->toPlainText(), "d");

    TmekXMLNode2* page = window->Tree().FindFirstPage("p");
    // Selecting the old title first makes the typed text replace it; otherwise the keys would be
    // added to "Old".
    editor->edTitle->selectAll();
    QTest::keyClicks(editor->edTitle, "New title");
    EXPECT_EQ(page->GetAttribute("title"), "New title");
    ASSERT_TRUE(WaitShown());
    EXPECT_NE(window->Viewer()->Html().find("<title>New title</title>"), std::string::npos);

    // The text starts as "d", so the keys give "day", a line end and "two". The edit box holds a
    // bare LF there, while the element must get CR LF.
    editor->editor->moveCursor(QTextCursor::End);
    QTest::keyClicks(editor->editor, "ay");
    QTest::keyClick(editor->editor, Qt::Key_Return);
    QTest::keyClicks(editor->editor, "two");
    EXPECT_EQ(page->ChildText("description"), "day\r\ntwo") << "line ends as the file has them";
    // The trailing blank is dropped from the element but stays in the box. The euro sign inserted
    // further down shows this: the notes then read "a note &#8364;", with the blank between.
    QTest::keyClicks(editor->memNotes, "a note ");
    EXPECT_EQ(page->ChildText("notes"), "a note") << "kept as it reads back from the file";
    ASSERT_TRUE(WaitShown());
    EXPECT_NE(window->Viewer()->Html().find("day\r\ntwo|a note"), std::string::npos);

    // The first click writes yes and the second writes no; the attribute is not removed. The
    // markdown box differs here, as unchecking it takes its attribute away.
    QTest::mouseClick(editor->ckprocess, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(page->GetAttribute("process"), "yes");
    QTest::mouseClick(editor->ckprocess, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(page->GetAttribute("process"), "no");

    // A character the site's encoding lacks becomes a reference.
    editor->memNotes->moveCursor(QTextCursor::End);
    // The euro sign is U+20AC, decimal 8364, and ISO-8859-1 has no place for it. It is inserted as
    // text because the simulated keyboard has no plain key for it.
    editor->memNotes->insertPlainText(QString::fromUtf8("\xE2\x82\xAC"));
    EXPECT_EQ(page->ChildText("notes"), "a note &#8364;");
    prompts->Confirms = {false};
}

TEST_F(TEditor, EveryBoxShowsTheCharacterTheSiteStoresAsACode) {
    // An ISO-8859-1 site: the window stores "✓", "“", "ł" as references. A
    // box shows the character and writes back exactly what was stored; a
    // reference the author typed ("&ndash;", "&#233;") stays as typed.
    Start(WriteSite("s.xml",
                    "<page id='p' title='Caf\xE9 &#10003;'><description>&#8220;x&#8221; &ndash; "
                    "&#233;</description><notes>&#10003;</notes><author>&#322;</author>"
                    "<form><fields><field name='Q&#10003;' options='a&#8212;b'/></fields>"
                    "</form></page>",
                    "<p>&#10003;</p>[content]", " customfields='author'"));
    // The raw byte E9 in the title is é in ISO-8859-1 and 10003 is the check mark U+2713, so one
    // title holds both a stored character and a stored reference.
    ShowPage("p");
    const std::string before = window->Site().Doc().GetXmlText();
    Trigger("Page1");
    TEditorF* editor = window->Editor();
    const QString check = QString::fromUtf8("\xE2\x9C\x93");
    EXPECT_EQ(editor->edTitle->text(), QString::fromUtf8("Caf\xC3\xA9 ") + check);
    // The references 8220 and 8221 turn into curly quotes. The reference 233 stays as it is
    // because é fits in ISO-8859-1: shown as a character, it would be written back as the byte E9
    // and the author's text would change.
    EXPECT_EQ(editor->editor->toPlainText(),
              QString::fromUtf8("\xE2\x80\x9Cx\xE2\x80\x9D &ndash; &#233;"));
    EXPECT_EQ(editor->memNotes->toPlainText(), check);
    // The value box stays unbound until a name is chosen in the list, so row 0, author, is
    // selected before its value is read. The reference 322 is U+0142.
    editor->CustomFields->setCurrentRow(0);
    EXPECT_EQ(editor->CustomField->toPlainText(), QString::fromUtf8("\xC5\x82"));
    // An assertion and not an expectation, because the lines below use the first item without
    // checking it for null.
    ASSERT_GE(editor->fieldview->topLevelItemCount(), 1);
    EXPECT_EQ(editor->fieldview->topLevelItem(0)->text(0), "Q" + check);
    // The literal is split before the b because b is a hex digit: written together, the escape
    // \x94 would take it in as part of its own number.
    EXPECT_EQ(editor->fieldview->topLevelItem(0)->text(2), QString::fromUtf8("a\xE2\x80\x94" "b"));
    EXPECT_EQ(window->Site().Doc().GetXmlText(), before) << "showing writes nothing";

    // Typed, stored as the reference; shown again as the character.
    editor->edTitle->selectAll();
    // Typed as a keyboard types it: a key event that carries the character.
    QTest::sendKeyEvent(QTest::Click, editor->edTitle, Qt::Key_unknown, check, Qt::NoModifier);
    TmekXMLNode2* page = window->Tree().FindFirstPage("p");
    EXPECT_EQ(page->GetAttribute("title"), "&#10003;");
    // Closing and opening again makes the box load its text from the element, which holds the
    // reference by now. Without this the check would just read back what was typed.
    QTest::keyClick(editor, Qt::Key_Escape);
    Trigger("Page1");
    EXPECT_EQ(window->Editor()->edTitle->text(), check);
    QTest::keyClick(window->Editor(), Qt::Key_Escape);

    // The template dialog too.
    TPageSourceF* dialog = window->PageSource();
    WhenModal([&] {
        // The template is shown decoded and confirmed without an edit. The stored text must come
        // out unchanged, so OK has to turn the character back into the same reference.
        EXPECT_EQ(dialog->editor->text(), "<p>" + check + "</p>[content]");
        QTest::mouseClick(dialog->cmdOK, Qt::LeftButton, {}, QPoint(10, 10));
    });
    Trigger("DocumentStyle1");
    EXPECT_EQ(window->Site().PageTemplate(), "<p>&#10003;</p>[content]");
    prompts->Confirms = {false};
}

TEST_F(TEditor, MarkdownCheckBox) {
    Start(WriteSite("s.xml",
                    "<page id='p'><description># Hi</description></page>"
                    "<page id='m' format='markdown'><description>*m*</description></page>"
                    "<folder id='f'/>"));
    // The action's text names the step that would be undone, which lets this test tell typing from
    // a click on the box without looking into the undo list.
    auto* undo = window->findChild<QAction*>("Undo1");
    auto written = [&] { return window->Site().Doc().GetXmlText(); };
    const std::string original = written();
    TEditorF* editor = window->Editor();

    // Opening shows each page's state and writes nothing.
    ShowPage("m");
    Trigger("Page1");
    EXPECT_TRUE(editor->ckmarkdown->isChecked());
    EXPECT_TRUE(editor->ckmarkdown->isEnabled());
    // Text rendered from Markdown ends in a line feed. A page without the format is passed through
    // as it stands, which is why "# Hi" below has none.
    EXPECT_EQ(window->Viewer()->Html(), "<p><em>m</em></p>\n");
    ShowPage("p");
    Trigger("Page1");
    EXPECT_FALSE(editor->ckmarkdown->isChecked());
    EXPECT_EQ(window->Viewer()->Html(), "# Hi");
    EXPECT_EQ(written(), original);
    EXPECT_FALSE(undo->isEnabled());

    // Checked: the attribute is set in one step and the preview shows HTML,
    // in place like every later rendering of the page.
    int loads = 0;
    // Connected after the pages above have been shown, so their loads are not counted. From here
    // on a finished load means the preview was rebuilt and not patched.
    QObject::connect(window->Viewer()->page(), &QWebEnginePage::loadFinished,
                     [&](bool ok) { loads += ok; });
    TmekXMLNode2* page = window->Tree().FindFirstPage("p");
    QTest::mouseClick(editor->ckmarkdown, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(page->GetAttribute("format"), "markdown");
    EXPECT_EQ(undo->text(), "&Undo Markdown of p");
    ASSERT_TRUE(WaitShown());
    EXPECT_EQ(window->Viewer()->Html(), "<h1>Hi</h1>\n");
    // Html() gives the text that was generated, while Js() asks the live page. Both are checked
    // because a patch could go wrong with the generated text still right.
    EXPECT_EQ(Js("document.querySelector('h1').textContent").toString(), "Hi");
    const std::string checked = written();

    // Typing: a character within a run of text changes that text node
    // alone; new markup is patched into the page.
    Js("document.body.setAttribute('data-mark', 'kept')");
    editor->editor->moveCursor(QTextCursor::End);
    QTest::keyClicks(editor->editor, "!");
    ASSERT_TRUE(WaitShown());
    EXPECT_EQ(Js("document.querySelector('h1').textContent").toString(), "Hi!");
    EXPECT_EQ(Js("document.body.getAttribute('data-mark')").toString(), "kept");
    QTest::keyClick(editor->editor, Qt::Key_Return);
    QTest::keyClicks(editor->editor, "**b**");
    ASSERT_TRUE(WaitShown());
    EXPECT_EQ(window->Viewer()->Html(), "<h1>Hi!</h1>\n<p><strong>b</strong></p>\n");
    EXPECT_EQ(Js("document.querySelector('strong').textContent").toString(), "b");
    EXPECT_EQ(loads, 0) << "the page never reloads";

    // Undo takes back the typing (a step per pause), then the mark; the
    // editor follows.
    while (undo->text() == "&Undo Text of p") Trigger("Undo1");
    EXPECT_EQ(written(), checked);
    Trigger("Undo1");
    EXPECT_EQ(written(), original);
    EXPECT_FALSE(editor->ckmarkdown->isChecked());
    ASSERT_TRUE(WaitShown());
    EXPECT_EQ(window->Viewer()->Html(), "# Hi");

    // Unchecked: the attribute goes, in one step.
    ShowPage("m");
    Trigger("Page1");
    QTest::mouseClick(editor->ckmarkdown, Qt::LeftButton, {}, QPoint(5, 5));
    // An index of -1 means that the attribute is absent, not merely empty.
    EXPECT_EQ(window->Tree().FindFirstPage("m")->AttributeIndex("format"), -1);
    EXPECT_EQ(undo->text(), "&Undo Markdown of m");
    ASSERT_TRUE(WaitShown());
    EXPECT_EQ(window->Viewer()->Html(), "*m*");
    Trigger("Undo1");
    EXPECT_EQ(written(), original);
    EXPECT_TRUE(editor->ckmarkdown->isChecked());

    // A folder has no format.
    window->SelectNode(window->Tree().FindNode("f"));
    Trigger("Page1");
    EXPECT_FALSE(editor->ckmarkdown->isChecked());
    EXPECT_FALSE(editor->ckmarkdown->isEnabled());
    prompts->Confirms = {false};
}

TEST_F(TEditor, ADoubleClickOpensItOnTheGeneralTab) {
    Start(WriteSite("s.xml", kFields));
    // Rows inside a collapsed folder have an empty rectangle, so without this the double click
    // would miss the page.
    window->TreeView()->expandAll();
    const QRect row =
        window->TreeView()->visualRect(window->Model().IndexOf(window->Tree().FindFirstPage("p")));
    // Item views take mouse events on their viewport, and visualRect gives its coordinates there.
    // Sent to the view itself, the click would be off or ignored.
    QTest::mouseDClick(window->TreeView()->viewport(), Qt::LeftButton, {}, row.center());
    EXPECT_TRUE(window->Editor()->isVisible());
    EXPECT_EQ(window->Editor()->Edited(), window->Tree().FindFirstPage("p"));
    EXPECT_EQ(window->Editor()->PageControl1->currentIndex(), 0);
    QTest::mouseClick(window->TreeView()->viewport(), Qt::LeftButton, {}, row.center());
    EXPECT_FALSE(window->Editor()->isVisible()) << "a click in the tree hides it";
    prompts->Confirms = {false};
}

TEST_F(TEditor, FormFields) {
    Start(WriteSite("s.xml", kFields));
    ShowPage("p");
    Trigger("Page1");
    TEditorF* editor = window->Editor();
    // This pointer is used until the end of the test, so the fields element itself has to survive
    // the edits, the swap and the deletion of its last field.
    TmekXMLNode2* fields = window->Tree().FindFirstPage("p")->FindPath("form/fields");
    // Joins the names in document order, so one short string shows both which fields exist and how
    // they are sorted; it starts as ABC.
    auto names = [&] {
        std::string all;
        for (const TmekXMLNode2* field : fields->Children()) all += field->GetAttribute("name");
        return all;
    };
    ASSERT_EQ(editor->fieldview->topLevelItemCount(), 3);
    // The list shows the name in column 0, the type in column 1 and the options in column 2.
    EXPECT_EQ(editor->fieldview->topLevelItem(1)->text(2), "x;y");

    // Add: named as typed, type text, no options.
    prompts->Inputs = {QString("D")};
    QTest::mouseClick(editor->ToolButton2, Qt::LeftButton);
    EXPECT_EQ(asked.inputs.last(), "Fields|Enter field name|");
    EXPECT_EQ(names(), "ABCD");
    EXPECT_EQ(fields->Children().Last()->GetAttribute("type"), "text");
    EXPECT_EQ(fields->Children().Last()->AttributeIndex("options"), -1);

    // Edit through the field editor: OK writes all three, Cancel nothing.
    editor->fieldview->setCurrentItem(editor->fieldview->topLevelItem(3));
    WhenModal([&] {
        TFieldEditorF* dialog = window->FieldEditor();
        EXPECT_EQ(dialog->edFieldName->text(), "D");
        EXPECT_EQ(dialog->GetFieldType(), "text");
        dialog->edFieldName->setText("Colour");
        dialog->SetFieldType("select");
        dialog->edOptions->setText("red;green");
        QTest::mouseClick(dialog->cmdok, Qt::LeftButton, {}, QPoint(10, 10));
    });
    editor->fieldviewDblClick();
    // The node is taken once and read again after Cancel, so it shows whether the second dialog
    // changed the field that the first one wrote.
    const TmekXMLNode2* d = fields->Children().Last();
    EXPECT_EQ(d->GetAttribute("name"), "Colour");
    EXPECT_EQ(d->GetAttribute("type"), "select");
    EXPECT_EQ(d->GetAttribute("options"), "red;green");
    EXPECT_EQ(editor->fieldview->topLevelItem(3)->text(1), "select");
    WhenModal([&] {
        window->FieldEditor()->edFieldName->setText("ignored");
        QTest::mouseClick(window->FieldEditor()->cmdcancel, Qt::LeftButton, {}, QPoint(10, 10));
    });
    editor->fieldviewDblClick();
    EXPECT_EQ(d->GetAttribute("name"), "Colour");

    // Swap by a drop: A onto C gives C, B, A (rows between do not move).
    editor->fieldview->setCurrentItem(editor->fieldview->topLevelItem(0));
    editor->fieldviewDragDrop(editor->fieldview->topLevelItem(2));
    EXPECT_EQ(names(), "CBAColour");
    EXPECT_EQ(editor->fieldview->topLevelItem(0)->text(0), "C");

    // Delete, down to none: form and fields stay.
    for (int i = 0; i < 4; ++i) {
        // The rows below move up after a deletion, so row 0 is selected anew each time; four
        // rounds empty the list.
        editor->fieldview->setCurrentItem(editor->fieldview->topLevelItem(0));
        QTest::mouseClick(editor->ToolButton3, Qt::LeftButton);
    }
    EXPECT_EQ(fields->Children().Count(), 0);
    EXPECT_EQ(editor->fieldview->topLevelItemCount(), 0);
    prompts->Confirms = {false};
}

TEST_F(TEditor, CustomFields) {
    Start(WriteSite("s.xml", "<page id='p'><notes>n</notes><author>Ann</author></page>",
                    "[content]"));
    // The attribute is set before the editor opens, so that the list is filled from it. The text
    // is split at the semicolons and trimmed; "bad name" is dropped for its blank and the piece
    // after the last semicolon for being empty, which leaves three names.
    window->Site().TemplateElement()->SetAttribute("customfields", "author; date ;notes;bad name;");
    ShowPage("p");
    Trigger("Page1");
    TEditorF* editor = window->Editor();
    TmekXMLNode2* page = window->Tree().FindFirstPage("p");
    QStringList names;
    for (int i = 0; i < editor->CustomFields->count(); ++i)
        names << editor->CustomFields->item(i)->text();
    EXPECT_EQ(names, (QStringList{"author", "date", "notes"}));
    EXPECT_EQ(editor->CustomFields->currentRow(), -1);

    editor->PageControl1->setCurrentIndex(2);
    QTest::keyClicks(editor->CustomField, "nothing");
    EXPECT_EQ(page->FindChild("date"), nullptr) << "no name selected: nothing is written";

    editor->CustomFields->setCurrentRow(1);
    // The box still held "nothing" from before. Choosing a name must replace that with the field's
    // own value, here an empty one, or the next key would write the leftover text into date.
    EXPECT_EQ(editor->CustomField->toPlainText(), "");
    EXPECT_EQ(page->FindChild("date"), nullptr) << "showing a value creates nothing";
    QTest::keyClicks(editor->CustomField, "today");
    EXPECT_EQ(page->ChildText("date"), "today");

    editor->CustomFields->setCurrentRow(0);
    EXPECT_EQ(editor->CustomField->toPlainText(), "Ann");
    // The name notes leads to the same child element that the notes box edits, so its value "n"
    // appears here and the added "+" ends up in the page's notes.
    editor->CustomFields->setCurrentRow(2);
    editor->CustomField->moveCursor(QTextCursor::End);
    QTest::keyClicks(editor->CustomField, "+");
    EXPECT_EQ(page->ChildText("notes"), "n+") << "a custom field may be a child the page uses";
    prompts->Confirms = {false};
}

TEST_F(TEditor, AFolderKeepsToItsFirstTab) {
    Start(WriteSite("s.xml", kFields));
    window->SelectNode(window->Tree().FindNode("f"));
    Trigger("Page1");
    TEditorF* editor = window->Editor();
    EXPECT_FALSE(editor->PageMode());
    EXPECT_EQ(editor->editor->toPlainText(), "folder text");
    EXPECT_FALSE(editor->PageControl1->isTabEnabled(1));
    EXPECT_FALSE(editor->PageControl1->isTabEnabled(2));
    QTabBar* tabs = editor->PageControl1->tabBar();
    QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(1).center());
    EXPECT_EQ(editor->PageControl1->currentIndex(), 0);
    // Setting the index from code does not pass through a click on a disabled tab, so the editor
    // has to hold on to tab 0 in this case too.
    editor->PageControl1->setCurrentIndex(2);
    EXPECT_EQ(editor->PageControl1->currentIndex(), 0);
    EXPECT_FALSE(editor->edTitle->isEnabled());
    editor->editor->moveCursor(QTextCursor::End);
    QTest::keyClicks(editor->editor, "!");
    EXPECT_EQ(window->Tree().FindNode("f")->ChildText("description"), "folder text!");
    prompts->Confirms = {false};
}

TEST_F(TEditor, ClosesWhenItsElementGoesAway) {
    Start(WriteSite("s.xml", kFields));
    ShowPage("q");
    Trigger("Page1");
    ASSERT_TRUE(window->Editor()->isVisible());
    // The deleted page is the one being edited, so hiding the window is not enough: the pointer to
    // its element must be cleared as well.
    Popup("DeletePage1");
    EXPECT_FALSE(window->Editor()->isVisible());
    EXPECT_EQ(window->Editor()->Edited(), nullptr);

    ShowPage("p");
    Trigger("Page1");
    ASSERT_TRUE(window->Editor()->isVisible());
    window->SelectNode(window->Tree().FindNode("f"));
    EXPECT_FALSE(window->Editor()->isVisible()) << "a change of selection hides it";

    ShowPage("p");
    Trigger("Page1");
    prompts->Confirms = {false};
    Trigger("Close1");
    EXPECT_FALSE(window->Editor()->isVisible());
    EXPECT_EQ(window->Editor()->Edited(), nullptr);
}

TEST_F(TEditor, TheTemplateDialogSetsTitlesInMenusAndTheSiteAddress) {
    Start(WriteSite("s.xml", "<page id='p' title='Start'><links><link href='p'/></links></page>",
                    "[links]"));
    ShowPage("p");
    TPageSourceF* dialog = window->PageSource();
    // The answer runs inside the Trigger call below, which does not return until the dialog
    // closes. The checks after Trigger therefore see the finished result.
    WhenModal([&] {
        EXPECT_FALSE(dialog->ckmenuTitles->isChecked());
        EXPECT_EQ(dialog->edSiteUrl->text(), "");
        dialog->ckmenuTitles->setChecked(true);
        // An address that is none is refused, and the dialog stays.
        dialog->edSiteUrl->setText("example.org/my site");
        QTest::mouseClick(dialog->cmdOK, Qt::LeftButton, {}, QPoint(10, 10));
        EXPECT_TRUE(dialog->isVisible());
        // The blanks around the address are trimmed before it is checked and stored. The recorded
        // errors hold one entry, so this second try raised none.
        dialog->edSiteUrl->setText(" https://example.org/ ");
        QTest::mouseClick(dialog->cmdOK, Qt::LeftButton, {}, QPoint(10, 10));
    });
    Trigger("DocumentStyle1");
    // Taken once and used after the second dialog too, so OK has to change the attributes of this
    // config element and not put a new one in its place.
    const TmekXMLNode2* config = window->Site().Doc().FindChild("config");
    EXPECT_EQ(config->GetAttribute("menulabels"), "title");
    EXPECT_EQ(config->GetAttribute("url"), "https://example.org/");
    EXPECT_EQ(asked.errors, QStringList{"The site address \"example.org/my site\" cannot be used: "
                                        "it must be an absolute http:// or https:// address "
                                        "without blanks or control characters."});
    ASSERT_TRUE(WaitShown());
    // The link from p to itself is labelled with the title Start and no longer with the id, which
    // shows that the preview was rendered again with the new setting.
    EXPECT_NE(window->Viewer()->Html().find(">Start</a>"), std::string::npos);

    WhenModal([&] {
        EXPECT_TRUE(dialog->ckmenuTitles->isChecked());
        EXPECT_EQ(dialog->edSiteUrl->text(), "https://example.org/");
        dialog->ckmenuTitles->setChecked(false);
        dialog->edSiteUrl->clear();
        QTest::mouseClick(dialog->cmdOK, Qt::LeftButton, {}, QPoint(10, 10));
    });
    Trigger("DocumentStyle1");
    EXPECT_EQ(config->AttributeIndex("menulabels"), -1) << "off: the attribute goes";
    EXPECT_EQ(config->AttributeIndex("url"), -1);
    prompts->Confirms = {false};
}

TEST_F(TEditor, InsertImageCopiesThePictureIntoTheFilesFolder) {
    const QString site = WriteSite("s.xml", "<page id='p'><description>Hi</description></page>");
    Start(site);
    ShowPage("p");
    Trigger("Page1");
    TEditorF* editor = window->Editor();
    // The first click comes before the site has an assets attribute. It must report an error and
    // leave the page alone, as the description later holds a single image.
    editor->cmdInsertImage->click();
    ASSERT_EQ(asked.errors.size(), 1) << "no files folder yet";

    window->Site().Doc().FindChild("config")->SetAttribute("assets", "files");
    QDir().mkpath(File("files"));
    StringToFile(QFile::encodeName(File("photo.png")).toStdString(), "picture");
    editor->editor->moveCursor(QTextCursor::End);
    // The file dialog's answer is queued before the click that opens it. The picture lies outside
    // the files folder, so it has to be copied to be part of the site.
    prompts->OpenFiles = {File("photo.png")};
    editor->cmdInsertImage->click();
    EXPECT_EQ(asked.openDialogs.last(),
              "Insert Image|" + File("files/") + "|Images (*.png *.jpg *.jpeg *.gif *.svg *.webp)");
    EXPECT_EQ(Bytes(File("files/images/photo.png")), "picture");
    const TmekXMLNode2* page = window->Tree().FindFirstPage("p");
    // The path starts with the placeholder [siteroot] and leaves out the files folder's own name.
    // The tag goes in at the cursor, which was moved behind "Hi".
    EXPECT_EQ(page->ChildText("description"),
              "Hi<img src=\"[siteroot]images/photo.png\" alt=\"\">");

    prompts->Confirms = {false};
}

TEST_F(TEditor, TemplateDialog) {
    Start(WriteSite("s.xml", "<page id='p'><links><link href='p'/><link href='p'/></links></page>",
                    "[links]"));
    ShowPage("p");
    TPageSourceF* dialog = window->PageSource();

    // LF line ends come back as CR LF; the fields and the menu style as typed.
    WhenModal([&] {
        EXPECT_EQ(dialog->windowTitle(), "Page source");
        EXPECT_EQ(dialog->editor->text(), "[links]");
        EXPECT_FALSE(dialog->ckmenuVertical->isChecked());
        // Two things happen to this text on OK: its line feeds become CR LF, and the line end
        // after the last tag is trimmed away.
        dialog->SetText("<p>\n[links]\n</p>\n");
        dialog->edCustomFields->setText("a; b ;");
        dialog->ckmenuVertical->setChecked(true);
        QTest::mouseClick(dialog->cmdOK, Qt::LeftButton, {}, QPoint(10, 10));
    });
    Trigger("DocumentStyle1");
    TmekXMLNode2* templ = window->Site().TemplateElement();
    EXPECT_EQ(window->Site().PageTemplate(), "<p>\r\n[links]\r\n</p>");
    EXPECT_EQ(templ->Text(), window->Site().PageTemplate());
    EXPECT_EQ(templ->GetAttribute("customfields"), "a; b ;");
    EXPECT_EQ(templ->GetAttribute("menustyle"), "vertical");
    EXPECT_EQ(window->Site().MenuStyle(), "vertical");
    ASSERT_TRUE(WaitShown());
    // The page links to itself twice because a vertical menu puts a break between links; with a
    // single link the two styles would look the same.
    EXPECT_NE(window->Viewer()->Html().find("p</a><br><a"), std::string::npos)
        << "the preview follows";

    // Cancel keeps everything.
    WhenModal([&] {
        dialog->SetText("dropped");
        dialog->ckmenuVertical->setChecked(false);
        QTest::mouseClick(dialog->cmdCancel, Qt::LeftButton, {}, QPoint(10, 10));
    });
    Trigger("DocumentStyle1");
    EXPECT_EQ(window->Site().PageTemplate(), "<p>\r\n[links]\r\n</p>");
    EXPECT_EQ(window->Site().MenuStyle(), "vertical");

    // Esc is Cancel too, from the editor and from the boxes below it.
    for (const char* box :
         {"editor", "edCustomFields", "edSiteUrl", "edDateFormat", "edLang", "edPageSize"}) {
        // Names the box in a failure message, since the checks are the same for the six rounds.
        SCOPED_TRACE(box);
        WhenModal([&] {
            dialog->SetText("dropped");
            dialog->edCustomFields->setText("dropped");
            dialog->edPageSize->setText("7");
            dialog->ckmenuVertical->setChecked(false);
            QWidget* target = dialog->findChild<QWidget*>(box);
            target->setFocus();
            QTest::keyClick(target, Qt::Key_Escape);
            // The dialog is run modally, so if Escape did not close it, Trigger would wait
            // forever. Rejecting it here turns a hang into a plain failure.
            if (dialog->isVisible()) {
                ADD_FAILURE() << "Esc left the dialog open";
                dialog->reject();
            }
        });
        Trigger("DocumentStyle1");
        EXPECT_EQ(window->Site().PageTemplate(), "<p>\r\n[links]\r\n</p>");
        EXPECT_EQ(templ->GetAttribute("customfields"), "a; b ;");
        EXPECT_EQ(window->Site().MenuStyle(), "vertical");
        EXPECT_EQ(window->Site().Doc().FindChild("config")->AttributeIndex("pagesize"), -1);
    }

    // An empty editor gives the default template; "Vertical" is not vertical.
    templ->SetAttribute("menustyle", "Vertical");
    WhenModal([&] {
        EXPECT_FALSE(dialog->ckmenuVertical->isChecked());
        dialog->SetText("");
        QTest::mouseClick(dialog->cmdOK, Qt::LeftButton, {}, QPoint(10, 10));
    });
    Trigger("DocumentStyle1");
    EXPECT_EQ(
        window->Site().PageTemplate(),
        Trim(FileToString(QFile::encodeName(AppDir() + "templates/page.html").toStdString())));
    EXPECT_EQ(templ->GetAttribute("menustyle"), "horizontal");

    // A custom field name that cannot be an element name is refused.
    WhenModal([&] {
        // One bad name refuses the whole entry, good included. When a site is read, such a name is
        // just skipped in the editor's list, as the custom field test shows.
        dialog->edCustomFields->setText("good;two words");
        QTest::mouseClick(dialog->cmdOK, Qt::LeftButton, {}, QPoint(10, 10));
        EXPECT_TRUE(dialog->isVisible()) << "still open";
        QTest::mouseClick(dialog->cmdCancel, Qt::LeftButton, {}, QPoint(10, 10));
    });
    Trigger("DocumentStyle1");
    ASSERT_EQ(asked.errors.size(), 1);
    EXPECT_TRUE(asked.errors[0].contains("two words"));
    EXPECT_EQ(templ->GetAttribute("customfields"), "a; b ;");
    prompts->Confirms = {false};
}

TEST_F(TEditor, ViewSourceChangesNothing) {
    Start(WriteSite("s.xml", "<page id='p'><description>hello</description></page>"));
    ShowPage("p");
    const std::string before = window->Site().Doc().GetXmlText();
    const std::string shown = window->Viewer()->Html();
    WhenModal([&] {
        TPageSourceF* dialog = window->PageSource();
        // The dialog that edits the template serves here to show the page's generated HTML.
        // Closing it with OK after an edit must therefore not store the text as a template.
        EXPECT_EQ(dialog->editor->text().toStdString(), shown);
        dialog->SetText("edited");
        QTest::mouseClick(dialog->cmdOK, Qt::LeftButton, {}, QPoint(10, 10));
    });
    window->ViewSource1Click();
    EXPECT_EQ(window->Site().Doc().GetXmlText(), before);
    EXPECT_EQ(window->Viewer()->Html(), shown);
    prompts->Confirms = {false};
}

}  // namespace
