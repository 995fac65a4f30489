// What the program finds of its own files, run from its build folder and
// installed: the demo site and the window icon.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QIcon>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>

#include "AppPaths.h"
#include "Icons.h"

namespace {

TEST(InstalledFiles, TheDemoSiteBesideTheProgramAndInstalled) {
    // The tests run in the build folder's bin, beside the program.
    const QString program = QCoreApplication::applicationDirPath() + "/";
    const QString built = DemoSiteFile(DataFolder(program));
    EXPECT_EQ(built, program + "examples/demo/demo.xml");
    EXPECT_TRUE(QFileInfo(built).isFile()) << "the build copies the demo beside the program";
    EXPECT_TRUE(QFileInfo(program + "examples/demo/assets/style/bakery.css").isFile());

    QTemporaryDir root;
    QDir().mkpath(root.path() + "/usr/bin");
    EXPECT_EQ(DemoSiteFile(DataFolder(root.path() + "/usr/bin/")),
              root.path() + "/usr/share/quillmark/examples/demo/demo.xml");
    EXPECT_EQ(DemoSiteFile("/opt/data"), "/opt/data/examples/demo/demo.xml");
}

QImage Drawn(const QIcon& icon) {
    return icon.pixmap(64, 64).toImage().convertToFormat(QImage::Format_ARGB32);
}

// Installed, the window takes the icon theme's icon; without one there (the
// build folder, or a theme without it), the same drawing from its resources.
TEST(InstalledFiles, TheWindowIconFromTheThemeElseFromTheResources) {
    const QImage own =
        Drawn(QIcon(QUILLMARK_SOURCE_DIR "/packaging/example.quillmark.Quillmark.svg"));
    ASSERT_FALSE(own.isNull());
    const QStringList paths = QIcon::themeSearchPaths();
    const QString theme = QIcon::themeName();

    QTemporaryDir share;
    QIcon::setThemeSearchPaths({share.path()});
    QIcon::setThemeName("hicolor");
    EXPECT_EQ(Drawn(ProgramIcon()), own) << "no theme has it";

    // A theme that has an icon of the program's name, drawn otherwise.
    const QString folder = share.path() + "/hicolor/256x256/apps";
    QDir().mkpath(folder);
    QFile index(share.path() + "/hicolor/index.theme");
    ASSERT_TRUE(index.open(QIODevice::WriteOnly));
    index.write(
        "[Icon Theme]\nName=Hicolor\nDirectories=256x256/apps\n\n"
        "[256x256/apps]\nSize=256\nContext=Applications\nType=Threshold\n");
    index.close();
    QImage square(256, 256, QImage::Format_ARGB32);
    square.fill(Qt::red);
    ASSERT_TRUE(square.save(folder + "/" + kDesktopId + ".png"));
    QIcon::setThemeSearchPaths({share.path()});  // looked up anew
    const QImage themed = Drawn(ProgramIcon());
    EXPECT_NE(themed, own);
    EXPECT_EQ(themed.pixel(32, 32), QColor(Qt::red).rgba());

    QIcon::setThemeSearchPaths(paths);
    QIcon::setThemeName(theme);
}

}  // namespace
