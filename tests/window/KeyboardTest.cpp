// The window from the keyboard, and what it shows of the site as it opens,
// with keys sent as a user types them.

#include <QAction>
#include <QApplication>
#include <QFont>
#include <QIcon>
#include <QImage>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>

#include "EditorU.h"
#include "FindPanel.h"
#include "HelpU.h"
#include "Icons.h"
#include "PreviewView.h"
#include "SiteFormat.h"
#include "SiteTreeModel.h"
#include "SiteTreeView.h"
#include "TreeFilter.h"
#include "WindowFixture.h"

namespace {

// Keys go to whichever widget has the focus, not straight to a command, so these tests also show
// that a shortcut reaches its command from that widget. Many tests end by putting false in
// prompts->Confirms: it answers the question about unsaved changes when the fixture closes the
// window.
class TKeys : public TWindowTest {
protected:
    // Starts on a site and gives the tree the keyboard.
    void StartInTree(const QString& file) {
        Start(file);
        window->activateWindow();
        // A widget gets the focus only in an active window, and Key sends to the focus widget, so
        // the wait must come before any key. ASSERT_TRUE needs a function that returns void, which
        // is why this helper returns nothing.
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
        window->TreeView()->setFocus();
    }
    // The focus widget is looked up at each call, so a test that moves the focus changes where the
    // next key goes.
    void Key(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QTest::keyClick(QApplication::focusWidget(), static_cast<Qt::Key>(key), modifiers);
    }
    // Finds the action by its object name, so the strings in these tests must match those names
    // exactly; findChild gives null for a name it does not find.
    QAction* Action(const char* name) { return window->findChild<QAction*>(name); }
    // Asks the model for the font and not the view for its pixels. A node without a font of its
    // own reads as a default QFont.
    bool Bold(const char* id) {
        const QModelIndex index = window->Model().IndexOf(window->Tree().FindFirstPage(id));
        return window->Model().data(index, Qt::FontRole).value<QFont>().bold();
    }
};

// The tests count on this shape: the root folder holds a, f and b in rows 0, 1 and 2, home lies
// two folders deep, and no homepage is set. Another node in the root would change the row numbers
// and child counts expected below.
const std::string kSite =
    "<page id='a' title='A'/><folder id='f'><folder id='g'><page id='home'>"
    "<description>Home text</description></page></folder></folder><page id='b'/>";

TEST_F(TKeys, OpeningASiteShowsItsHomePageWithTheFoldersAboveItOpen) {
    const QString file = WriteSite("s.xml", kSite);
    // The homepage attribute has to be in the file before Start reads it. The replacement depends
    // on the exact text of the root folder's tag in the written file.
    StringToFile(QFile::encodeName(file).toStdString(),
                 ReplaceAll(FileToString(QFile::encodeName(file).toStdString()),
                            "<folder id='site'>", "<folder id='site' homepage='home'>"));
    Start(file);
    const TSiteTree& tree = window->Tree();
    EXPECT_EQ(window->SelectedNode(), tree.FindFirstPage("home"));
    // g is the folder that holds home, itself inside f, so opening just the top folder would not
    // be enough.
    EXPECT_TRUE(window->TreeView()->isExpanded(window->Model().IndexOf(tree.FindNode("g"))));
    // The viewer's text is read after this wait, since showing a page need not be finished when
    // Start returns.
    ASSERT_TRUE(WaitShown());
    EXPECT_EQ(window->Viewer()->Html(), "Home text");
    EXPECT_TRUE(Bold("home"));
    EXPECT_FALSE(Bold("a"));

    // Without a home page: the first page.
    window->LoadSite(WriteSite("t.xml", "<folder id='x'/><page id='first'/><page id='second'/>"));
    // The folder x stands before it in the file, so this tells the first page from the first node.
    EXPECT_EQ(window->SelectedNode(), window->Tree().FindFirstPage("first"));
    prompts->Confirms = {false};
}

TEST_F(TKeys, TheHomePageIsBoldAndCheckedAndFollowsTheCommand) {
    StartInTree(WriteSite("s.xml", kSite));
    window->SelectNode(window->Tree().FindFirstPage("b"));
    // The menu is popped up before each look at the check mark, so what is tested is the state a
    // user sees on opening it.
    window->treepopPopup();
    EXPECT_FALSE(Action("Homepage1")->isChecked());
    Trigger("Homepage1");
    EXPECT_TRUE(Bold("b"));
    window->treepopPopup();
    EXPECT_TRUE(Action("Homepage1")->isChecked());
    window->SelectNode(window->Tree().FindFirstPage("a"));
    Trigger("Homepage1");
    // Moving the home page from b to a must change two rows: a turns bold and b loses its bold
    // font.
    EXPECT_TRUE(Bold("a"));
    EXPECT_FALSE(Bold("b")) << "the old home page is drawn plain again";
    prompts->Confirms = {false};
}

TEST_F(TKeys, NodeCommandsFromTheKeyboardInTheTreeOnly) {
    StartInTree(WriteSite("s.xml", kSite));
    TSiteTree& tree = window->Tree();
    window->SelectNode(tree.FindNode("f"));

    // Inputs holds the answers for the coming input boxes, taken in order. It must be filled
    // before the key is sent, because the box is asked and answered while Key runs.
    prompts->Inputs = {QString("new")};
    Key(Qt::Key_Insert);
    ASSERT_NE(tree.FindFirstPage("new"), nullptr);
    // The new page becomes current, so the keys that follow act on it without another SelectNode.
    EXPECT_EQ(window->SelectedNode(), tree.FindFirstPage("new"));

    // On a page Add Folder is off: Shift+Insert asks nothing.
    Key(Qt::Key_Insert, Qt::ShiftModifier);
    // The one box counted is that of the plain Insert above.
    EXPECT_EQ(asked.inputs.size(), 1);

    prompts->Inputs = {QString("renamed")};
    Key(Qt::Key_R, Qt::ControlModifier);
    // A box is recorded as title, label and starting text with bars between them, so this also
    // shows that the old name is offered for editing.
    EXPECT_EQ(asked.inputs.last(), "Node|Change nodename:|new");
    ASSERT_NE(tree.FindFirstPage("renamed"), nullptr);

    Key(Qt::Key_Delete);
    EXPECT_EQ(tree.FindFirstPage("renamed"), nullptr);
    // With its page gone, the selection falls back to the folder that held it.
    EXPECT_EQ(window->SelectedNode(), tree.FindNode("f"));

    window->SelectNode(tree.FindNode("g"));
    prompts->Inputs = {QString("sub")};
    Key(Qt::Key_Insert, Qt::ShiftModifier);
    EXPECT_TRUE(TSiteTree::IsFolder(tree.FindNode("sub")));

    // Delete typed elsewhere is no node command.
    window->SelectNode(tree.FindFirstPage("b"));
    // b stays selected in the tree while the focus moves to the viewer, so a Delete that worked
    // across the whole window would remove b.
    window->Viewer()->setFocus();
    Key(Qt::Key_Delete);
    EXPECT_NE(tree.FindFirstPage("b"), nullptr);
    EXPECT_EQ(asked.errors, QStringList{});
    prompts->Confirms = {false};
}

TEST_F(TKeys, MenuKeyShiftF10AndEnter) {
    StartInTree(WriteSite("s.xml", kSite));
    TSiteTree& tree = window->Tree();
    window->SelectNode(tree.FindFirstPage("b"));
    // The same checks run for both ways of asking for the menu from the keyboard.
    for (const auto& [key, modifiers] :
         {std::pair{Qt::Key_Menu, Qt::NoModifier}, std::pair{Qt::Key_F10, Qt::ShiftModifier}}) {
        Key(key, modifiers);
        QMenu* popup = window->TreePopup();
        ASSERT_TRUE(popup->isVisible());
        EXPECT_TRUE(Action("AddPage1")->isEnabled()) << "enabled as on the page";
        EXPECT_FALSE(Action("AddFolder1")->isEnabled());
        EXPECT_TRUE(Action("DeletePage1")->isEnabled());
        // visualRect is in the viewport's coordinates and a popup's position is in the screen's,
        // hence the mapping below before the two are compared.
        const QRect node = window->TreeView()->visualRect(
            window->Model().IndexOf(tree.FindFirstPage("b")));
        // The distance is the sideways and downward offsets added together: 20 across and 30 down
        // make 50 and pass, 40 and 30 make 70 and fail. The menu may thus sit a little off the
        // node's corner.
        EXPECT_LT((popup->pos() - window->TreeView()->viewport()->mapToGlobal(node.bottomLeft()))
                      .manhattanLength(),
                  60)
            << "at the current node";
        // Closed so that the second pass proves Shift+F10 opened the menu, and so that later keys
        // go to the tree again.
        popup->close();
    }

    // Enter on a page opens the page editor; Esc closes it.
    Key(Qt::Key_Return);
    TEditorF* editor = window->Editor();
    ASSERT_TRUE(editor->isVisible());
    EXPECT_EQ(editor->Edited(), tree.FindFirstPage("b"));
    EXPECT_EQ(editor->windowTitle(), "Page Editor - b");
    // The key goes to the text box inside the form, where a user's focus would be, and must still
    // close the whole editor.
    QTest::keyClick(editor->editor, Qt::Key_Escape);
    EXPECT_FALSE(editor->isVisible());

    // Enter on a folder opens or closes it.
    window->SelectNode(tree.FindNode("f"));
    const QModelIndex f = window->Model().IndexOf(tree.FindNode("f"));
    // The state is noted first, so the check holds whether f starts open or closed.
    const bool open = window->TreeView()->isExpanded(f);
    Key(Qt::Key_Return);
    EXPECT_NE(window->TreeView()->isExpanded(f), open);
    EXPECT_FALSE(editor->isVisible());

    Trigger("Contents1");
    ASSERT_TRUE(window->Help()->isVisible());
    QTest::keyClick(window->Help(), Qt::Key_Escape);
    EXPECT_FALSE(window->Help()->isVisible());
    prompts->Confirms = {false};
}

TEST_F(TKeys, ExitAsksTheSaveQuestion) {
    StartInTree(WriteSite("s.xml", kSite));
    ChangeSite();
    // The save question takes its answers from SaveAnswers, apart from the yes or no answers in
    // Confirms.
    prompts->SaveAnswers = {TSaveAnswer::Cancel};
    Key(Qt::Key_Q, Qt::ControlModifier);
    EXPECT_TRUE(window->isVisible()) << "Cancel keeps the window";
    prompts->SaveAnswers = {TSaveAnswer::No};
    Trigger("Exit1");
    EXPECT_FALSE(window->isVisible());
    // Both tries asked, the one by Ctrl+Q and the one by the menu command; the save question is
    // recorded among the confirms.
    EXPECT_EQ(asked.confirms.size(), 2);
}

TEST_F(TKeys, CommandsThatNeedASiteAreOffWithoutOne) {
    Start();
    // Kept apart from the node commands because a loaded site turns all of these on, while Add
    // Folder stays off as long as a page is selected.
    const char* siteCommands[] = {"Save1",      "SaveAs1",      "Close1",        "Page1",
                                  "DocumentStyle1", "ExpandAll1", "CollapseAll1", "Generate1",
                                  "OpenOutputFolder1", "OutputFolder1", "SiteFilesFolder1",
                                  "FindInSite1", "FilterPages1"};
    const char* nodeCommands[] = {"AddPage1", "AddFolder1", "RenamePage1", "DeletePage1",
                                  "Homepage1"};
    for (const char* name : siteCommands) EXPECT_FALSE(Action(name)->isEnabled()) << name;
    for (const char* name : nodeCommands) EXPECT_FALSE(Action(name)->isEnabled()) << name;
    for (const char* name : {"New1", "Open1", "Exit1", "Contents1", "About1"}) {
        EXPECT_TRUE(Action(name)->isEnabled()) << name;
    }
    // The filter box and the find panel (with its Replace All) too.
    EXPECT_FALSE(window->Filter()->isEnabled());
    EXPECT_FALSE(window->FindPanel()->isEnabled());

    window->LoadSite(WriteSite("s.xml", kSite));  // its first page is selected
    for (const char* name : siteCommands) EXPECT_TRUE(Action(name)->isEnabled()) << name;
    EXPECT_TRUE(window->Filter()->isEnabled());
    EXPECT_TRUE(window->FindPanel()->isEnabled());
    EXPECT_TRUE(Action("AddPage1")->isEnabled()) << "a page takes a new page after it";
    EXPECT_FALSE(Action("AddFolder1")->isEnabled());
    EXPECT_TRUE(Action("DeletePage1")->isEnabled());
    EXPECT_TRUE(Action("Homepage1")->isEnabled());

    // The site is unchanged since it was loaded, so no answer to a save question is prepared. The
    // checks after it take a few commands from the two lists, not all of them.
    Trigger("Close1");
    EXPECT_FALSE(Action("Save1")->isEnabled());
    EXPECT_FALSE(Action("DeletePage1")->isEnabled());
    EXPECT_FALSE(Action("FindInSite1")->isEnabled());
    EXPECT_FALSE(window->Filter()->isEnabled());
    EXPECT_FALSE(window->FindPanel()->isEnabled());
}

TEST_F(TKeys, ExpandAllAndCollapseAllShowTheFoldersOpenAndClosed) {
    Start(WriteSite("s.xml", "<page id='a'/><folder id='f'><folder id='g'/></folder>"));
    const TSiteTreeModel& model = window->Model();
    // Draws the icon the model gives for a node at 16 pixels. The images are compared because
    // QIcon has no equality operator.
    auto image = [&](const char* id) {
        return model.data(model.IndexOf(window->Tree().FindNode(id)), Qt::DecorationRole)
            .value<QIcon>()
            .pixmap(16)
            .toImage();
    };
    const QImage open = QuillIcon(5).pixmap(16).toImage();
    const QImage closed = QuillIcon(1).pixmap(16).toImage();
    Trigger("ExpandAll1");
    EXPECT_TRUE(window->TreeView()->isExpanded(model.IndexOf(window->Tree().FindNode("g"))));
    EXPECT_EQ(image("f"), open);
    // g has no children, yet it too must show the open folder.
    EXPECT_EQ(image("g"), open);
    Trigger("CollapseAll1");
    EXPECT_EQ(image("f"), closed);
    // The root folder closes as well, not just the folders inside it.
    EXPECT_EQ(image("site"), closed);
    prompts->Confirms = {false};
}

TEST_F(TKeys, AddingRefusesNamesThatRenameOrGenerationWouldRefuse) {
    StartInTree(WriteSite("s.xml", kSite));
    TSiteTree& tree = window->Tree();
    window->SelectNode(tree.Root());
    // One command uses up all four answers: b is taken, a/b has a slash and 300 bytes is over the
    // limit of 250, so the box returns three times until fresh is accepted.
    prompts->Inputs = {QString("b"), QString("a/b"), QString(300, 'x'), QString("fresh")};
    Trigger("AddPage1");
    EXPECT_EQ(asked.errors,
              (QStringList{"A page named b allready exists.",
                           "The page id \"a/b\" cannot be used as a file name.",
                           "The page id \"" + QString(300, 'x') +
                               "\" is too long for a file name (at most 250 bytes)."}));
    // The box came back each time with what was typed.
    EXPECT_EQ(asked.inputs, (QStringList{"Nodes|Enter page name:|", "Nodes|Enter page name:|b",
                                         "Nodes|Enter page name:|a/b",
                                         "Nodes|Enter page name:|" + QString(300, 'x')}));
    EXPECT_NE(tree.FindFirstPage("fresh"), nullptr);
    // The three nodes of kSite and fresh make four; a refused name must leave no node behind.
    EXPECT_EQ(tree.Root()->Children().Count(), 4) << "one page added, nothing else";

    // The page just added is current and Add Folder is off on a page, so the root is selected
    // again.
    window->SelectNode(tree.Root());
    // An input of std::nullopt stands for Cancel in the box, which ends the asking after the
    // refusal of "..".
    prompts->Inputs = {QString(".."), std::nullopt};
    Trigger("AddFolder1");
    EXPECT_EQ(asked.errors.last(), "The folder id \"..\" cannot be used as a folder name.");
    EXPECT_EQ(tree.Root()->Children().Count(), 4) << "cancelled: nothing added";
    prompts->Confirms = {false};
}

TEST_F(TKeys, RenamingRefusesWhatAddingRefusesAndKeepsTheBox) {
    StartInTree(WriteSite("s.xml", kSite));
    TSiteTree& tree = window->Tree();
    TSiteTree::Node* a = tree.FindFirstPage("a");
    window->SelectNode(a);
    // Five names are refused before fresh is accepted. The fourth belongs to a page and the fifth
    // to a folder: pages and folders share one set of names.
    prompts->Inputs = {QString("a/b"), QString("x/y"), QString(300, 'x'), QString("b"),
                       QString("f"), QString("fresh")};
    Key(Qt::Key_R, Qt::ControlModifier);
    EXPECT_EQ(asked.errors,
              (QStringList{"The page id \"a/b\" cannot be used as a file name.",
                           "The page id \"x/y\" cannot be used as a file name.",
                           "The page id \"" + QString(300, 'x') +
                               "\" is too long for a file name (at most 250 bytes).",
                           "A page named b allready exists.", "A page named f allready exists."}));
    // The box came back each time with what was typed.
    EXPECT_EQ(asked.inputs,
              (QStringList{"Node|Change nodename:|a", "Node|Change nodename:|a/b",
                           "Node|Change nodename:|x/y", "Node|Change nodename:|" + QString(300, 'x'),
                           "Node|Change nodename:|b", "Node|Change nodename:|f"}));
    // The pointer was taken before the renaming, so this also shows that the node itself is kept
    // and just its id changes.
    EXPECT_EQ(a->GetId(), "fresh");

    // A folder is refused a name a folder cannot have; its own name, or
    // nothing, changes nothing.
    TSiteTree::Node* f = tree.FindNode("f");
    window->SelectNode(f);
    prompts->Inputs = {QString(".."), QString("f")};
    Key(Qt::Key_R, Qt::ControlModifier);
    // The five refusals above and the one for ".." make six. Answering with f adds none, so a
    // node's own name does not count as taken.
    ASSERT_EQ(asked.errors.size(), 6);
    EXPECT_EQ(asked.errors[5], "The folder id \"..\" cannot be used as a folder name.");
    EXPECT_EQ(f->GetId(), "f");
    prompts->Inputs = {std::nullopt};
    Key(Qt::Key_R, Qt::ControlModifier);
    EXPECT_EQ(f->GetId(), "f");
    prompts->Confirms = {false};
}

TEST_F(TKeys, InsertAddsAfterTheSelectedPageAndGoesOnFromThere) {
    StartInTree(WriteSite("s.xml", kSite));
    TSiteTree& tree = window->Tree();
    TSiteTree::Node* home = tree.FindFirstPage("home");
    window->SelectNode(home);
    prompts->Inputs = {QString("one")};
    Key(Qt::Key_Insert);
    prompts->Inputs = {QString("two")};
    // Nothing is selected in between: two lands after one because one became current when it was
    // added.
    Key(Qt::Key_Insert);
    EXPECT_EQ(asked.inputs, (QStringList{"Nodes|Enter page name:|", "Nodes|Enter page name:|"}));
    TSiteTree::Node* two = tree.FindFirstPage("two");
    ASSERT_NE(two, nullptr);
    EXPECT_EQ(window->SelectedNode(), two) << "the new page is current";
    TSiteTree::Node* g = tree.FindNode("g");
    EXPECT_EQ(tree.ParentNode(two), g);
    std::string order;
    // Each id is followed by a space, so the expected text ends with one too.
    for (int row = 0; row < tree.ChildCount(g); ++row) order += tree.ChildAt(g, row)->GetId() + " ";
    EXPECT_EQ(order, "home one two ");
    // The order above was read from the site tree; this asks the model the view draws from, which
    // has to be told of new rows.
    EXPECT_EQ(window->Model().rowCount(window->Model().IndexOf(g)), 3) << "the tree shows them";
    window->SelectNode(tree.FindFirstPage("a"));
    prompts->Inputs = {QString("three")};
    Key(Qt::Key_Insert);
    // a is in row 0, so three takes row 1 and pushes f to row 2 and b to row 3.
    EXPECT_EQ(tree.Row(tree.FindFirstPage("three")), 1) << "after a, in the root folder";

    // The filter hides the other names: the page added is still shown,
    // selected, until the filter's text changes.
    auto* filter = window->findChild<QLineEdit*>("TreeFilter");
    filter->setText("home");
    auto hidden = [&](const char* id) {
        const QModelIndex index = window->Model().IndexOf(tree.FindNode(id));
        return window->TreeView()->isRowHidden(index.row(), index.parent());
    };
    EXPECT_TRUE(hidden("two"));
    window->SelectNode(home);
    // Insert is a node command in the tree alone, so the tree must have the focus before the key.
    window->TreeView()->setFocus();
    prompts->Inputs = {QString("zebra")};
    Key(Qt::Key_Insert);
    QTest::qWait(50);  // the filter applies itself again after the change
    EXPECT_FALSE(hidden("zebra"));
    EXPECT_EQ(window->SelectedNode(), tree.FindFirstPage("zebra"));
    EXPECT_TRUE(hidden("two")) << "the filter still applies to the others";
    // Directly after home in row 0, ahead of the pages one and two that the filter hides.
    EXPECT_EQ(tree.Row(tree.FindFirstPage("zebra")), 1);
    // The new text still matches home but not zebra, and changing it ends the exception made for
    // the added page.
    filter->setText("hom");
    EXPECT_TRUE(hidden("zebra"));
    prompts->Confirms = {false};
}

TEST_F(TKeys, AnOrganiseMoveShowsThePageWithItsNewLinks) {
    Start(WriteSite("s.xml",
                    "<page id='a' links='b'><links><link href='b'/></links></page>"
                    "<page id='b'/><folder id='f'/>",
                    "[links]"));
    TSiteTree& tree = window->Tree();
    ShowPage("a");
    EXPECT_TRUE(QString::fromStdString(window->Viewer()->Html()).contains("href=\"b.html\""));
    // The mode decides what a drop does, so it is set before the drop. The handler is then called
    // directly, without a simulated mouse drag.
    window->SetMode(TDropMode::Organise);
    window->treeDragDrop(tree.FindFirstPage("a"), tree.FindNode("f"));
    ASSERT_TRUE(WaitShown());
    // Page a now lies in f while b stayed in the root folder, so the link has to climb one folder:
    // b.html becomes ../b.html.
    EXPECT_TRUE(QString::fromStdString(window->Viewer()->Html()).contains("href=\"../b.html\""))
        << window->Viewer()->Html();
    prompts->Confirms = {false};
}

TEST_F(TKeys, FormRowsAndCustomFieldBoxesShowWhatIsTrue) {
    Start(WriteSite("s.xml",
                    "<page id='p'><author>Ann</author><form><fields><field name='A'/>"
                    "<field name='B'/></fields></form></page>",
                    "[content]"));
    // Set before the page editor opens, so that author is in its list of custom fields.
    window->Site().TemplateElement()->SetAttribute("customfields", "author");
    ShowPage("p");
    Trigger("Page1");
    TEditorF* editor = window->Editor();
    QTreeWidget* rows = editor->fieldview;

    prompts->Inputs = {QString("C")};
    QTest::mouseClick(editor->ToolButton2, Qt::LeftButton);
    ASSERT_EQ(rows->topLevelItemCount(), 3);
    // The new field is added at the end and made current, so the next click would act on it, not
    // on the row chosen before.
    EXPECT_EQ(rows->currentItem(), rows->topLevelItem(2));
    EXPECT_EQ(rows->currentItem()->text(0), "C");

    rows->setCurrentItem(rows->topLevelItem(0));
    QTest::mouseClick(editor->ToolButton3, Qt::LeftButton);
    // No row is current after a removal, so a second click has nothing to remove and the count
    // stays at 3 - 1 = 2.
    EXPECT_EQ(rows->currentItem(), nullptr);
    QTest::mouseClick(editor->ToolButton3, Qt::LeftButton);  // removes nothing more
    EXPECT_EQ(rows->topLevelItemCount(), 2);

    editor->CustomFields->setCurrentRow(0);
    EXPECT_EQ(editor->CustomField->toPlainText(), "Ann");
    EXPECT_TRUE(editor->CustomField->isEnabled());
    editor->Close();
    Trigger("Page1");
    // Opened again with no custom field chosen, the box must not keep Ann from the last time, nor
    // take text that would belong to no field.
    EXPECT_EQ(editor->CustomField->toPlainText(), "");
    EXPECT_FALSE(editor->CustomField->isEnabled());
    prompts->Confirms = {false};
}

}  // namespace
