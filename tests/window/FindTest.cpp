// Find in Site, Replace All and the tree's filter in the real window, driven
// by keys and clicks as a user gives them.

#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <functional>

#include "EditorU.h"
#include "FindPanel.h"
#include "RecoveryKeeper.h"
#include "SiteFormat.h"
#include "SiteTreeModel.h"
#include "SiteTreeView.h"
#include "TreeFilter.h"
#include "WindowFixture.h"
#include "mekEdit.h"
#include "mekStrings.h"

namespace {

// A Latin-1 site with "cake" in every place a page has, after accented
// letters and line ends, so that bytes and the editor's characters differ.
const std::string kCakes =
    "<page id='cake' title='Cake d\xE9j\xE0 vu'><description>Cr\xE8me\r\nbr\xFBl\xE9"
    "e and cake</description><notes>no cake here? cake!</notes>"
    "<author>\xC9mile the cake maker</author></page>"
    "<folder id='shop'><page id='bread' title='Bread'><description>sweet "
    "CAKES</description></page></folder>";

class TFind : public TWindowTest {
protected:
    // Opens a site whose root folder holds folderXml, with the custom
    // field "author", and makes the window the active one (keys reach
    // shortcuts only there).
    void Open(const std::string& folderXml) {
        const QString path =
            WriteSite("find.xml", folderXml, "[content]", " customfields='author'");
        Start(path);
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
        panel = window->FindPanel();
    }

    // Ctrl+F, then the needle typed into the search box; waits for the
    // search to end.
    void Find(const QString& needle) {
        QTest::keyClick(window.get(), Qt::Key_F, Qt::ControlModifier);
        ASSERT_TRUE(panel->isVisible());
        ASSERT_TRUE(panel->SearchBox->hasFocus());
        QTest::keyClicks(panel->SearchBox, needle);
        WaitDone();
    }
    // The same for characters no key of the test's keyboard gives: put in
    // as an input method puts them.
    void FindCharacters(const QString& needle) {
        QTest::keyClick(window.get(), Qt::Key_F, Qt::ControlModifier);
        ASSERT_TRUE(panel->SearchBox->hasFocus());
        panel->SearchBox->insert(needle);
        WaitDone();
    }
    void WaitDone() {
        ASSERT_TRUE(QTest::qWaitFor([&] { return !panel->Searching(); }, 10000));
        QTest::qWait(20);  // the list lays its rows out, as before the user's next key
    }
    QStringList Rows() const {
        QStringList rows;
        const QAbstractItemModel* model = panel->Results->model();
        for (int row = 0; row < model->rowCount(); ++row)
            rows << model->index(row, 0).data().toString();
        return rows;
    }
    void Click(QWidget* widget) { QTest::mouseClick(widget, Qt::LeftButton, {}, QPoint(5, 5)); }

