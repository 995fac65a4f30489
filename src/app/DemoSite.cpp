/*
 * Picks the file to open as the demo site and, when the installed one cannot be edited in place,
 * fills a per-user folder from it. WritableDemoSite makes the choice and hands over to
 * DemoSiteCopy. The copied site file doubles as the mark of a finished copy, so it must be written
 * last.
 */
#include "DemoSite.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <filesystem>

#include "Folder.h"
#include "mekError.h"
#include "mekStrings.h"

namespace {

std::string LocalPath(const QString& path) {
    return QFile::encodeName(path).toStdString();
}

void MakeFolder(const QString& folder) {
    if (!QDir().mkpath(folder)) throw EmekError("Cannot create folder " + LocalPath(folder) + ".");
}

}  // namespace

QString WritableDemoSite(const QString& demoFile, const QString& userFolder) {
    const QFileInfo demo(demoFile);
    if (!demo.isFile()) throw EmekError("The demo site " + LocalPath(demoFile) + " is not installed.");
    // With no userFolder there is nowhere to copy to, so the installed file is opened even from a
    // read-only folder.
    if (QFileInfo(demo.path()).isWritable() || userFolder.isEmpty()) return demoFile;
    return DemoSiteCopy(demoFile, userFolder);
}

QString DemoSiteCopy(const QString& demoFile, const QString& userFolder) {
    const QFileInfo demo(demoFile);
    const QDir copy(QDir(userFolder).filePath("demo"));
    const QString copiedSite = copy.filePath(demo.fileName());
    if (QFileInfo(copiedSite).isFile()) return copiedSite;
    MakeFolder(copy.path());
    const QDir source(demo.path());
    QDirIterator files(source.path(), QDir::Files | QDir::NoSymLinks | QDir::Hidden,
                       QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString file = files.next();
        std::error_code error;
        // symlink_status looks at the entry itself, not at a link's target; when it fails, the
        // type is not regular and the file is skipped.
        if (!std::filesystem::is_regular_file(std::filesystem::symlink_status(LocalPath(file), error))) {
            continue;
        }
        const QString relative = source.relativeFilePath(file);
        // Written here, the site file would make an interrupted copy look finished to the check
        // above.
        if (relative == demo.fileName()) continue;
        const QString target = copy.filePath(relative);
        MakeFolder(QFileInfo(target).path());
        ReplaceFileAt(LocalPath(target), FileToString(LocalPath(file)), TReplaceOptions{}, false);
    }
    ReplaceFileAt(LocalPath(copiedSite), FileToString(LocalPath(demoFile)),
                  TReplaceOptions{.Sync = true}, false);
    return copiedSite;
}
