// The settings file while the window lives: the recent files and the last
// folder written as they change, the windows' geometry kept across a restart
// and checked when it is read back, the folders Open and Save As start in,
// and folders chosen for the site made when they are missing.

#include <sys/stat.h>

#include <QAction>
#include <QApplication>
#include <QDataStream>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QSettings>
#include <QSplitter>
#include <QStatusBar>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include "AppPaths.h"
#include "EditorU.h"
#include "FolderDialog.h"
#include "HelpU.h"
#include "PageSourceU.h"
#include "Prompts.h"
#include "WindowFixture.h"
#include "WindowGeometry.h"
#include "mekMruMenu.h"
#include "mekStrings.h"

namespace {

using TSettings = TWindowTest;

// The settings file as another program sees it while the window lives.
QVariant Stored(const QString& file, const QString& key) {
    return QSettings(file, QSettings::IniFormat).value(key);
}

QStringList StoredRecentFiles(const QString& file) {
    const QSettings settings(file, QSettings::IniFormat);
    QStringList files;
    const int count = settings.value("MRU_Files_QuillmarkF/Count").toInt();
    for (int i = 0; i < count; ++i)
        files << settings.value("MRU_Files_QuillmarkF/File_" + QString::number(i)).toString();
    return files;
}

// HOME for the length of a test, so that the documents folder is the test's.
class TScopedHome {
public:
    explicit TScopedHome(const QString& home) : FOld(qgetenv("HOME")) {
        QDir().mkpath(home);
        qputenv("HOME", QFile::encodeName(home));
    }
    ~TScopedHome() { qputenv("HOME", FOld); }

private:
    QByteArray FOld;
};

QSplitter* MainSplitter(TQuillmarkF& window) {
    return window.findChild<QSplitter*>("dfsSplitter1");
}

TEST_F(TSettings, RecentFilesAndLastFolderAreWrittenAtOnce) {
    QDir().mkpath(File("sub"));
    const QString a = WriteSite("a.xml", "<page id='p'/>");
    const QString b = File("sub/b.xml");
    const QString broken = WriteSite("broken.xml", "");
    StringToFile(QFile::encodeName(broken).toStdString(), "<quillmark><site/></quillmark>");
    Start();
    const QString settings = SettingsFile();

    prompts->OpenFiles = {a};
    Trigger("Open1");
    ASSERT_EQ(window->DocumentFile(), a);
    EXPECT_EQ(StoredRecentFiles(settings), QStringList{a});
    EXPECT_EQ(Stored(settings, "settings/lastfile").toString(), a);
    EXPECT_EQ(Stored(settings, "settings/lastfolder").toString(), QFileInfo(a).absolutePath());

    // Save As: on the list at once, and its folder is the last one.
    prompts->SaveFiles = {b};
    Trigger("SaveAs1");
    EXPECT_EQ(window->DocumentFile(), b);
    EXPECT_EQ(window->Mru()->Files(), (QStringList{b, a}));
    EXPECT_EQ(StoredRecentFiles(settings), (QStringList{b, a}));
    EXPECT_EQ(Stored(settings, "settings/lastfile").toString(), b);
    EXPECT_EQ(Stored(settings, "settings/lastfolder").toString(), File("sub"));

    // A file that does not open stays on the list; the last file and
    // folder stay those of the site that opened.
    emit window->Mru()->SelectFile(broken);  // as its entry does
    EXPECT_EQ(asked.errors, QStringList{"Missing quillmark/site/folder tag."});
    EXPECT_EQ(StoredRecentFiles(settings), (QStringList{broken, b, a}));
    EXPECT_EQ(Stored(settings, "settings/lastfile").toString(), b);
    EXPECT_EQ(Stored(settings, "settings/lastfolder").toString(), File("sub"));

    // RememberFile, as New calls it once it has saved a site.
    const QString saved = WriteSite("new.xml", "<page id='n'/>");
    window->RememberFile(saved);
    EXPECT_EQ(StoredRecentFiles(settings), (QStringList{saved, broken, b, a}));
    EXPECT_EQ(Stored(settings, "settings/lastfile").toString(), saved);
}

// Two windows of the program write the same settings file: each puts its
// own files at the top of the list the file holds, so neither loses the
// other's.
TEST_F(TSettings, TwoWindowsKeepEachOthersRecentFiles) {
    const QString a = WriteSite("a.xml", "<page id='p'/>");
    const QString b = WriteSite("b.xml", "<page id='p'/>");
    const QString c = WriteSite("c.xml", "<page id='p'/>");
    Start(a);
    TScriptedPrompts::Log otherAsked;
    auto other = std::make_unique<TQuillmarkF>(AppDir(), SettingsFile(),
                                               std::make_unique<TScriptedPrompts>(&otherAsked),
                                               File("recovery-other"));
    other->show();
    other->LoadSite(b);
    EXPECT_EQ(StoredRecentFiles(SettingsFile()), (QStringList{b, a}));
    window->LoadSite(c);
    EXPECT_EQ(StoredRecentFiles(SettingsFile()), (QStringList{c, b, a}));
    EXPECT_EQ(window->Mru()->Files(), (QStringList{c, b, a})) << "the menu shows the list written";
    other.reset();  // its exit writes no list of its own over this one
    EXPECT_EQ(StoredRecentFiles(SettingsFile()), (QStringList{c, b, a}));
    Stop();
    EXPECT_EQ(StoredRecentFiles(SettingsFile()), (QStringList{c, b, a}));
    EXPECT_EQ(otherAsked.errors, QStringList{});
}

// A settings file that cannot be written says so once on the status bar,
// never in a box, whatever changes; once it can be written again, a new
// failure is said again.
TEST_F(TSettings, AFailedWriteIsSaidOnceOnTheStatusBar) {
    const QString a = WriteSite("a.xml", "<page id='p'/>");
    const QString b = WriteSite("b.xml", "<page id='p'/>");
    Start();
    const QString settings = SettingsFile();
    const QString refused = "Cannot create file " + settings + ": it is not a regular file";
    auto blockSettings = [&] {
        QFile::remove(settings);
        ASSERT_EQ(::mkfifo(QFile::encodeName(settings).constData(), 0600), 0);
    };
    blockSettings();
    window->LoadSite(a);
    EXPECT_EQ(window->statusBar()->currentMessage(), refused);
    window->statusBar()->clearMessage();
    window->LoadSite(b);
    window->move(window->pos() + QPoint(7, 5));
    QTest::qWait(TWindowGeometry::kGatherMilliseconds + 300);
    EXPECT_EQ(window->statusBar()->currentMessage(), "") << "the same failure is said once";

    QFile::remove(settings);
    window->LoadSite(a);
    EXPECT_EQ(StoredRecentFiles(settings), (QStringList{a, b})) << "what was not written follows";
    blockSettings();
    window->LoadSite(b);
    EXPECT_EQ(window->statusBar()->currentMessage(), refused);
    EXPECT_EQ(asked.errors, QStringList{});
    QFile::remove(settings);
}

// The folders Open and Save As start in: the last folder used while it is
// there, else the documents folder, else the home folder; never the
// program's folder. A saved site's Save As starts at its own file.
TEST_F(TSettings, OpenAndSaveAsStartInTheLastFolderUsed) {
    const TScopedHome home(File("home"));
    const QString documents = File("home/Documents");
    const QString last = File("last");
    const struct {
        const char* name;
        bool documentsThere;
        const char* lastFolder;  // in the settings file; nullptr: none
        QString expected;
    } cases[] = {
        {"nothing used yet", true, nullptr, documents + "/"},
        {"no documents folder", false, nullptr, File("home") + "/"},
        {"the last folder", true, "last", last + "/"},
        {"the last folder is gone", true, "gone", documents + "/"},
    };
    QDir().mkpath(last);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.documentsThere) {
            QDir().mkpath(documents);
        } else {
            QDir(documents).removeRecursively();
        }
        QFile::remove(SettingsFile());
        if (c.lastFolder) {
            QSettings(SettingsFile(), QSettings::IniFormat)
                .setValue("settings/lastfolder", File(c.lastFolder));
        }
        asked = {};
        Start();
        prompts->OpenFiles = {""};
        Trigger("Open1");
        window->NewUntitled();  // a site never saved
        prompts->SaveFiles = {""};
        Trigger("SaveAs1");
        ASSERT_EQ(asked.openDialogs.size(), 1);
        EXPECT_EQ(asked.openDialogs[0],
                  "Open Quillmark document|" + c.expected + "|XML Files (*.xml)");
        ASSERT_EQ(asked.saveDialogs.size(), 1);
        EXPECT_EQ(asked.saveDialogs[0],
                  "Save Quillmark document|" + c.expected + "site.xml|XML Files (*.xml)");
        prompts->Confirms = {false};
        window->close();
        Stop();
    }

    // A saved site starts at its own file; Open then starts in its folder.
    QDir().mkpath(File("sites"));
    const QString site = WriteSite("sites/mine.xml", "<page id='p'/>");
    asked = {};
    Start(site);
    prompts->SaveFiles = {""};
    Trigger("SaveAs1");
    prompts->OpenFiles = {""};
    Trigger("Open1");
    EXPECT_EQ(asked.saveDialogs,
              QStringList{"Save Quillmark document|" + site + "|XML Files (*.xml)"});
    EXPECT_EQ(asked.openDialogs,
              QStringList{"Open Quillmark document|" + File("sites") + "/|XML Files (*.xml)"});
}

