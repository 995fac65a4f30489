// File > New Site in the real window: the dialog's gallery with pictures
// drawn by the preview's engine and kept in a cache, the checks on the name
// and the folder, OK making, saving and opening the site, and Cancel making
// nothing. Then the start page the empty window shows, and the demo's copy.

#include <QAction>
#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QStatusBar>
#include <QTest>

#include "AppPaths.h"
#include "DemoSite.h"
#include "NewSiteU.h"
#include "PreviewView.h"
#include "SiteConversion.h"
#include "StartPage.h"
#include "TemplateThumbnails.h"
#include "WindowFixture.h"
#include "mekMruMenu.h"
#include "mekStrings.h"

namespace fs = std::filesystem;

namespace {

std::string Local(const QString& path) {
    return QFile::encodeName(path).toStdString();
}

class TNewSite : public TWindowTest {
protected:
    // Opens File > New Site as the user does, with its key.
    TNewSiteF* OpenDialog() {
        // A dialog closed before goes when the events come round.
        EXPECT_TRUE(QTest::qWaitFor([&] { return !window->findChild<TNewSiteF*>(); }));
        window->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(window.get()));
        QWidget* focus = QApplication::focusWidget();
        QTest::keyClick(focus ? focus : window.get(), Qt::Key_N, Qt::ControlModifier);
        auto* dialog = window->findChild<TNewSiteF*>();
        EXPECT_NE(dialog, nullptr);
        if (dialog) {
            EXPECT_TRUE(QTest::qWaitForWindowExposed(dialog));
        }
        return dialog;
    }
    static QPushButton* Ok(TNewSiteF* dialog) {
        return dialog->buttons->button(QDialogButtonBox::Ok);
    }
    static void ChooseTemplate(TNewSiteF* dialog, const QString& title) {
        const auto items = dialog->lstTemplates->findItems(title, Qt::MatchExactly);
        ASSERT_EQ(items.size(), 1) << title.toStdString();
        dialog->lstTemplates->setCurrentItem(items[0]);
    }
    // Waits until every template of the gallery shows its picture, and
    // gives them by template file.
    static QMap<QString, QImage> Pictures(TNewSiteF* dialog) {
        QListWidget* list = dialog->lstTemplates;
        const bool all = QTest::qWaitFor(
            [&] {
                for (int row = 0; row < list->count(); ++row) {
                    if (!list->item(row)->data(TNewSiteF::kDrawnRole).toBool()) return false;
                }
                return true;
            },
            60000);
        EXPECT_TRUE(all);
        QMap<QString, QImage> pictures;
        for (int row = 0; row < list->count(); ++row) {
            const QListWidgetItem* item = list->item(row);
            pictures[item->data(Qt::UserRole).toString()] =
                item->icon().pixmap(TTemplateThumbnails::kSize).toImage();
        }
        return pictures;
    }
    // The number of colours in a picture (a blank one has one or two).
    static int Colours(const QImage& picture) {
        QSet<QRgb> colours;
        for (int y = 0; y < picture.height(); y += 3) {
            for (int x = 0; x < picture.width(); x += 3) colours.insert(picture.pixel(x, y));
        }
        return int(colours.size());
    }
};

