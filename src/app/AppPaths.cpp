/*
 * Works out where the program finds its data and keeps its settings, output and publishing files.
 * Settings and output stay beside the program where that can be written, and otherwise go to the
 * user's standard locations from QStandardPaths. Only the settings fallback creates a folder;
 * everything else just returns a path.
 */
#include "AppPaths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace {

QString WithSlash(QString path) {
    if (!path.endsWith('/')) path += '/';
    return path;
}

// True when a file or folder named entry can be made or written in folder.
bool Writable(const QString& folder, const QString& entry) {
    const QFileInfo existing(QDir(folder).filePath(entry));
    // An existing entry answers for itself, so a read-only settings file in a writable folder
    // gives false.
    return existing.exists() ? existing.isWritable() : QFileInfo(folder).isWritable();
}

}  // namespace

QString ProgramFolder() {
    return WithSlash(QCoreApplication::applicationDirPath());
}

QString DataFolder(const QString& programFolder) {
    const QDir beside(programFolder);
    if (beside.exists("templates")) return WithSlash(beside.absolutePath());
    // With the program in /usr/bin and no templates there, this gives /usr/share/quillmark/.
    return WithSlash(QDir::cleanPath(beside.absoluteFilePath("../share/quillmark")));
}

QString DemoSiteFile(const QString& dataFolder) {
    return WithSlash(dataFolder) + "examples/demo/demo.xml";
}

QString SettingsFilePath(const QString& programFolder, const QString& programName) {
    const QString name = programName + ".ini";
    if (Writable(programFolder, name)) return QDir(programFolder).filePath(name);
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation);
    QDir().mkpath(folder);
    return QDir(folder).filePath(name);
}

QString DefaultOutputFolder(const QString& programFolder) {
    if (Writable(programFolder, "websites")) {
        return WithSlash(QDir(programFolder).absoluteFilePath("websites"));
    }
    return WithSlash(QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation) +
                     "/websites");
}

QString StartFolder(const QString& lastFolder) {
    // The remembered folder may have been removed since, so it must still exist to be used.
    if (!lastFolder.isEmpty() && QFileInfo(lastFolder).isDir()) return WithSlash(lastFolder);
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (!documents.isEmpty() && QFileInfo(documents).isDir()) return WithSlash(documents);
    return WithSlash(QDir::homePath());
}

QString PublishFolder() {
    // Unlike the other folders returned here, this one has no trailing slash.
    return QStandardPaths::writableLocation(QStandardPaths::CacheLocation) + "/publish";
}