TEST_F(TSettings, GeometryIsWrittenAsItChangesAndRestored) {
    Start();
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    // Each where it is put (or as near as its smallest size lets it).
    auto place = [&](QWidget* widget, const QRect& wanted) {
        widget->setGeometry(wanted.translated(screen.topLeft()));
        return widget->geometry();
    };
    const QRect main = place(window.get(), {40, 50, 640, 420});
    MainSplitter(*window)->setSizes({200, 440});
    window->Editor()->show();
    const QRect editor = place(window->Editor(), {100, 60, 380, 330});
    window->PageSource()->show();
    const QRect source = place(window->PageSource(), {60, 40, 500, 350});
    window->PageSource()->hide();
    window->Contents1Click();
    ASSERT_TRUE(window->Help());
    const QRect help = place(window->Help(), {20, 30, 400, 300});
    const QList<int> sizes = MainSplitter(*window)->sizes();

    // Written a moment after the last change, while the window lives.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            return Stored(SettingsFile(), "geometry/QuillmarkF").toByteArray() ==
                   window->saveGeometry();
        },
        5000));
    EXPECT_EQ(Stored(SettingsFile(), "geometry/EditorF").toByteArray(),
              window->Editor()->saveGeometry());
    EXPECT_EQ(Stored(SettingsFile(), "geometry/dfsSplitter1").toString(),
              TWindowGeometry::SplitterValue(MainSplitter(*window)));
    window->Editor()->Close();
    Stop();

    Start();
    EXPECT_EQ(window->geometry(), main);
    EXPECT_EQ(MainSplitter(*window)->sizes(), sizes);
    EXPECT_EQ(window->Editor()->geometry(), editor) << "before it is opened";
    EXPECT_EQ(window->PageSource()->geometry(), source);
    window->Contents1Click();
    ASSERT_TRUE(window->Help());
    EXPECT_EQ(window->Help()->geometry(), help);
    // The find panel was hidden when the window closed: its pane opens as
    // before, not shut to nothing.
    auto* panel = window->findChild<QWidget*>("FindPanel");
    ASSERT_TRUE(panel);
    const int shown = panel->height();
    window->NewUntitled();  // Find in Site needs a site
    Trigger("FindInSite1");
    ASSERT_TRUE(panel->isVisible());
    EXPECT_TRUE(QTest::qWaitFor([&] { return panel->height() > 20; }, 3000))
        << "was " << shown << " is " << panel->height() << " stored "
        << Stored(SettingsFile(), "geometry/leftSplitter").toString().toStdString();

    // Maximised, and back to its size when no longer maximised.
    window->showMaximized();
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->isMaximized(); }, 5000));
    Stop();
    Start();
    EXPECT_TRUE(window->isMaximized());
    window->showNormal();
    EXPECT_TRUE(QTest::qWaitFor([&] { return window->geometry() == main; }, 5000))
        << window->geometry().x() << "," << window->geometry().y() << " "
        << window->geometry().width() << "x" << window->geometry().height();
}