TEST_F(TNewSite, TheGalleryShowsEachTemplateWithAPictureThatIsKept) {
    // A template of the user's own comes after the program's; other files
    // are no templates.
    QDir().mkpath(File("user/templates"));
    StringToFile(Local(File("user/templates/mine.html")),
                 "<html><body style='background:#c00020'><h1>[page.title]</h1>[content]</body></html>");
    StringToFile(Local(File("user/templates/notes.txt")), "not a template");
    // Too large to draw: it stays, blank, says why, and the others are drawn.
    StringToFile(Local(File("user/templates/huge.html")), std::string(4 * 1024 * 1024 + 1, 'x'));
    Start();
    TNewSiteF* dialog = OpenDialog();
    ASSERT_NE(dialog, nullptr);

    QStringList expected{"Page"};
    for (const QString& name : QDir(AppDir() + "templates").entryList({"*.html"}, QDir::Files, QDir::Name)) {
        if (name != "page.html") expected.append(TemplateTitle(name));
    }
    expected.append({"Huge", "Mine"});
    QStringList shown;
    for (int row = 0; row < dialog->lstTemplates->count(); ++row) {
        shown.append(dialog->lstTemplates->item(row)->text());
    }
    EXPECT_EQ(shown, expected);
    EXPECT_EQ(dialog->lstTemplates->currentRow(), 0) << "the default template is chosen";

    const QMap<QString, QImage> pictures = Pictures(dialog);
    const QString mine = File("user/templates/mine.html");
    const QString huge = File("user/templates/huge.html");
    ASSERT_EQ(pictures.size(), expected.size());
    EXPECT_EQ(dialog->lstTemplates->item(expected.indexOf("Huge"))->toolTip(),
              huge + "\n" + huge + " is larger than 4 MB");
    EXPECT_LE(Colours(pictures.value(huge)), 2) << "blank";
    for (auto it = pictures.begin(); it != pictures.end(); ++it) {
        if (it.key() == huge) continue;
        SCOPED_TRACE(it.key().toStdString());
        EXPECT_EQ(it.value().size(), TTemplateThumbnails::kSize);
        EXPECT_GT(Colours(it.value()), 8) << "a page with sample content, not a blank";
        // Kept under the hash of the template's bytes.
        const QString cached = File("user/thumbnails/") +
                               TTemplateThumbnails::CacheName(QByteArray::fromStdString(
                                   FileToString(Local(it.key()))));
        EXPECT_TRUE(QFileInfo(cached).isFile());
    }
    // The user's template is drawn as it is: mostly its red background.
    const QImage red = pictures.value(mine);
    const QColor corner = red.pixelColor(red.width() - 4, red.height() - 4);
    EXPECT_GT(corner.red(), 150);
    EXPECT_LT(corner.green(), 60);
    dialog->reject();

    // The next dialog takes the pictures from the cache: a picture put there
    // in place of one is what shows; a file that is no picture is drawn again.
    const QString pageCache =
        File("user/thumbnails/") + TTemplateThumbnails::CacheName(QByteArray::fromStdString(
                                       FileToString(Local(AppDir() + "templates/page.html"))));
    QImage marker(TTemplateThumbnails::kSize, QImage::Format_RGB32);
    marker.fill(QColor(0, 0, 255));
    ASSERT_TRUE(marker.save(pageCache, "PNG"));
    const QString mineCache = File("user/thumbnails/") +
                              TTemplateThumbnails::CacheName(QByteArray::fromStdString(
                                  FileToString(Local(mine))));
    StringToFile(Local(mineCache), "no picture");
    dialog = OpenDialog();
    ASSERT_NE(dialog, nullptr);
    const QMap<QString, QImage> again = Pictures(dialog);
    EXPECT_EQ(again[AppDir() + "templates/page.html"].pixelColor(10, 10), QColor(0, 0, 255))
        << "from the cache";
    EXPECT_GT(Colours(again[mine]), 8) << "drawn again";
    QImage redrawn;
    EXPECT_TRUE(redrawn.load(mineCache, "PNG")) << "the broken file is replaced";
    dialog->reject();
    prompts->Confirms = {false};
}

TEST_F(TNewSite, OkMakesTheSiteInAFolderOfItsOwnSavesAndOpensIt) {
    Start();
    EXPECT_EQ(window->findChild<QAction*>("New1")->shortcut(), QKeySequence("Ctrl+N"));
    TNewSiteF* dialog = OpenDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->edFolder->text(), File("Documents")) << "the documents folder";
    EXPECT_TRUE(dialog->edName->hasFocus());
    dialog->edName->setText("Anna's Bakery");
    ChooseTemplate(dialog, "Classic");
    const QString folder = File("Documents/Anna's Bakery");
    const QString file = folder + "/Anna's Bakery.xml";
    EXPECT_EQ(dialog->lblWhere->text(), "The site will be saved as " + file);
    ASSERT_TRUE(Ok(dialog)->isEnabled());
    Ok(dialog)->click();

    ASSERT_TRUE(QFileInfo(file).isFile());
    EXPECT_EQ(window->DocumentFile(), file);
    EXPECT_EQ(window->windowTitle(), "Anna's Bakery.xml - Quillmark");
    EXPECT_FALSE(window->Site().Modified());
    EXPECT_FALSE(window->Site().Journal().CanUndo()) << "a fresh history";
    EXPECT_EQ(window->Tree().Root()->GetId(), "Anna's Bakery");
    EXPECT_EQ(window->Site().PageTemplate(),
              WithUtf8Charset(Trim(FileToString(Local(AppDir() + "templates/classic.html")))));
    EXPECT_EQ(window->Mru()->Files().value(0), file);
    EXPECT_EQ(window->SelectedNode(), window->Tree().FindFirstPage("index"));
    // The file reads back as it was made.
    TSiteDocument reread;
    reread.Load(Local(file), "");
    EXPECT_EQ(reread.RootFolder()->GetAttribute("id"), "Anna's Bakery");
    EXPECT_EQ(asked.errors, QStringList{});
    EXPECT_TRUE(QTest::qWaitFor([&] { return !window->findChild<TNewSiteF*>(); }))
        << "the dialog is gone";
}

