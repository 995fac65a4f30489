// While a generation reads the site document (Generate, and the generation a
// publish starts with), the window goes on painting and hears from the
// system; nothing that replaces, closes or changes the document runs
// meanwhile, and the check of the site file on disk waits until it has
// ended.

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QStatusBar>
#include <QTest>
#include <QTimer>
#include <functional>

#include "EditorU.h"
#include "FindPanel.h"
#include "PublishFixture.h"
#include "RecoveryKeeper.h"
#include "RunGuard.h"
#include "SiteTreeModel.h"
#include "SiteTreeView.h"
#include "mekEdit.h"
#include "mekMruMenu.h"
#include "mekStrings.h"

namespace {

// Pages enough that the render threads and the walk are well under way at
// the run's first pause.
std::string ManyPages(int count) {
    std::string xml;
    for (int i = 0; i < count; ++i) {
        const std::string n = std::to_string(i);
        xml += "<page id='p" + n + "' title='Page " + n + "'><description>The text of page " + n +
               ", with a few words more to render.</description></page>";
    }
    return xml;
}

QString Refusal(const QString& command) {
    return command +
           " is not possible while the site is being generated; try again when it is done.";
}

class TBusyWindow : public TPublish {
protected:
    // The window comes to the front, or goes to the background, as when the
    // user works in another program.
    void Front() {
        window->activateWindow();
        QApplication::setActiveWindow(window.get());
    }
    void Background() {
        Front();
        ASSERT_TRUE(QTest::qWaitFor([&] { return window->isActiveWindow(); }));
        other.show();
        other.activateWindow();
        QApplication::setActiveWindow(&other);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !window->isActiveWindow(); }));
    }
    // The window comes to the front during a run, and what that posts (the
    // check of the site file) is delivered at once, as the run's next pause
    // would.
    void FrontNow() {
        Front();
        QCoreApplication::sendPostedEvents();
    }
    // Another program rewrites the site file: its first page "p0" becomes
    // "q0".
    static void ChangeBehindTheWindow(const QString& file) {
        const std::string path = QFile::encodeName(file).toStdString();
        StringToFile(path, ReplaceAll(FileToString(path), "<page id='p0'", "<page id='q0'"));
    }
    QProgressBar* Progress() const { return window->findChild<QProgressBar*>("GenerateProgress"); }
    QString Status() const { return window->statusBar()->currentMessage(); }
    std::string Text() const { return window->Site().Doc().GetXmlText(); }

    // Runs start (Generate, or a click on the Publish dialog's Publish) and
    // act at the run's first pause, which comes at its first step; true
    // when act ran while the run was under way.
    bool DuringRun(const std::function<void()>& start, const std::function<void()>& act) {
        window->Runs().SetFirstPause(0);
        bool during = false;
        QTimer pause;
        pause.setSingleShot(true);
        QObject::connect(&pause, &QTimer::timeout, [&] {
            during = window->Runs().Busy();
            if (during) act();
        });
        pause.start(0);
        start();
        return during;
    }
    bool DuringGenerate(const std::function<void()>& act) {
        return DuringRun([&] { Trigger("Generate1"); }, act);
    }

    QWidget other;
};

// The window comes back to the front while a generation paints its progress,
// and the site file has changed on disk: the question what to do waits until
// the run has ended, and Reload then reads the file. Before, Reload replaced
// the document under the render threads and the walk, and the window
// crashed (SIGSEGV; a use after free under AddressSanitizer).
TEST_F(TBusyWindow, TheSiteFileCheckWaitsUntilTheGenerationHasEnded) {
    const QString site = WriteSite("s.xml", ManyPages(5000));
    Start(site);
    Background();
    ChangeBehindTheWindow(site);
    prompts->ChangedAnswers = {TChangedAnswer::Reload};

    bool painted = false;
    ASSERT_TRUE(DuringGenerate([&] {
        painted = Progress() != nullptr;
        FrontNow();
    }));
    EXPECT_TRUE(painted);
    EXPECT_TRUE(asked.changed.isEmpty()) << "asked while the generation read the site";
    EXPECT_NE(window->Tree().FindFirstPage("p0"), nullptr);
    EXPECT_TRUE(window->statusBar()->currentMessage().startsWith("Wrote 5000 pages"))
        << window->statusBar()->currentMessage().toStdString();

    // Once it has ended, the question comes, and Reload reads the file.
    QTRY_COMPARE(asked.changed.size(), 1);
    EXPECT_NE(window->Tree().FindFirstPage("q0"), nullptr);
    EXPECT_FALSE(window->Site().Modified());
}