// saveGeometry's bytes for a window at rectangle on the screens there are.
QByteArray GeometryAt(const QRect& rectangle) {
    QWidget probe;
    probe.setGeometry(rectangle);
    return probe.saveGeometry();
}

// Bytes that begin as saveGeometry's do, with normal as the window's
// rectangle.
QByteArray GeometryWithNormal(const QRect& normal) {
    QByteArray bytes = GeometryAt(QRect(10, 10, 300, 200));
    QDataStream stream(&bytes, QIODevice::ReadWrite);
    stream.setVersion(QDataStream::Qt_4_0);
    stream.skipRawData(4 + 2 + 2 + 16);  // magic, version, frame
    stream << normal;
    return bytes;
}

// The settings file is the user's to edit: whatever it holds for the
// geometry leaves each window and splitter as it would be without it, or at
// worst within reach on a screen; nothing is said and nothing breaks.
TEST_F(TSettings, UntrustedGeometryFallsBackToTheDefault) {
    Start();
    const QRect mainDefault = window->geometry();
    const QList<int> splitterDefault = MainSplitter(*window)->sizes();
    const QRect editorDefault = window->Editor()->geometry();
    Stop();
    const QRect far(20000, 20000, 400, 300);
    const QByteArray good = GeometryAt(QRect(30, 40, 500, 300));
    const struct {
        const char* name;
        QVariant window;    // for the main window and the page editor
        QVariant splitter;  // for the splitter between tree and preview
    } cases[] = {
        {"text", QString("garbage"), QString("garbage")},
        {"empty", QByteArray(), QString()},
        {"a number", 42, 42},
        {"lists", QStringList{"1", "2"}, QStringList{"1", "2"}},
        {"other bytes", QByteArray("\x01\xd9\xd0\xcb\x00\x03\x00\x00 and then nothing", 26),
         QString("1 2 3")},
        {"cut short", good.left(12), QString("300")},
        {"off every screen", GeometryAt(far), QString("-5 800")},
        {"no size", GeometryWithNormal(QRect(10, 10, 0, 0)), QString("0 0")},
        {"a negative size", GeometryWithNormal(QRect(10, 10, -500, -400)),
         QString("2147483647 2147483647")},
        {"beyond any size", GeometryWithNormal(QRect(0, 0, 2000000000, 2000000000)),
         QString("300 x")},
        {"larger than the screen", GeometryWithNormal(QRect(0, 30, 5000, 4000)),
         QString("1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20 21 22 23 24 25")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(SettingsFile());
        {
            QSettings settings(SettingsFile(), QSettings::IniFormat);
            settings.setValue("geometry/QuillmarkF", c.window);
            settings.setValue("geometry/EditorF", c.window);
            settings.setValue("geometry/dfsSplitter1", c.splitter);
            // A count of recent files far beyond the list is read no further.
            settings.setValue("MRU_Files_QuillmarkF/Count", 2147483647);
        }
        asked = {};
        Start();
        EXPECT_EQ(asked.errors, QStringList{});
        EXPECT_LE(window->Mru()->Files().size(), 4);
        const QRect screen = window->screen()->availableGeometry();
        if (std::string_view(c.name) == "larger than the screen") {
            // Qt fits a window larger than the screen into it.
            EXPECT_TRUE(screen.intersects(window->geometry()));
            EXPECT_LE(window->width(), screen.width());
        } else {
            EXPECT_EQ(window->geometry(), mainDefault);
            EXPECT_EQ(window->Editor()->geometry(), editorDefault);
            EXPECT_EQ(MainSplitter(*window)->sizes(), splitterDefault);
        }
        Stop();
    }
}

// Site > Output Folder and Site Files Folder take a folder that does not
// exist yet and make it, with the folders above it; one that cannot be made
// is an error naming it and the system's reason, and nothing is stored.
TEST_F(TSettings, AChosenFolderIsMadeWhenMissing) {
    const QString site = WriteSite("mysite.xml", "<page id='p'/>");
    StringToFile(QFile::encodeName(File("plain")).toStdString(), "a file, not a folder");
    Start(site);
    auto config = [&](const char* attribute) {
        return window->Site().Doc().FindChild("config")->GetAttribute(attribute);
    };
    const struct {
        const char* action;
        const char* attribute;
        QString chosen;
        const char* stored;  // nullptr: refused
        QString error;
    } cases[] = {
        {"OutputFolder1", "output", File("mysite-html"), "mysite-html", {}},
        {"OutputFolder1", "output", File("deep/er/out"), "deep/er/out", {}},
        {"SiteFilesFolder1", "assets", File("assets"), "assets", {}},
        {"OutputFolder1", "output", File("plain/out"), nullptr,
         "Cannot create folder " + File("plain/out") + ": Not a directory"},
        {"SiteFilesFolder1", "assets", File("plain"), nullptr,
         "Cannot create folder " + File("plain") + ": Not a directory"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.chosen.toStdString());
        asked = {};
        const std::string before = config(c.attribute);
        const QString undo = window->findChild<QAction*>("Undo1")->text();
        prompts->Folders = {c.chosen};
        Trigger(c.action);
        if (c.stored) {
            EXPECT_EQ(asked.errors, QStringList{});
            EXPECT_TRUE(QFileInfo(c.chosen).isDir());
            EXPECT_EQ(config(c.attribute), c.stored);
        } else {
            EXPECT_EQ(asked.errors, QStringList{c.error});
            EXPECT_EQ(config(c.attribute), before);
            EXPECT_EQ(window->findChild<QAction*>("Undo1")->text(), undo) << "no step";
        }
    }
    EXPECT_TRUE(QFileInfo(File("plain")).isFile());
    prompts->Confirms = {false};
}

// The real folder dialog, as TDialogPrompts shows it: it offers to make new
// folders, and Choose takes the folder proposed even when it does not exist
// yet, with no "Directory not found".
TEST_F(TSettings, TheFolderDialogTakesAFolderThatDoesNotExistYet) {
    QDir().mkpath(File("there"));
    const struct {
        const char* name;
        QString proposed;
        bool choose;  // else Cancel
        QString expected;
    } cases[] = {
        {"missing, two levels down", File("new/site-html"), true, File("new/site-html")},
        {"there", File("there"), true, File("there")},
        {"cancelled", File("there"), false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QStringList seen;  // what showed: the dialog's state, and any message box
        QTimer answer;
        answer.setInterval(20);
        QObject::connect(&answer, &QTimer::timeout, [&] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                seen << "message: " + box->text();
                box->reject();
                return;
            }
            auto* dialog = qobject_cast<TFolderDialog*>(QApplication::activeModalWidget());
            if (!dialog || !dialog->isVisible()) return;
            auto* newFolder = dialog->findChild<QToolButton*>("newFolderButton");
            seen << QString("new folder: ") +
                        (newFolder && newFolder->isVisible() && newFolder->isEnabled() ? "yes"
                                                                                       : "no");
            auto* choose = dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Open);
            seen << QString("choose: ") + (choose->isEnabled() ? "on" : "off");
            if (c.choose) {
                QTest::mouseClick(choose, Qt::LeftButton);
            } else {
                dialog->reject();
            }
            answer.stop();
        });
        answer.start();
        TDialogPrompts prompts;
        const QString chosen = prompts.ChooseFolder(nullptr, "Output Folder", c.proposed);
        answer.stop();
        EXPECT_EQ(chosen, c.expected);
        EXPECT_EQ(seen, (QStringList{"new folder: yes", "choose: on"}));
        EXPECT_FALSE(QFileInfo::exists(File("new"))) << "the dialog itself makes nothing";
    }
}

}  // namespace