    TFindPanel* panel = nullptr;
};

TEST_F(TFind, ResultsAsTypedWithOptions) {
    Open(kCakes);
    Find("cake");
    EXPECT_EQ(Rows(),
              (QStringList{"cake: id: cake", "cake: title: Cake d\u00e9j\u00e0 vu",
                           "cake: text: br\u00fbl\u00e9e and cake",
                           "cake: notes: no cake here? cake!", "cake: notes: no cake here? cake!",
                           "cake: author: \u00c9mile the cake maker", "bread: text: sweet CAKES"}));
    EXPECT_EQ(panel->Status->text(), "7 matches");

    Click(panel->MatchCase);
    WaitDone();
    EXPECT_EQ(Rows().size(), 5) << "not Cake, not CAKES";
    Click(panel->WholeWords);
    WaitDone();
    Click(panel->Ids);
    WaitDone();
    Click(panel->Notes);
    WaitDone();
    EXPECT_EQ(Rows(), (QStringList{"cake: text: br\u00fbl\u00e9e and cake",
                                   "cake: author: \u00c9mile the cake maker"}));
    QTest::keyClicks(panel->SearchBox, "s");
    WaitDone();
    EXPECT_TRUE(Rows().isEmpty());
    EXPECT_EQ(panel->Status->text(), "No matches");
    QTest::keyClick(panel->SearchBox, Qt::Key_Backspace);
    WaitDone();
    EXPECT_EQ(Rows().size(), 2);

    QTest::keyClick(panel->Results, Qt::Key_Escape);
    EXPECT_FALSE(panel->isVisible()) << "Esc closes the panel";
    QTest::keyClick(window.get(), Qt::Key_F, Qt::ControlModifier);
    EXPECT_TRUE(panel->isVisible());
    EXPECT_EQ(panel->SearchBox->selectedText(), "cake") << "ready for a new word";
    WaitDone();
    EXPECT_EQ(Rows().size(), 2);
}

TEST_F(TFind, ActivatingAMatchSelectsItInTheEditor) {
    Open(kCakes);
    Find("CAKE");
    TEditorF* editor = window->Editor();
    // Enter goes from the search box to the first result; Down and Enter
    // open each match.
    QTest::keyClick(panel->SearchBox, Qt::Key_Return);
    ASSERT_TRUE(panel->Results->hasFocus());
    struct Expected {
        const char* page;
        QWidget* box;
        QString selected;
    };
    const Expected expected[] = {
        {"cake", nullptr, ""},  // the id: the page is selected
        {"cake", editor->edTitle, "Cake"},
        {"cake", editor->editor, "cake"},
        {"cake", editor->memNotes, "cake"},
        {"cake", editor->memNotes, "cake"},
        {"cake", editor->CustomField, "cake"},
        {"bread", editor->editor, "CAKE"},
    };
    for (int row = 0; row < 7; ++row) {
        SCOPED_TRACE(row);
        if (row > 0) QTest::keyClick(panel->Results, Qt::Key_Down);
        QTest::keyClick(panel->Results, Qt::Key_Return);
        const Expected& e = expected[row];
        EXPECT_EQ(window->SelectedNode(), window->Tree().FindFirstPage(e.page));
        ASSERT_TRUE(editor->isVisible());
        EXPECT_EQ(editor->Edited(), window->SelectedNode());
        if (!e.box) continue;
        EXPECT_EQ(editor->focusWidget(), e.box);
        if (auto* line = qobject_cast<QLineEdit*>(e.box)) {
            EXPECT_EQ(line->selectedText(), e.selected);
        } else {
            const QTextCursor cursor = static_cast<QPlainTextEdit*>(e.box)->textCursor();
            EXPECT_EQ(cursor.selectedText(), e.selected);
            const int starts[] = {0, 0, 17, 3, 14, 10, 6};  // after è and a line end in row 2
            EXPECT_EQ(cursor.selectionStart(), starts[row]);
        }
        EXPECT_EQ(editor->PageControl1->currentIndex(), e.box == editor->CustomField ? 2 : 0);
        if (e.box == editor->CustomField) {
            ASSERT_NE(editor->CustomFields->currentItem(), nullptr);
            EXPECT_EQ(editor->CustomFields->currentItem()->text(), "author");
        }
    }
}

TEST_F(TFind, ReplaceAllIsOneStepAndTheListFollows) {
    Open(kCakes);
    const std::string before = window->Site().Doc().GetXmlText();
    Find("cake");
    QTest::keyClicks(panel->ReplaceBox, "pie");
    Click(panel->ReplaceAllButton);
    EXPECT_EQ(panel->Replaced->text(), "Replaced 6 matches in 2 pages.");
    TSiteTree::Node* cake = window->Tree().FindFirstPage("cake");
    ASSERT_NE(cake, nullptr) << "ids are never replaced";
    EXPECT_EQ(cake->GetAttribute(site::kTitleAttr), "pie d\xE9j\xE0 vu");
    EXPECT_EQ(cake->ChildText(site::kNotes), "no pie here? pie!");
    EXPECT_EQ(cake->ChildText("author"), "\xC9mile the pie maker");
    EXPECT_EQ(window->Tree().FindFirstPage("bread")->ChildText(site::kDescription), "sweet pieS");
    WaitDone();
    EXPECT_EQ(Rows(), (QStringList{"cake: id: cake"})) << "searched again";
    EXPECT_EQ(window->windowTitle(), "find.xml* - Quillmark");

    QTest::keyClick(window.get(), Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(window->Site().Doc().GetXmlText(), before) << "one step takes it all back";
    EXPECT_FALSE(window->Site().Modified());
    WaitDone();
    EXPECT_EQ(Rows().size(), 7);

    // A page changed in the editor is searched again.
    for (int row = 0; row < 7; ++row) QTest::keyClick(panel->Results, Qt::Key_Down);
    QTest::keyClick(panel->Results, Qt::Key_Return);
    ASSERT_EQ(window->SelectedNode(), window->Tree().FindFirstPage("bread"));
    QTest::keyClick(window->Editor()->editor, Qt::Key_End);
    QTest::keyClicks(window->Editor()->editor, " cake");
    ASSERT_TRUE(QTest::qWaitFor([&] { return Rows().size() == 8; }, 5000));
    EXPECT_EQ(Rows().last(), "bread: text: sweet CAKES cake");

    // Nothing to replace: no step, and it says so.
    panel->SearchBox->clear();
    QTest::keyClicks(panel->SearchBox, "nowhere");
    const std::string unchanged = window->Site().Doc().GetXmlText();
    Click(panel->ReplaceAllButton);
    EXPECT_EQ(panel->Replaced->text(), "Replaced 0 matches in 0 pages.");
    EXPECT_EQ(window->Site().Doc().GetXmlText(), unchanged);
    EXPECT_EQ(window->findChild<QAction*>("Undo1")->text(), "&Undo Text of bread");

    prompts->SaveAnswers = {TSaveAnswer::No};
    window->Close1Click();
    EXPECT_EQ(panel->ResultCount(), 0) << "a closed site leaves no results behind";
}

TEST_F(TFind, SummariesAndTagsAreFoundSelectedAndReplaced) {
    // Accented letters before the matches: bytes and characters differ. A
    // folder's summary and tags are read by nothing, so not searched.
    Open(
        "<page id='post' title='Trip' summary='Cr\xE8me and cake' tags='caf\xE9, cake'/>"
        "<folder id='f' summary='cake' tags='cake'/>");
    Find("cake");
    EXPECT_EQ(Rows(),
              (QStringList{"post: summary: Cr\u00e8me and cake", "post: tags: caf\u00e9, cake"}));
    Click(panel->Summaries);
    WaitDone();
    EXPECT_EQ(Rows(), (QStringList{"post: tags: caf\u00e9, cake"}));
    Click(panel->Summaries);
    WaitDone();

    // Each match is selected in its box on the "General" tab.
    TEditorF* editor = window->Editor();
    QTest::keyClick(panel->SearchBox, Qt::Key_Return);
    const std::pair<QLineEdit*, int> expected[] = {{editor->edSummary, 10}, {editor->edTags, 6}};
    for (const auto& [box, start] : expected) {
        SCOPED_TRACE(box->objectName().toStdString());
        if (box == editor->edTags) QTest::keyClick(panel->Results, Qt::Key_Down);
        QTest::keyClick(panel->Results, Qt::Key_Return);
        ASSERT_TRUE(editor->isVisible());
        EXPECT_EQ(editor->PageControl1->currentIndex(), 0);
        EXPECT_EQ(editor->focusWidget(), box);
        EXPECT_EQ(box->selectedText(), "cake");
        EXPECT_EQ(box->selectionStart(), start);
    }

    // Replace All: in both, as one step; the folder keeps its own.
    const std::string before = window->Site().Doc().GetXmlText();
    QTest::keyClicks(panel->ReplaceBox, "pie");
    Click(panel->ReplaceAllButton);
    EXPECT_EQ(panel->Replaced->text(), "Replaced 2 matches in 1 page.");
    const TSiteTree::Node* post = window->Tree().FindFirstPage("post");
    EXPECT_EQ(post->GetAttribute(site::kSummaryAttr), "Cr\xE8me and pie");
    EXPECT_EQ(post->GetAttribute(site::kTagsAttr), "caf\xE9, pie");
    EXPECT_EQ(editor->edSummary->text(), "Cr\u00e8me and pie") << "the editor shows the new texts";
    EXPECT_EQ(window->Tree().FindNode("f")->GetAttribute(site::kTagsAttr), "cake");
    Trigger("Undo1");
    EXPECT_EQ(window->Site().Doc().GetXmlText(), before) << "one step";
    EXPECT_EQ(editor->edTags->text(), "caf\u00e9, cake");
}

TEST_F(TFind, CharactersAreFoundHoweverWritten) {
    // The demo writes its dashes as "&ndash;".
    const QString demo = File("demo.xml");
    QFile::copy(QUILLMARK_SOURCE_DIR "/examples/demo/demo.xml", demo);
    Start(demo);
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    panel = window->FindPanel();
    FindCharacters("\u2013");
    const QStringList rows = Rows();
    ASSERT_EQ(rows.size(), 4);
    EXPECT_TRUE(rows[0].startsWith("index: text: ")) << rows[0].toStdString();
    EXPECT_TRUE(rows[0].contains("sourdough \u2013 it")) << rows[0].toStdString();
    EXPECT_FALSE(rows[0].contains("&ndash;"));

    const std::string before = window->Site().Doc().GetXmlText();
    QTest::keyClicks(panel->ReplaceBox, "-");
    Click(panel->ReplaceAllButton);
    EXPECT_EQ(panel->Replaced->text(), "Replaced 4 matches in 2 pages.");
    const std::string text =
        window->Tree().FindFirstPage("index")->ChildText(site::kDescription);
    EXPECT_NE(text.find("sourdough - it"), std::string::npos);
    EXPECT_EQ(text.find("&ndash;"), std::string::npos);
    QTest::keyClick(window.get(), Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(window->Site().Doc().GetXmlText(), before) << "one step";
}

TEST_F(TFind, ReferencesShowAsCharactersAndAreNeverSplit) {
    Open("<page id='pebble' title='\xFC" "ber Pebble &#10003;'><description>done &#x2713; "
         "at 8:20, &#8211; 82</description></page><page id='other' title='Other'/>");
    FindCharacters("\u2713");
    EXPECT_EQ(Rows(), (QStringList{"pebble: title: \u00fcber Pebble \u2713",
                                   "pebble: text: done \u2713 at 8:20, \u2013 82"}));
    // Activating the title's match selects the character in the editor.
    QTest::keyClick(panel->SearchBox, Qt::Key_Return);
    QTest::keyClick(panel->Results, Qt::Key_Return);
    ASSERT_TRUE(window->Editor()->isVisible());
    const QLineEdit* title = window->Editor()->edTitle;
    EXPECT_FALSE(title->selectedText().isEmpty());
    EXPECT_EQ(title->selectionStart() + title->selectedText().size(), title->text().size())
        << "the whole reference, to the title's end";

    panel->SearchBox->clear();
    QTest::keyClicks(panel->SearchBox, "82");
    WaitDone();
    EXPECT_EQ(Rows(), (QStringList{"pebble: text: done \u2713 at 8:20, \u2013 82"}))
        << "once: not inside &#8211;";
    panel->SearchBox->clear();
    QTest::keyClicks(panel->SearchBox, "#");
    WaitDone();
    EXPECT_EQ(Rows(), QStringList{});

    window->Filter()->setText("\u2713");
    const QModelIndex other = window->Model().IndexOf(window->Tree().FindFirstPage("other"));
    const QModelIndex pebble = window->Model().IndexOf(window->Tree().FindFirstPage("pebble"));
    EXPECT_FALSE(window->TreeView()->isRowHidden(pebble.row(), pebble.parent()));
    EXPECT_TRUE(window->TreeView()->isRowHidden(other.row(), other.parent()));
}

TEST_F(TFind, TypingOnWhileALargeSiteIsSearched) {
    // Enough text that the search is still running while keys come: only
    // the last needle's matches are listed, each once.
    std::string pages;
    for (int n = 0; n < 3000; ++n) {
        pages += "<page id='p" + std::to_string(n) + "'><description>";
        for (int k = 0; k < 40; ++k) pages += "apple apricot banana ";
        pages += "</description></page>";
    }
    Open(pages);
    Find("ap");
    EXPECT_EQ(panel->ResultCount(), 3000 * 80);
    QTest::keyClicks(panel->SearchBox, "ri");
    // Hidden and shown again while it searches, as when the window is
    // minimised and restored: the search runs to its end all the same.
    window->showMinimized();
    window->showNormal();
    WaitDone();
    EXPECT_EQ(panel->ResultCount(), 3000 * 40);
    EXPECT_EQ(panel->Status->text(), "120000 matches");
}

// Every way of reading a site while another one is open, at a moment when
// the window holds nodes of the open one everywhere it can: a page selected
// and shown, a page open in the page editor with its form fields, find
// results listed and the tree filtered. Afterwards all of it is of the site
// read (the sanitized run stops here when anything still reads a node of
// the document that is gone).
TEST_F(TFind, ReadingASiteLetsGoOfEveryNodeOfTheOneBefore) {
    Open("<page id='cake' title='Cake'><description>cake</description><form><fields>"
         "<field name='q' type='text'/><field name='r' type='text'/></fields></form></page>"
         "<folder id='shop'><page id='bread'><description>cakes</description></page></folder>");
    const QString cakes = window->DocumentFile();
    const std::string kOther =
        "<page id='cakes' title='More cakes'><description>cake</description></page>";
    const QString other = WriteSite("other.xml", kOther);
    window->LoadSite(other);
    const QString copy = window->Recovery()->CopyFile();  // where its unsaved changes go
    auto pagesShown = [&] {
        QStringList ids;
        window->Tree().ForEach([&](TSiteTree::Node* node) {
            const QModelIndex index = window->Model().IndexOf(node);
            if (TSiteTree::IsPage(node) &&
                !window->TreeView()->isRowHidden(index.row(), index.parent())) {
                ids << QString::fromStdString(node->GetId());
            }
        });
        return ids;
    };
    const QStringList otherRows{"cakes: id: cakes", "cakes: title: More cakes",
                                "cakes: text: cake"};
    const struct {
        const char* way;
        std::function<void()> read;
        bool restore;       // a copy of unsaved changes of the other site is restored
        const char* shown;  // the page selected and shown afterwards; "" for the root folder
        QStringList rows;
    } ways[] = {
        {"LoadSite", [&] { window->LoadSite(other); }, false, "cakes", otherRows},
        {"Open",
         [&] {
             prompts->OpenFiles = {other};
             Trigger("Open1");
         },
         false, "cakes", otherRows},
        {"a recent file, restored", [&] { window->mekMruMenu1SelectFile(other); }, true,
         "restored", otherRows},
        {"New",
         [&] {
             window->NewUntitled();
         },
         false, "index", {}},
    };
    for (const auto& way : ways) {
        SCOPED_TRACE(way.way);
        window->LoadSite(cakes);
        ASSERT_EQ(window->DocumentFile(), cakes);
        window->SelectNode(window->Tree().FindFirstPage("bread"));  // and previews it
        window->Editor()->Open(window->Tree().FindFirstPage("cake"));
        ASSERT_EQ(window->Editor()->fieldview->topLevelItemCount(), 2);
        if (panel->isHidden()) {
            Find("cake");
        } else {
            WaitDone();
        }
        ASSERT_EQ(Rows().size(), 4);
        window->Filter()->setText("bread");
        ASSERT_EQ(pagesShown(), QStringList{"bread"});
        if (way.restore) {
            QDir().mkpath(QFileInfo(copy).path());
            StringToFile(QFile::encodeName(copy).toStdString(),
                         "<quillmark><config><template>[content]</template></config><site>"
                         "<folder id='site'><page id='restored'/>" +
                             kOther + "</folder></site></quillmark>");
            AgeFile(other);
            prompts->Confirms = {true};
        }

        way.read();
        EXPECT_TRUE(prompts->Confirms.empty()) << "the copy was offered";
        EXPECT_FALSE(window->Editor()->isVisible());
        EXPECT_EQ(window->Editor()->Edited(), nullptr);
        EXPECT_EQ(window->Editor()->fieldview->topLevelItemCount(), 0);
        const TSiteTree::Node* start = *way.shown ? window->Tree().FindFirstPage(way.shown)
                                                  : window->Tree().Root();
        ASSERT_NE(start, nullptr);
        EXPECT_EQ(window->SelectedNode(), start);
        EXPECT_TRUE(WaitShown());
        EXPECT_EQ(pagesShown(), QStringList{}) << "the new tree is filtered";
        WaitDone();
        EXPECT_EQ(Rows(), way.rows) << "the results are the new site's";
        window->Filter()->clear();
    }
}

TEST_F(TFind, FilterShowsMatchingPagesWithTheirFolders) {
    Open(
        "<page id='home' title='Welcome'/><folder id='news'><folder id='old'>"
        "<page id='y2020' title='Old news'/></folder><page id='today'/></folder>"
        "<folder id='more'><page id='contact'/></folder>");
    TSiteTreeView* view = window->TreeView();
    TSiteTreeModel& model = window->Model();
    const TSiteTree& tree = window->Tree();
    auto visible = [&] {
        QStringList ids;
        tree.ForEach([&](TSiteTree::Node* node) {
            const QModelIndex index = model.IndexOf(node);
            bool shown = !view->isRowHidden(index.row(), index.parent());
            for (QModelIndex up = index.parent(); shown && up.isValid(); up = up.parent())
                shown = view->isExpanded(up) && !view->isRowHidden(up.row(), up.parent());
            if (shown) ids << QString::fromStdString(node->GetId());
        });
        return ids.join(" ");
    };
    view->expand(model.IndexOf(tree.Root()));
    window->SelectNode(tree.FindFirstPage("home"));
    EXPECT_EQ(visible(), "site home news more");

    QTest::keyClick(window.get(), Qt::Key_P, Qt::ControlModifier);
    TTreeFilter* filter = window->Filter();
    ASSERT_TRUE(filter->hasFocus());
    EXPECT_EQ(filter->placeholderText(), "Filter pages");
    QTest::keyClicks(filter, "NEW");
    EXPECT_EQ(visible(), "site news old y2020") << "a title matches; folders open";
    QTest::keyClicks(filter, "s");
    EXPECT_EQ(visible(), "site news old y2020");
    QTest::keyClick(filter, Qt::Key_Backspace);
    QTest::keyClick(filter, Qt::Key_Backspace);
    QTest::keyClick(filter, Qt::Key_Backspace);
    EXPECT_EQ(visible(), "site news old y2020 more contact");
    QTest::keyClicks(filter, "ew");
    window->SelectNode(tree.FindFirstPage("y2020"));

    // A page added while filtering is filtered too.
    window->SelectNode(tree.FindNode("more"));
    prompts->Inputs = {QString("sitemap"), QString("newsletter")};
    Popup("AddPage1");
    window->SelectNode(tree.FindNode("more"));
    Popup("AddPage1");
    QCoreApplication::processEvents();
    EXPECT_EQ(visible(), "site news old y2020 more newsletter");

    window->SelectNode(tree.FindFirstPage("y2020"));
    filter->setFocus();
    QTest::keyClick(filter, Qt::Key_Escape);
    EXPECT_TRUE(filter->text().isEmpty());
    EXPECT_EQ(visible(), "site home news old y2020 today more")
        << "all shows; folders the filter opened close, but for the selected page's";
}

}  // namespace