// Every other way to replace, close or change the document is refused while
// a generation reads it, with a line in the status bar that says why, and
// asks nothing: the document stays byte for byte as it was.
TEST_F(TBusyWindow, WhatWouldChangeTheDocumentIsRefusedDuringAGeneration) {
    const QString site = WriteSite("s.xml",
                                   "<page id='p0' title='Zero'/><page id='p1'/>"
                                   "<folder id='f'><page id='p2'/></folder>");
    // Convert to UTF-8 is offered for a site in another encoding only.
    StringToFile(
        QFile::encodeName(site).toStdString(),
        ReplaceAll(FileToString(QFile::encodeName(site).toStdString()), "<?xml version='1.0'?>",
                   "<?xml version='1.0' encoding='ISO-8859-15'?>"));
    Start(site);
    // Two steps, one of them taken back: Undo and Redo both have one.
    ChangeSite();
    window->SelectNode(window->Tree().FindFirstPage("p1"));
    Trigger("Homepage1");
    Trigger("Undo1");
    ASSERT_TRUE(window->findChild<QAction*>("Undo1")->isEnabled());
    ASSERT_TRUE(window->findChild<QAction*>("Redo1")->isEnabled());
    const QString recent = WriteSite("other.xml", "<page id='x'/>");

    auto trigger = [this](const char* action) { return [this, action] { Trigger(action); }; };
    struct Case {
        const char* name;
        std::function<void()> act;
        QString refused;
        const char* selected = "p2";  // the node selected for it
    } cases[] = {
        {"New", trigger("New1"), Refusal("New Site")},
        {"Open", trigger("Open1"), Refusal("Open")},
        {"a recent file", [&] { emit window->Mru()->SelectFile(recent); }, Refusal("Open")},
        {"Save", trigger("Save1"), Refusal("Save")},
        {"Save As", trigger("SaveAs1"), Refusal("Save As")},
        {"Close", trigger("Close1"), Refusal("Close")},
        {"Add Page", trigger("AddPage1"), Refusal("Add Page")},
        {"Add Folder", trigger("AddFolder1"), Refusal("Add Folder"), "f"},
        {"Rename", trigger("RenamePage1"), Refusal("Rename")},
        {"Delete", trigger("DeletePage1"), Refusal("Delete")},
        {"Homepage", trigger("Homepage1"), Refusal("Homepage")},
        {"a drop in the tree",
         [&] {
             emit window->TreeView()->NodeDropped(
                 window->Model().IndexOf(window->Tree().FindFirstPage("p0")));
         },
         Refusal("Dropping a page")},
        {"Undo", trigger("Undo1"), Refusal("Undo")},
        {"Redo", trigger("Redo1"), Refusal("Redo")},
        {"Replace All", [&] { emit window->FindPanel()->ReplaceAllClicked(); },
         Refusal("Replace All")},
        {"Page Template", trigger("DocumentStyle1"), Refusal("Page Template")},
        {"Output Folder", trigger("OutputFolder1"), Refusal("Output Folder")},
        {"Site Files Folder", trigger("SiteFilesFolder1"), Refusal("Site Files Folder")},
        {"Web Root", trigger("WebRoot1"), Refusal("Web Root")},
        {"Convert to UTF-8", trigger("ConvertToUtf81"), Refusal("Convert to UTF-8")},
        {"a second Generate", trigger("Generate1"), Refusal("Generate")},
        {"Publish", trigger("Publish1"), Refusal("Publish")},
        {"closing the window", [&] { EXPECT_FALSE(window->close()); },
         Refusal("Closing the window")},
        {"Exit", trigger("Exit1"), Refusal("Closing the window")},
    };
    const std::string before = Text();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        window->SelectNode(window->Tree().FindNode(c.selected));
        QString said;
        ASSERT_TRUE(DuringGenerate([&] {
            c.act();
            said = Status();
            EXPECT_EQ(Text(), before);
        }));
        EXPECT_EQ(said, c.refused);
        EXPECT_EQ(Text(), before);
        EXPECT_EQ(window->DocumentFile(), site);
        EXPECT_TRUE(window->isVisible());
        EXPECT_EQ(window->findChild<TPublishF*>(), nullptr);
    }
    EXPECT_TRUE(window->Site().Modified());
    EXPECT_EQ(asked.confirms + asked.inputs + asked.errors + asked.openDialogs + asked.saveDialogs +
                  asked.folderDialogs,
              QStringList{});

    // Once the run has ended, the same commands work again.
    Trigger("Undo1");
    EXPECT_FALSE(window->Site().Modified());
}