TEST_F(TNewSite, WhatCannotBeMadeKeepsOkOffAndCancelMakesNothing) {
    const QString site = WriteSite("open.xml", "<page id='p'/>");
    Start(site);
    const std::string before = window->Site().Doc().GetXmlText();
    QDir().mkpath(File("Documents/Taken"));
    StringToFile(Local(File("Documents/Taken/Taken.xml")), "<quillmark/>");
    StringToFile(Local(File("a file")), "x");

    TNewSiteF* dialog = OpenDialog();
    ASSERT_NE(dialog, nullptr);
    struct Case {
        QString name, folder, problem;
    };
    const Case cases[] = {
        {"", File("Documents"), "Give the site a name."},
        {"   ", File("Documents"), "Give the site a name."},
        {"a/b", File("Documents"), "The name a/b cannot be used as a file name."},
        {"..", File("Documents"), "The name .. cannot be used as a file name."},
        {"tab\there", File("Documents"), "The name tab\there cannot be used as a file name."},
        {QString(252, 'n'), File("Documents"), "The name is too long for a file name."},
        {"Site", "", "Choose the folder to save the site in."},
        {"Site", File("a file"), File("a file") + " is not a folder."},
        {"Taken", File("Documents"),
         File("Documents/Taken/Taken.xml") + " already exists: choose another name or folder."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name.toStdString() + " in " + c.folder.toStdString());
        dialog->edName->setText(c.name);
        dialog->edFolder->setText(c.folder);
        EXPECT_EQ(dialog->lblWhere->text(), c.problem);
        EXPECT_FALSE(Ok(dialog)->isEnabled());
        // Enter does not get past the check either.
        QTest::keyClick(dialog->edName, Qt::Key_Return);
        EXPECT_TRUE(dialog->isVisible());
    }
    // What the disk refuses when the site is made is said, and the dialog
    // stays as it was, with nothing made and the open site kept.
    dialog->edName->setText("Site");
    dialog->edFolder->setText(File("a file/below"));
    ASSERT_TRUE(Ok(dialog)->isEnabled());
    Ok(dialog)->click();
    EXPECT_EQ(asked.errors,
              QStringList{"Cannot create folder " + File("a file/below/Site") + ": Not a directory"});
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(window->DocumentFile(), site);

    // A folder that is not there yet is made; Browse asks for one.
    dialog->edName->setText("Fresh");
    prompts->Folders = {File("New/Place")};
    dialog->cmdBrowse->click();
    EXPECT_EQ(asked.folderDialogs.last(), "Save the site in|" + File("a file/below"));
    EXPECT_EQ(dialog->edFolder->text(), File("New/Place"));
    EXPECT_TRUE(Ok(dialog)->isEnabled());

    // Cancel (Esc) makes nothing and leaves the open site as it was.
    QTest::keyClick(dialog, Qt::Key_Escape);
    EXPECT_FALSE(QFileInfo::exists(File("New")));
    EXPECT_EQ(window->DocumentFile(), site);
    EXPECT_EQ(window->Site().Doc().GetXmlText(), before);
    EXPECT_FALSE(window->Site().Modified());
    EXPECT_EQ(QDir(File("Documents")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
              QStringList{"Taken"});
}

TEST_F(TNewSite, TheStartPageOffersNewOpenTheRecentFilesAndTheDemo) {
    // The demo as the program finds it beside itself.
    fs::create_directories(dir / "app/examples");
    fs::copy(QUILLMARK_SOURCE_DIR "/examples/demo", dir / "app/examples/demo",
             fs::copy_options::recursive);
    const QString odd = WriteSite("<b>odd&co.xml", "<page id='o'/>");
    const QString site = WriteSite("s.xml", "<page id='p'/>");
    Start();
    ASSERT_TRUE(window->Tree().Empty());
    ASSERT_TRUE(WaitShown());
    EXPECT_EQ(Js("document.querySelector('#new').textContent").toString(), "New Site...");
    EXPECT_EQ(Js("document.querySelector('#demo').textContent").toString(), "Open the demo site");
    EXPECT_EQ(Js("document.querySelectorAll('ul.recent a').length").toInt(), 0);

    window->LoadSite(odd);
    window->LoadSite(site);
    Trigger("Close1");
    ASSERT_TRUE(WaitShown());
    // The recent files, newest first, each by its name with its folder; a
    // name is text, never markup.
    EXPECT_EQ(Js("Array.from(document.querySelectorAll('ul.recent a')).map(a => a.firstChild.textContent).join('|')")
                  .toString(),
              "s.xml|<b>odd&co.xml");
    EXPECT_EQ(Js("document.querySelector('ul.recent span').textContent").toString(),
              QString::fromStdString(dir.string()));
    EXPECT_EQ(Js("document.querySelectorAll('ul.recent b').length").toInt(), 0);
    MovePreviewMouse(Center("ul.recent li:nth-child(2) a"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return window->statusBar()->currentMessage() == odd; }));

    // Each link is its command.
    ClickPreview(Center("ul.recent li:nth-child(2) a"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return window->DocumentFile() == odd; }));
    Trigger("Close1");
    ASSERT_TRUE(WaitShown());
    ClickPreview(Center("#demo"));
    const QString demo = AppDir() + "examples/demo/demo.xml";
    EXPECT_TRUE(QTest::qWaitFor([&] { return window->DocumentFile() == demo; }))
        << "a demo the user may write is opened where it is";
    EXPECT_EQ(DemoSiteFile(AppDir()), demo);
    Trigger("Close1");
    ASSERT_TRUE(WaitShown());
    prompts->OpenFiles = {""};
    ClickPreview(Center("#open"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return asked.openDialogs.size() == 1; }));
    ClickPreview(Center("#new"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return window->findChild<TNewSiteF*>() != nullptr; }));
    window->findChild<TNewSiteF*>()->reject();
    EXPECT_TRUE(window->Tree().Empty());
    EXPECT_EQ(asked.errors, QStringList{});

    // Only the start page's own links count.
    struct Link {
        const char* href;
        TStartLink::TKind kind;
        int index;
    };
    const Link links[] = {{"#new", TStartLink::New, 0},     {"#open", TStartLink::Open, 0},
                          {"#demo", TStartLink::Demo, 0},   {"#recent-3", TStartLink::Recent, 3},
                          {"#recent-", TStartLink::None, 0}, {"#recent-x", TStartLink::None, 0},
                          {"#recent--1", TStartLink::None, 0}, {"new", TStartLink::None, 0},
                          {"index.html", TStartLink::None, 0}};
    for (const Link& link : links) {
        const TStartLink parsed = StartPageLink(link.href);
        EXPECT_EQ(parsed.Kind, link.kind) << link.href;
        EXPECT_EQ(parsed.Index, link.index) << link.href;
    }
}

