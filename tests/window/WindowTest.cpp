/*
 * Drives the main window through its menus, tree and dialogs and checks what the user sees and
 * what reaches the disk. A test lays answers ready in the scripted prompts, triggers an action or
 * calls a window method, and then looks at the caption, the tree, the file's bytes or the log of
 * questions in asked. That log belongs to the test and not to the window, so it runs on across a
 * restart unless the test clears it. The last test needs no window: it checks which folders the
 * program picks for its data, settings and output.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <QAction>
#include <QDir>
#include <QFont>
#include <QFile>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QSettings>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>
#include <QToolBar>

#include "AppPaths.h"
#include "HelpU.h"
#include "NewSiteU.h"
#include "Icons.h"
#include "PreviewView.h"
#include "SiteConversion.h"
#include "SiteTreeModel.h"
#include "SiteTreeView.h"
#include "WindowFixture.h"
#include "mekMruMenu.h"
#include "mekStrings.h"

namespace {

// Gives the content undecoded, so that tests can tell one encoding from another: an é is the one
// byte E9 in ISO-8859-1 and the two bytes C3 A9 in UTF-8.
std::string Bytes(const QString& path) {
    return FileToString(QFile::encodeName(path).toStdString());
}

// The captions of a menu's items ("-" for separators).
QStringList Captions(QMenu* menu) {
    QStringList captions;
    for (QAction* action : menu->actions())
        captions << (action->isSeparator() ? "-" : action->text());
    return captions;
}

// Relies on File being the first menu of the bar, which MenusToolBarAndCaption checks.
QMenu* FileMenu(TQuillmarkF& window) {
    return window.menuBar()->actions().first()->menu();
}

using TWindow = TWindowTest;

TEST_F(TWindow, MenusToolBarAndCaption) {
    Start();
    EXPECT_EQ(window->windowTitle(), "Quillmark");
    QStringList menus;
    for (QAction* menu : window->menuBar()->actions()) menus << menu->text();
    EXPECT_EQ(menus, (QStringList{"&File", "&Edit", "&Site", "&Help"}));
    EXPECT_EQ(Captions(FileMenu(*window)),
              (QStringList{"&New Site...", "&Open...", "&Save", "Save &As...", "&Close", "-", "E&xit"}));
    EXPECT_EQ(Captions(window->menuBar()->actions()[1]->menu()),
              (QStringList{"&Undo", "&Redo", "-", "&Page", "Page &Template", "-",
                           "&Find in Site..."}));
    EXPECT_EQ(Captions(window->menuBar()->actions()[2]->menu()),
              (QStringList{"&Expand All", "&Collapse All", "-", "&Add Page", "Add &Folder",
                           "&Rename", "&Delete", "&Homepage", "-", "&Generate", "&Publish...",
                           "&Open Output Folder", "Output &Folder...", "Site &Files Folder...",
                           "&Web Root", "-", "Convert to &UTF-8..."}));
    EXPECT_EQ(Captions(window->menuBar()->actions()[3]->menu()),
              (QStringList{"&Contents", "&About"}));

    // Actions are looked up by object name, as Trigger does, so renaming one breaks the tests that
    // use it. The empty text for Homepage1 equals the key sequence of an action without a
    // shortcut, so that row checks that the command has none.
    const struct {
        const char* name;
        const char* shortcut;
    } shortcuts[] = {{"Open1", "Ctrl+O"},      {"Save1", "Ctrl+S"},     {"Page1", "F2"},
                     {"Generate1", "F9"},     {"Publish1", "Ctrl+Shift+P"}, {"Undo1", "Ctrl+Z"},     {"Redo1", "Ctrl+Shift+Z"},
                     {"Contents1", "F1"},     {"Exit1", "Ctrl+Q"},     {"AddPage1", "Ins"},
                     {"AddFolder1", "Shift+Ins"}, {"RenamePage1", "Ctrl+R"}, {"DeletePage1", "Del"},
                     {"Homepage1", ""},       {"FindInSite1", "Ctrl+F"}, {"FilterPages1", "Ctrl+P"}};
    for (const auto& s : shortcuts) {
        auto* action = window->findChild<QAction*>(s.name);
        ASSERT_NE(action, nullptr) << s.name;
        EXPECT_EQ(action->shortcut(), QKeySequence(s.shortcut)) << s.name;
    }

    auto* toolBar = window->findChild<QToolBar*>("ToolBar1");
    QStringList hints;
    for (QAction* action : toolBar->actions())
        hints << (action->isSeparator() ? "-" : action->toolTip());
    EXPECT_EQ(hints,
              (QStringList{"-", "New File", "Open File", "Save File", "Save File As", "Close File",
                           "-", "Organise Mode", "Link Mode", "Button Mode", "Bullet Mode"}));
    EXPECT_EQ(window->Mode(), TDropMode::Link);
    // Link is the mode at start. The modes exclude one another, so choosing Organise must also
    // release the Link button.
    window->findChild<QAction*>("cmdorganize")->trigger();
    EXPECT_EQ(window->Mode(), TDropMode::Organise);
    EXPECT_FALSE(window->findChild<QAction*>("cmdlink")->isChecked());

    // An icon that can't be loaded gives a null pixmap and no error, so the images 0 to 15 are
    // tried one by one.
    for (int image = 0; image < 16; ++image) {
        EXPECT_FALSE(QuillIcon(image).pixmap(16, 16).isNull()) << "image " << image;
    }

    EXPECT_EQ(Captions(window->TreePopup()), (QStringList{"&Add Page", "Add &Folder", "&Rename",
                                                          "-", "&Delete", "-", "&Homepage"}));
}

// Takes one site through its life: made from the default template, filled through the pop-up,
// linked by a drop, saved under a new name, closed and read back. The steps build on one another,
// so a change to an early one shifts what the later ones expect.
TEST_F(TWindow, NewSiteBuiltLinkedSavedAndReopened) {
    Start();
    window->NewUntitled();  // the default template
    // The template is not taken byte for byte: it is trimmed and passed through WithUtf8Charset,
    // so the expected text goes through the same two steps.
    EXPECT_EQ(window->Site().PageTemplate(),
              WithUtf8Charset(Trim(Bytes(AppDir() + "templates/page.html"))));
    // A new site without changes shows the bare program name; "Untitled*" comes with the first
    // change, as the next test shows.
    EXPECT_EQ(window->windowTitle(), "Quillmark");

    // A new site is UTF-8, its output folder is the web root, and its first
    // page is its home page, drawn in bold and shown.
    TSiteTree& tree = window->Tree();
    EXPECT_EQ(window->Site().Doc().Declaration().GetAttribute("encoding"), "UTF-8");
    EXPECT_EQ(window->Site().Doc().FindChild("config")->GetAttribute("webroot"), "yes");
    TSiteTree::Node* index = tree.FindNode("index");
    ASSERT_NE(index, nullptr);
    EXPECT_EQ(tree.Root()->GetAttribute("homepage"), "index");
    EXPECT_TRUE(window->Model().data(window->Model().IndexOf(index), Qt::FontRole)
                    .value<QFont>()
                    .bold());
    EXPECT_EQ(window->SelectedNode(), index);
    // Every character is stored as itself, and nothing is said about it.
    window->SelectNode(tree.Root());
    // The check mark is U+2713, which ISO-8859-1 lacks and would have to store as a reference. In
    // a UTF-8 site its three bytes E2 9C 93 go into the id as they are.
    prompts->Inputs = {QString::fromUtf8("g\xC3\xA2teau-\xE2\x9C\x93")};
    Popup("AddPage1");
    EXPECT_EQ(window->SelectedNode()->GetId(), "g\xC3\xA2teau-\xE2\x9C\x93");
    EXPECT_EQ(window->statusBar()->currentMessage(), "");
    // Takes the trial page out again, and the log is emptied so that the comparison below sees
    // just the three questions to come.
    Trigger("Undo1");
    asked.inputs.clear();

    window->SelectNode(tree.Root());
    // The answers are used in order: "about" for the folder, "home" for a page in the root, "team"
    // for a page in the folder. Each command adds to the selected node and then selects the new
    // one, so the right parent has to be selected again before each.
    prompts->Inputs = {QString("about"), QString("home"), QString("team")};
    Popup("AddFolder1");
    window->SelectNode(tree.Root());
    Popup("AddPage1");
    window->SelectNode(tree.FindNode("about"));
    Popup("AddPage1");
    EXPECT_EQ(asked.inputs, (QStringList{"Nodes|Enter folder name:|", "Nodes|Enter page name:|",
                                         "Nodes|Enter page name:|"}));
    EXPECT_EQ(window->SelectedNode(), tree.FindNode("team")) << "a new node is selected";
    EXPECT_TRUE(window->TreeView()->isExpanded(window->Model().IndexOf(tree.FindNode("about"))));

    window->SelectNode(tree.FindNode("home"));
    // The window is still in Link mode, so the drop moves nothing: the dragged page "home" gets a
    // link to the page it was dropped on. DropsMoveNodesAndTheTreeFollows shows the same call in
    // Organise mode.
    window->treeDragDrop(tree.FindNode("home"), tree.FindNode("team"));
    ASSERT_NE(tree.FindNode("home")->FindPath("links/link"), nullptr);
    EXPECT_EQ(tree.FindNode("home")->FindPath("links/link")->GetAttribute("href"), "team");

    // Given without an extension, to show that Save As adds ".xml" to the name.
    const QString file = File("mysite");
    prompts->SaveFiles = {file};
    Trigger("SaveAs1");
    EXPECT_EQ(asked.saveDialogs.last(),
              "Save Quillmark document|" + StartFolder({}) + "site.xml|XML Files (*.xml)")
        << "never the program's folder";
    EXPECT_EQ(window->DocumentFile(), file + ".xml");
    EXPECT_EQ(window->windowTitle(), "mysite.xml - Quillmark");
    // Kept for two comparisons: with the bytes on disk now, and with the text of the site after it
    // is read back, which must come out the same.
    const std::string saved = window->Site().Doc().GetXmlText();
    EXPECT_EQ(Bytes(file + ".xml"), saved);
    EXPECT_EQ(window->Mru()->Files(), QStringList{file + ".xml"}) << "Save As adds to them";

    prompts->Confirms = {false};
    Trigger("Close1");
    EXPECT_EQ(window->windowTitle(), "Quillmark");
    EXPECT_TRUE(window->Tree().Empty());
    window->LoadSite(file + ".xml");
    EXPECT_EQ(window->Site().Doc().GetXmlText(), saved);
    EXPECT_EQ(asked.errors, QStringList{});
}

TEST_F(TWindow, SaveQuestionOnlyForChangesWithYesNoAndCancel) {
    const QString a = WriteSite("a.xml", "<page id='p'/>");
    const QString b = WriteSite("b.xml", "<page id='q'/>");
    // Kept to prove later that the answer No leaves the file as it was, byte for byte.
    const std::string original = Bytes(a);
    Start(a);
    ASSERT_EQ(window->DocumentFile(), a);
    const QString question = "Do you want to save the current document?";

    // Nothing changed: no question.
    prompts->OpenFiles = {b};
    Trigger("Open1");
    EXPECT_EQ(window->DocumentFile(), b);
    EXPECT_EQ(asked.confirms, QStringList{});
    window->LoadSite(a);

    // Cancel (Esc) stops the command with nothing changed.
    ChangeSite();
    EXPECT_EQ(window->windowTitle(), "a.xml* - Quillmark");
    prompts->SaveAnswers = {TSaveAnswer::Cancel};
    Trigger("Open1");
    // The one dialog in the log is from the first Open1; the cancelled question must come before a
    // second one could show.
    EXPECT_EQ(asked.openDialogs.size(), 1) << "no file was asked for";
    EXPECT_EQ(window->DocumentFile(), a);
    EXPECT_TRUE(window->Site().Modified());
    prompts->SaveAnswers = {TSaveAnswer::Cancel};
    EXPECT_FALSE(window->close()) << "the window stays";

    // No: nothing written. Yes: the file is written (in the program's layout).
    prompts->Confirms = {false};
    prompts->OpenFiles = {b};
    Trigger("Open1");
    EXPECT_EQ(Bytes(a), original);
    EXPECT_EQ(window->DocumentFile(), b);
    EXPECT_EQ(window->windowTitle(), "b.xml - Quillmark");
    ChangeSite();
    // Yes saves before the New Site dialog shows; its Cancel keeps the site.
    prompts->Confirms = {true};
    Trigger("New1");
    // In b.xml the first node is "q", so ChangeSite made it the home page; finding the attribute
    // on disk shows that the save has already happened while the dialog is open.
    EXPECT_NE(Bytes(b).find("homepage='q'"), std::string::npos);
    // Trigger has returned with the dialog still open, so it can be found as a child of the
    // window; reject does what its Cancel button does.
    auto* dialog = window->findChild<TNewSiteF*>();
    ASSERT_NE(dialog, nullptr);
    dialog->reject();
    EXPECT_EQ(window->DocumentFile(), b);
    window->NewUntitled();

    // A new site with a change: Yes goes to Save As, whose Cancel stops the
    // command; No closes.
    window->SelectNode(window->Tree().Root());
    prompts->Inputs = {QString("p")};
    Popup("AddPage1");
    EXPECT_EQ(window->windowTitle(), "Untitled* - Quillmark");
    prompts->Confirms = {true};
    // An empty name stands for a Save As dialog that was cancelled.
    prompts->SaveFiles = {""};
    Trigger("Close1");
    EXPECT_EQ(asked.saveDialogs.size(), 1);
    EXPECT_FALSE(window->Tree().Empty()) << "still open";
    prompts->Confirms = {false};
    Trigger("Close1");
    EXPECT_TRUE(window->Tree().Empty());

    // Undoing back to the state read: no question.
    window->LoadSite(a);
    // The caption's star depends on the difference from the state read, not on whether a command
    // was ever given: one change and one undo take it away, and the next file opens without an
    // answer laid ready.
    ChangeSite();
    Trigger("Undo1");
    EXPECT_EQ(window->windowTitle(), "a.xml - Quillmark");
    window->mekMruMenu1SelectFile(b);
    EXPECT_EQ(window->DocumentFile(), b);

    ChangeSite();
    prompts->Confirms = {true};
    EXPECT_TRUE(window->close()) << "closing the window asks too";
    EXPECT_EQ(asked.confirms, QStringList(6, question));
}

TEST_F(TWindow, FailedLoadsLeaveNoSiteAndTheFileUntouched) {
    const QString noFolder = File("nofolder.xml");
    // Well-formed XML with a site but no folder in it, so the load fails on the structure and not
    // on the syntax.
    StringToFile(QFile::encodeName(noFolder).toStdString(), "<quillmark><site/></quillmark>");
    Start(noFolder);
    EXPECT_EQ(asked.errors, QStringList{"Missing quillmark/site/folder tag."});
    EXPECT_EQ(window->DocumentFile(), "");
    EXPECT_TRUE(window->Tree().Empty());
    EXPECT_EQ(window->windowTitle(), "Quillmark");
    // The recent list takes the name even though the load failed, while LastFile, checked at the
    // end, stays empty.
    EXPECT_EQ(window->Mru()->Files(), QStringList{noFolder});

    Trigger("Save1");  // no site: Save is off, and nothing is asked or written
    EXPECT_EQ(asked.errors.size(), 1);
    EXPECT_TRUE(asked.saveDialogs.isEmpty());
    EXPECT_EQ(Bytes(noFolder), "<quillmark><site/></quillmark>");

    // A syntax error: what was read opens, but the file is not saved over.
    const QString broken = File("broken.xml");
    // The second page has an attribute without a value, and the closing tags after the folder are
    // missing too. The root still ends up with two children, so what was read up to the error is
    // kept.
    const std::string text = "<quillmark><site><folder id='site'><page id='a'/><page x=></folder>";
    StringToFile(QFile::encodeName(broken).toStdString(), text);
    window->LoadSite(broken);
    EXPECT_EQ(window->Tree().Root()->Children().Count(), 2);
    ASSERT_EQ(asked.messages.size(), 1);
    EXPECT_TRUE(asked.messages[0].contains("missing value delimiter when parsing attributes"));
    // The empty file name is what protects the damaged file: with none set, Save has to ask for a
    // name and can't write the partial tree over the original.
    EXPECT_EQ(window->DocumentFile(), "");
    prompts->SaveFiles = {""};
    Trigger("Save1");
    EXPECT_EQ(asked.saveDialogs.size(), 1) << "Save asks for a name";
    Trigger("Close1");  // no question: the file is not open for saving
    EXPECT_EQ(Bytes(broken), text);
    EXPECT_EQ(window->LastFile(), "") << "neither load counts as the last file";
}

TEST_F(TWindow, RecentFilesAndSettingsAcrossARestart) {
    QStringList files;
    for (const char* name : {"a.xml", "b.xml", "c.xml", "d.xml", "e.xml"}) {
        files << WriteSite(name, "<page id='p'/>");
    }
    Start();
    // Five commands, one separator and Exit make seven; recent files bring their own entries and a
    // second separator.
    EXPECT_EQ(Captions(FileMenu(*window)).size(), 7) << "no separator for an empty list";
    for (const QString& file : files) {
        prompts->Confirms.push_back(false);
        window->mekMruMenu1SelectFile(file);
    }
    prompts->Confirms = {false};
    // Opening a to e in turn leaves the four newest, e d c b, and drops a. Opening c again moves
    // it up without a second entry: c e d b. The mid(5) below skips the five fixed commands.
    window->mekMruMenu1SelectFile(files[2]);  // c again: to the top
    EXPECT_EQ(Captions(FileMenu(*window)).mid(5),
              (QStringList{"-", "&1 c.xml", "&2 e.xml", "&3 d.xml", "&4 b.xml", "-", "E&xit"}));

    // Choosing an entry opens it through the save question.
    QAction* third = FileMenu(*window)->actions()[8];
    prompts->Confirms = {false};
    // Index 8 is the third entry: 0 to 4 are the commands, 5 is the separator and 6 the first
    // file. It is d.xml, which is files[3], and opening it moves it to the top.
    third->trigger();
    EXPECT_EQ(window->DocumentFile(), files[3]);
    EXPECT_EQ(Captions(FileMenu(*window)).mid(5),
              (QStringList{"-", "&1 d.xml", "&2 c.xml", "&3 e.xml", "&4 b.xml", "-", "E&xit"}));

    prompts->Confirms = {false};
    window->close();
    Stop();

    // Read after Stop, because the settings are written when the window ends. File_0 is the newest
    // name, so with four entries File_3 is the oldest, b.xml.
    QSettings settings(SettingsFile(), QSettings::IniFormat);
    EXPECT_EQ(settings.value("settings/lastfile").toString(), files[3]);
    EXPECT_EQ(settings.value("MRU_Files_QuillmarkF/Count").toInt(), 4);
    EXPECT_EQ(settings.value("MRU_Files_QuillmarkF/File_0").toString(), files[3]);
    EXPECT_EQ(settings.value("MRU_Files_QuillmarkF/File_3").toString(), files[1]);

    Start();  // the last file opens again, and the list is the same
    EXPECT_EQ(window->DocumentFile(), files[3]);
    EXPECT_EQ(Captions(FileMenu(*window)).mid(5),
              (QStringList{"-", "&1 d.xml", "&2 c.xml", "&3 e.xml", "&4 b.xml", "-", "E&xit"}));
    prompts->Confirms = {false};
}

// The settings file is read and written only when it is a regular file or a
// link to one. A FIFO at its name (standing in for a device such as
// /dev/null) stays what it is, nothing is put beside it, the window starts
// with a message and goes with the reason on the standard error output.
TEST_F(TWindow, SettingsGoOnlyIntoARegularFile) {
    // Qt takes a plain function pointer as message handler, so the lambda can't capture anything;
    // a static list can be reached without capturing. It outlives the test, so it is cleared first
    // in case the test is repeated in one process.
    static QStringList warnings;
    warnings.clear();
    const QtMessageHandler before = qInstallMessageHandler(
        [](QtMsgType type, const QMessageLogContext&, const QString& text) {
            // Messages of other types are dropped while this handler is in place.
            if (type == QtWarningMsg) warnings << text;
        });
    // Puts the former handler back however the test ends, also when an ASSERT leaves it early.
    struct Restore {
        QtMessageHandler handler;
        ~Restore() { qInstallMessageHandler(handler); }
    } restore{before};
    auto type = [](const QString& path) {
        struct stat info {};
        // lstat looks at the link itself, where stat would follow it to its target. A missing file
        // gives 0, which is none of the file types.
        return ::lstat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_mode & S_IFMT
                                                                           : 0;
    };
    auto entries = [](const QString& folder) {
        // The System flag matters here: without it QDir leaves out FIFOs and broken links, and the
        // lists below would miss the very things under test.
        return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System |
                                      QDir::NoDotAndDotDot);
    };
    const QString site = WriteSite("s.xml", "<page id='p'/>");
    const QString settings = SettingsFile();
    const QString other = File("elsewhere/target");
    QDir().mkpath(File("elsewhere"));
    const struct {
        const char* name;
        bool link;  // settings is a link to other, else it is the thing itself
        bool fifo;  // a FIFO, else a regular file
    } cases[] = {{"a FIFO", false, true},
                 {"a link to a FIFO", true, true},
                 {"a link to a regular file", true, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The FIFO or file is made at the settings name itself or, in the link cases, at other,
        // and the settings name then becomes a link to it.
        const QString thing = c.link ? other : settings;
        if (c.fifo) {
            // Opening a FIFO for reading normally waits until someone opens it for writing, so a
            // window that opened its settings without looking at the type first would hang here.
            ASSERT_EQ(::mkfifo(QFile::encodeName(thing).constData(), 0600), 0);
        } else {
            // A foreign section with a key of its own, to show below that the window adds its
            // settings and keeps what it doesn't know.
            StringToFile(QFile::encodeName(thing).toStdString(), "[other]\r\nkept=1\r\n");
        }
        if (c.link) {
            ASSERT_TRUE(QFile::link(other, settings));
        }
        // Each case is judged by its own messages, so both logs start empty.
        asked = {};
        warnings.clear();

        Start(site);
        EXPECT_EQ(window->DocumentFile(), site);
        // The settings are written as the window ends, so the refusal to write shows up in the
        // warnings only after this.
        Stop();

        // Saving by writing a new file and renaming it over the old one would turn the link or the
        // FIFO into a regular file; the types show that this did not happen.
        EXPECT_EQ(type(settings), c.link ? S_IFLNK : S_IFIFO);
        EXPECT_EQ(type(other), !c.link ? 0 : c.fifo ? S_IFIFO : S_IFREG);
        // The whole folder is compared, so a temporary or lock file left beside the settings would
        // show.
        EXPECT_EQ(entries(AppDir()), (QStringList{"help", "quillmark.ini", "templates"}));
        EXPECT_EQ(entries(File("elsewhere")), c.link ? QStringList{"target"} : QStringList{});
        QStringList refused;
        for (const QString& warning : warnings) {
            // Qt and the web engine may warn about other things, so only messages that name the
            // settings file are compared.
            if (warning.contains("quillmark.ini")) refused << warning;
        }
        if (c.fifo) {
            EXPECT_EQ(asked.errors,
                      QStringList{"Cannot open file " + settings + ": it is not a regular file"});
            EXPECT_EQ(refused,
                      QStringList{"Cannot create file " + settings + ": it is not a regular file"});
        } else {
            EXPECT_EQ(asked.errors, QStringList{});
            EXPECT_EQ(refused, QStringList{});
            // Opened by the target's own name, to show that the settings were written through the
            // link.
            const QSettings written(other, QSettings::IniFormat);
            EXPECT_EQ(written.value("settings/lastfile").toString(), site);
            EXPECT_EQ(written.value("MRU_Files_QuillmarkF/File_0").toString(), site);
            EXPECT_EQ(written.value("other/kept").toInt(), 1) << "what others wrote stays";
        }
        // The next case uses the same two names. Removing a link takes away the link and not its
        // target, so both are removed; where other was never made, the second call just fails.
        QFile::remove(settings);
        QFile::remove(other);
    }
}

TEST_F(TWindow, ArgumentWinsAndMissingLastFileOpensNothing) {
    const QString a = WriteSite("a.xml", "<page id='p'/>");
    const QString b = WriteSite("b.xml", "<page id='q'/>");
    Start(a);
    prompts->Confirms = {false};
    window->close();
    Stop();
    // The settings now name a.xml as the last file, but the argument b.xml has to win.
    Start(b);
    EXPECT_EQ(window->DocumentFile(), b);
    prompts->Confirms = {false};
    window->close();
    Stop();

    QFile::remove(b);
    // The last file was deleted above, so this start has a name to open but no file. It must go on
    // without a site and without an error message.
    Start();
    EXPECT_EQ(window->DocumentFile(), "");
    EXPECT_TRUE(window->Tree().Empty());
    Trigger("Save1");  // off without a site
    EXPECT_EQ(asked.errors, QStringList{});
    Stop();
    // The run that opened nothing must not leave b.xml in the settings, or the following start
    // would look for it again.
    EXPECT_EQ(QSettings(SettingsFile(), QSettings::IniFormat).value("settings/lastfile").toString(),
              "")
        << "nothing opened or saved under a new name in that run";
}

TEST_F(TWindow, NodeCommandsThroughThePopup) {
    const QString file = WriteSite("s.xml",
                                   "<page id='home'/><folder id='f'><notes>n</notes></folder>"
                                   "<page id='p'><links><link href='home'/></links></page>");
    Start(file);
    TSiteTree& tree = window->Tree();

    window->SelectNode(tree.FindNode("f"));
    window->treepopPopup();
    // Reads the states as the pop-up last set them, so treepopPopup has to run after the node is
    // selected and before this is asked.
    auto enabled = [&](const char* name) { return window->findChild<QAction*>(name)->isEnabled(); };
    EXPECT_TRUE(enabled("AddPage1"));
    EXPECT_FALSE(enabled("DeletePage1")) << "a folder with notes is not empty";
    EXPECT_FALSE(enabled("Homepage1"));

    window->SelectNode(tree.FindNode("home"));
    Popup("Homepage1");
    EXPECT_EQ(tree.Root()->GetAttribute("homepage"), "home");

    // "f" is taken by the folder, so the first answer brings the error and the box comes back with
    // "f" in it. The nullopt then cancels, and the node keeps the name "home", which the next
    // rename shows as its preset text.
    prompts->Inputs = {QString("f"), std::nullopt};
    Popup("RenamePage1");
    EXPECT_EQ(asked.errors, QStringList{"A page named f allready exists."});
    EXPECT_EQ(asked.inputs.last(), "Node|Change nodename:|f") << "the box again, as typed";
    prompts->Inputs = {QString("start")};
    Popup("RenamePage1");
    EXPECT_EQ(asked.inputs.last(), "Node|Change nodename:|home");
    // Renaming has to carry along whatever refers to the node by its id: the root's homepage
    // attribute and the link in page "p". Otherwise both would point to a name that no longer
    // exists.
    EXPECT_EQ(tree.Root()->GetAttribute("homepage"), "start");
    EXPECT_EQ(tree.FindNode("p")->FindPath("links/link")->GetAttribute("href"), "start");
    EXPECT_EQ(window->Model().data(window->Model().IndexOf(tree.FindNode("start"))).toString(),
              "start");

    window->SelectNode(tree.FindNode("start"));
    Popup("DeletePage1");
    EXPECT_EQ(tree.FindNode("start"), nullptr);
    EXPECT_EQ(window->SelectedNode(), tree.Root()) << "the parent is selected";
    // Deleting clears the references as well: the homepage attribute is emptied and the link in
    // "p" is removed, which leaves its links element with no children.
    EXPECT_EQ(tree.Root()->GetAttribute("homepage"), "");
    EXPECT_EQ(tree.FindNode("p")->FindChild("links")->Children().Count(), 0);

    // The first answer cancels the box and the second is an empty name; neither adds a page, so
    // the root still has its two children, "f" and "p".
    prompts->Inputs = {std::nullopt, QString("")};
    Popup("AddPage1");
    Popup("AddPage1");
    EXPECT_EQ(window->Model().rowCount(window->Model().IndexOf(tree.Root())), 2);

    // Only an empty root folder offers Delete, and then refuses.
    prompts->Confirms = {false};
    window->mekMruMenu1SelectFile(WriteSite("empty.xml", ""));
    window->SelectNode(tree.Root());
    Popup("DeletePage1");
    EXPECT_EQ(asked.errors.last(), "You can not delete the site (root) folder.");
    prompts->Confirms = {false};
}

TEST_F(TWindow, EachSiteIsReadWithItsOwnDeclaration) {
    const QString utf8 = File("utf8.xml");
    StringToFile(QFile::encodeName(utf8).toStdString(),
                 "<?xml version='1.0' encoding='UTF-8'?><quillmark><config><template>t"
                 "</template></config><site><folder id='site'><page id='caf\xC3\xA9'/>"
                 "</folder></site></quillmark>");
    // This file names no encoding, and its é is the single byte E9. The tree keeps that byte in
    // the id, which is why the search below uses it, while the model turns it into the same text
    // as the UTF-8 spelling.
    const QString latin1 = WriteSite("latin1.xml", "<page id='caf\xE9'/>");
    Start(utf8);
    prompts->Confirms = {false};
    window->mekMruMenu1SelectFile(latin1);
    const QModelIndex page = window->Model().IndexOf(window->Tree().FindFirstPage("caf\xE9"));
    EXPECT_EQ(window->Model().data(page).toString(), QString::fromUtf8("caf\xC3\xA9"));
    Trigger("Save1");
    const std::string saved = Bytes(latin1);
    // Searching backwards from position 0 can match only at the very start. The saved file now
    // names the encoding that was assumed on reading, so the byte E9 in it keeps its meaning for
    // other programs.
    EXPECT_EQ(saved.rfind("<?xml version='1.0' encoding='ISO-8859-1' ?>", 0), 0u) << saved;
    EXPECT_NE(saved.find("caf\xE9"), std::string::npos) << "the user's bytes stay as they were";
    prompts->Confirms = {false};
}

TEST_F(TWindow, APageThatGrowsWithoutEndIsAnErrorAndTheWindowStays) {
    // Each field holds ten references to the next, so every level multiplies the text by ten. From
    // [c1] through c10 that makes 10,000,000,000 copies of "[c11]" at five bytes each, about 50 GB
    // from a file of a few hundred bytes, so the expansion has to stop at its limit and not when
    // memory runs out.
    std::string values;
    for (int i = 1; i <= 10; ++i) {
        values += "<c" + std::to_string(i) + ">";
        for (int copy = 0; copy < 10; ++copy) values += "[c" + std::to_string(i + 1) + "]";
        values += "</c" + std::to_string(i) + ">";
    }
    const QString file = File("bomb.xml");
    StringToFile(QFile::encodeName(file).toStdString(),
                 "<quillmark><config><template customfields='c1;c2;c3;c4;c5;c6;c7;c8;c9;c10'>"
                 "[c1]</template></config><site><folder id='site'><page id='bomb'>" +
                     values + "</page><page id='fine'/></folder></site></quillmark>");
    Start(file);
    window->SelectNode(window->Tree().FindFirstPage("bomb"));
    ASSERT_EQ(asked.errors.size(), 1);
    EXPECT_TRUE(asked.errors[0].startsWith("The page \"bomb\" grows past 64 MB"))
        << asked.errors[0].toStdString();
    ShowPage("fine");
    // Page "fine" has no c1 element, so the placeholder of the template stays in the text as it
    // is.
    EXPECT_EQ(window->Viewer()->Html(), "[c1]") << "the window goes on";
    prompts->Confirms = {false};
}

TEST_F(TWindow, TextsOutsideTheEncodingBecomeCharacterReferences) {
    // An ISO-8859-1 site (its file names no encoding): "€" is stored as a
    // reference, the tree shows the character, and the status bar says why
    // once for the site.
    Start(WriteSite("s.xml", ""));
    const QString told = "This site is ISO-8859-1: characters it lacks are stored as references. "
                         "Site > Convert to UTF-8 stores them as they are.";
    window->SelectNode(window->Tree().Root());
    // The é exists in ISO-8859-1, so this page is stored without a reference and must not bring up
    // the message.
    prompts->Inputs = {QString::fromUtf8("caf\xC3\xA9")};
    Popup("AddPage1");
    EXPECT_NE(window->statusBar()->currentMessage(), told) << "nothing lacking yet";
    window->SelectNode(window->Tree().Root());
    prompts->Inputs = {QString::fromUtf8("caf\xC3\xA9 \xE2\x82\xAC")};
    Popup("AddPage1");
    const TSiteTree::Node* page = window->SelectedNode();
    ASSERT_NE(page, nullptr);
    // One id shows both ways of storing: é is the byte E9, and €, which is U+20AC or 8364 in
    // decimal, becomes a reference. The model turns both back into characters.
    EXPECT_EQ(page->GetId(), "caf\xE9 &#8364;");
    EXPECT_EQ(window->Model().data(window->Model().IndexOf(page)).toString(),
              QString::fromUtf8("caf\xC3\xA9 \xE2\x82\xAC"));
    EXPECT_EQ(window->statusBar()->currentMessage(), told);
    // Cleared so that the empty status bar at the end proves the third page, which needs a
    // reference too, did not bring the message again.
    window->statusBar()->clearMessage();
    window->SelectNode(window->Tree().Root());
    prompts->Inputs = {QString::fromUtf8("\xE2\x9C\x93")};
    Popup("AddPage1");
    EXPECT_EQ(window->statusBar()->currentMessage(), "") << "once for the site";
    prompts->Confirms = {false};
}

TEST_F(TWindow, DropsMoveNodesAndTheTreeFollows) {
    const QString file =
        WriteSite("s.xml", "<page id='a'/><page id='b'/><folder id='f'><page id='c'/></folder>");
    Start(file);
    TSiteTree& tree = window->Tree();
    TSiteTreeModel& model = window->Model();
    // The window starts in Link mode, in which the same drops would add links and move nothing.
    window->SetMode(TDropMode::Organise);

    window->SelectNode(tree.FindNode("a"));
    window->treeDragDrop(tree.FindNode("a"), tree.FindNode("f"));
    // The root had a, b and f, so two are left. In the folder the moved page comes after "c", at
    // row 1.
    EXPECT_EQ(model.rowCount(model.IndexOf(tree.Root())), 2);
    EXPECT_EQ(model.Node(model.index(1, 0, model.IndexOf(tree.FindNode("f")))), tree.FindNode("a"));
    EXPECT_TRUE(window->TreeView()->isExpanded(model.IndexOf(tree.FindNode("f"))));
    EXPECT_EQ(window->SelectedNode(), tree.FindNode("a")) << "the moved node stays selected";

    window->treeDragDrop(tree.FindNode("a"), tree.FindNode("b"));
    // Dropped on a page, the node goes beside it and not into it: "a" leaves the folder and takes
    // row 0 of the root, in front of "b".
    EXPECT_EQ(model.Node(model.index(0, 0, model.IndexOf(tree.Root()))), tree.FindNode("a"));

    // A drag from outside the tree is refused.
    QMimeData data;
    data.setText("x");
    QDropEvent drop(window->TreeView()->visualRect(model.IndexOf(tree.FindNode("b"))).center(),
                    Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
    // No drag of this program is under way, so the event has no source object, as with a drag from
    // another program. It goes to the viewport, which is the part of an item view that receives
    // drops.
    QApplication::sendEvent(window->TreeView()->viewport(), &drop);
    EXPECT_FALSE(drop.isAccepted());
    prompts->Confirms = {false};
}

TEST_F(TWindow, RightClickActsOnTheNodeUnderThePointer) {
    const QString file = WriteSite("s.xml", "<page id='a'/><page id='b'/>");
    Start(file);
    TSiteTree& tree = window->Tree();
    // An item in a closed branch has an empty rectangle, which would leave the click below without
    // a place to go.
    window->TreeView()->expandAll();
    window->SelectNode(tree.FindNode("a"));
    const QRect b = window->TreeView()->visualRect(window->Model().IndexOf(tree.FindNode("b")));
    // Another node is selected beforehand, so the test can tell that the right click itself moves
    // the selection before the pop-up's commands are set.
    QTest::mouseClick(window->TreeView()->viewport(), Qt::RightButton, {}, b.center());
    EXPECT_EQ(window->SelectedNode(), tree.FindNode("b"));
    EXPECT_TRUE(window->findChild<QAction*>("DeletePage1")->isEnabled());
    // The pop-up opened by the click is closed, so that it doesn't take the next one.
    window->TreePopup()->hide();

    // On empty space: no node, and the commands that need one are off.
    const QPoint below(b.center().x(), window->TreeView()->viewport()->height() - 2);
    // Two pixels above the lower edge of the view, which is empty because the tree has just three
    // rows.
    QTest::mouseClick(window->TreeView()->viewport(), Qt::RightButton, {}, below);
    EXPECT_EQ(window->SelectedNode(), nullptr);
    for (const char* command :
         {"AddPage1", "AddFolder1", "RenamePage1", "DeletePage1", "Homepage1"})
        EXPECT_FALSE(window->findChild<QAction*>(command)->isEnabled()) << command;
    window->TreePopup()->hide();
}

TEST_F(TWindow, HelpAndAbout) {
    Start();
    Trigger("Contents1");
    ASSERT_NE(window->Help(), nullptr);
    EXPECT_TRUE(window->Help()->isVisible());
    // The manual opens at a section, named by the part of its address after the "#".
    EXPECT_EQ(window->Help()->source().fragment(), "Quillmark");
    Trigger("About1");
    ASSERT_EQ(asked.messages.size(), 1);
    // Four parts mean three line breaks in the message.
    EXPECT_EQ(asked.messages[0].split('\n').size(), 4);
    EXPECT_TRUE(asked.messages[0].endsWith("Build: 20030418"));
}

TEST(AppPaths, BesideTheProgramOrInstalled) {
    QTemporaryDir root;
    const QString program = root.path() + "/usr/bin/";
    QDir().mkpath(program);
    // The choice rests on a templates folder beside the program. There is none yet, so usr/bin/
    // leads to usr/share/quillmark/; once the folder is made, the same call gives the program's
    // own folder.
    EXPECT_EQ(DataFolder(program), root.path() + "/usr/share/quillmark/") << "installed";
    QDir().mkpath(program + "templates");
    EXPECT_EQ(DataFolder(program), program) << "run from its build folder";
    // The program's folder can be written to at this point, so settings and output stay beside the
    // program.
    EXPECT_EQ(SettingsFilePath(program, "quillmark"), program + "quillmark.ini");
    EXPECT_EQ(DefaultOutputFolder(program), program + "websites/");

    // Permissions don't hold the superuser back, so the folder made read-only below would still
    // count as writable. The checks above have run by then.
    if (::geteuid() == 0) GTEST_SKIP() << "the superuser may write into any folder";
    const QString home = root.path() + "/home";
    // Points the user's configuration and data folders into the temporary one, so the expected
    // paths are known and don't depend on who runs the test.
    qputenv("XDG_CONFIG_HOME", (home + "/config").toUtf8());
    qputenv("XDG_DATA_HOME", (home + "/data").toUtf8());
    // Without the write permission the folder can still be entered and read, so what changes is
    // where settings and output go: now to the user's folders.
    QFile::setPermissions(program, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    EXPECT_EQ(SettingsFilePath(program, "quillmark"), home + "/config/Quillmark/quillmark.ini");
    EXPECT_EQ(DefaultOutputFolder(program), home + "/data/Quillmark/websites/");
    // Given back so that the temporary folder can be removed, since deleting the templates folder
    // needs write permission on the folder that holds it.
    QFile::setPermissions(program,
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    // The environment belongs to the whole process, and tests that run later would otherwise see
    // these paths.
    qunsetenv("XDG_CONFIG_HOME");
    qunsetenv("XDG_DATA_HOME");
}

}  // namespace