// The page editor writes every keystroke into the document: while a run
// lets the window paint it is disabled, and nothing typed reaches the
// document; afterwards it takes the keys again, in the box that had them.
TEST_F(TBusyWindow, ThePageEditorIsHeldDuringAGeneration) {
    Start(WriteSite("s.xml", "<page id='p0' title='Zero'/><page id='p1'/>"));
    window->SelectNode(window->Tree().FindFirstPage("p0"));
    Trigger("Page1");
    TEditorF* editor = window->Editor();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(editor));
    editor->edTitle->setFocus();
    ASSERT_EQ(editor->focusWidget(), editor->edTitle);
    const std::string before = Text();

    bool held = false;
    ASSERT_TRUE(DuringGenerate([&] {
        held = !editor->isEnabled();
        QTest::keyClicks(editor->edTitle, "More");
    }));
    EXPECT_TRUE(held);
    EXPECT_EQ(Text(), before);
    EXPECT_EQ(editor->edTitle->text(), "Zero");

    EXPECT_TRUE(editor->isEnabled());
    EXPECT_EQ(editor->focusWidget(), editor->edTitle);
    editor->edTitle->end(false);
    QTest::keyClicks(editor->edTitle, "!");
    EXPECT_EQ(window->Tree().FindFirstPage("p0")->GetAttribute("title"), "Zero!");
}

// Reading the document is no change: the copy of unsaved changes is written
// by its timer during a run as at any other time.
TEST_F(TBusyWindow, TheCopyOfUnsavedChangesIsWrittenDuringAGeneration) {
    Start(WriteSite("s.xml", "<page id='p0'/><page id='p1'/>"));
    ChangeSite();
    const QString copy = window->Recovery()->CopyFile();
    auto* timer = window->Recovery()->findChild<QTimer*>("RecoveryTimer");
    ASSERT_NE(timer, nullptr);
    timer->start(0);  // due at the run's first pause, before the test's act
    bool written = false;
    ASSERT_TRUE(DuringGenerate([&] { written = QFile::exists(copy); }));
    EXPECT_TRUE(written);
    EXPECT_EQ(FileToString(QFile::encodeName(copy).toStdString()), Text());
}

// The Publish dialog's generation is a run as Generate's is: the site-file
// check waits for it; the dialog's own commands wait too, and closing the
// dialog then closes it once the generation has ended, sending nothing.
// The upload that follows reads only the output folder: the document may
// change meanwhile, and the check that waited runs as it goes on.
TEST_F(TBusyWindow, ThePublishDialogsGenerationIsARunToo) {
    const QString site = WriteSite("s.xml", "<page id='p0'/><page id='p1'/>");
    Start(site);
    TPublishF* dialog = OpenDialog();
    ASSERT_NE(dialog, nullptr);
    const QString repository = AddRepository(dialog);
    Trigger("Save1");
    Background();
    ChangeBehindTheWindow(site);
    prompts->ChangedAnswers = {TChangedAnswer::Reload};

    bool disabled = false;
    ASSERT_TRUE(DuringRun([&] { dialog->cmdPublish->click(); },
                          [&] {
                              disabled = !dialog->cmdPublish->isEnabled() &&
                                         !dialog->cmdAdd->isEnabled() &&
                                         !dialog->cmdEdit->isEnabled() &&
                                         !dialog->cmdRemove->isEnabled() &&
                                         !dialog->lstTargets->isEnabled();
                              FrontNow();
                          }));
    EXPECT_TRUE(disabled);
    // The upload that goes on reads the output folder only.
    EXPECT_FALSE(window->Runs().Busy());
    EXPECT_TRUE(asked.changed.isEmpty()) << "asked while the publish's generation read the site";
    QTRY_COMPARE(asked.changed.size(), 1);
    EXPECT_NE(window->Tree().FindFirstPage("q0"), nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !dialog->Running(); }, 60000));
    EXPECT_TRUE(dialog->lblOutcome->text().startsWith("Published 2 files"))
        << dialog->lblOutcome->text().toStdString();

    // Closed while it generates: it goes when the generation has ended, and
    // nothing more is published.
    const QString commits = Git({"--git-dir=" + repository, "rev-list", "--count", "main"});
    window->SelectNode(window->Tree().FindFirstPage("p1"));
    Trigger("Page1");
    window->Editor()->editor->setPlainText("A text to publish");
    window->Editor()->Close();
    ASSERT_TRUE(DuringRun([&] { dialog->cmdPublish->click(); }, [&] { dialog->reject(); }));
    QTRY_VERIFY(!window->findChild<TPublishF*>());
    EXPECT_EQ(Git({"--git-dir=" + repository, "rev-list", "--count", "main"}), commits);
    EXPECT_EQ(asked.errors, QStringList{});
}

}  // namespace