TEST_F(TNewSite, TheDemoIsCopiedOnceForAUserWhoCannotWriteWhereItIsInstalled) {
    fs::create_directories(dir / "share/examples");
    fs::copy(QUILLMARK_SOURCE_DIR "/examples/demo", dir / "share/examples/demo",
             fs::copy_options::recursive);
    fs::create_symlink("/etc/passwd", dir / "share/examples/demo/assets/linked");
    const QString installed = File("share/examples/demo/demo.xml");
    const QString copy = DemoSiteCopy(installed, File("user"));
    EXPECT_EQ(copy, File("user/demo/demo.xml"));
    EXPECT_EQ(FileToString(Local(copy)), FileToString(Local(installed)));
    for (const auto& entry : fs::recursive_directory_iterator(dir / "share/examples/demo")) {
        const fs::path relative = entry.path().lexically_relative(dir / "share/examples/demo");
        const fs::path copied = dir / "user/demo" / relative;
        if (entry.is_symlink()) {
            EXPECT_FALSE(fs::exists(fs::symlink_status(copied))) << "links are not copied";
        } else if (entry.is_regular_file()) {
            EXPECT_EQ(FileToString(copied.string()), FileToString(entry.path().string()))
                << relative;
        }
    }
    // The user's changes stay; a copy cut short before its site file is made again.
    StringToFile(Local(copy), "<quillmark>changed</quillmark>");
    EXPECT_EQ(DemoSiteCopy(installed, File("user")), copy);
    EXPECT_EQ(FileToString(Local(copy)), "<quillmark>changed</quillmark>");
    fs::remove(Local(copy));
    EXPECT_EQ(DemoSiteCopy(installed, File("user")), copy);
    EXPECT_EQ(FileToString(Local(copy)), FileToString(Local(installed)));
    EXPECT_EQ(ErrorMessage([&] { WritableDemoSite(File("nowhere/demo.xml"), File("user")); }),
              "The demo site " + Local(File("nowhere/demo.xml")) + " is not installed.");
}

}  // namespace
