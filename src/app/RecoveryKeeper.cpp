/*
 * Writes the open document to a copy file on a timer, and finds, sets aside or removes such
 * copies. Follow or Adopt chooses FCopy, WriteNow fills it and Discard deletes it; FWritten links
 * them, so that Discard removes FCopy only once this object has written or adopted it. Copies left
 * by earlier sessions are looked up by name in the same folder, after a check of who owns the
 * folder and the file.
 */
#include "RecoveryKeeper.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTimer>

#include "Folder.h"
#include "SiteDocument.h"
#include "mekError.h"

namespace {

const char* const kNewSitePrefix = "new-";
// Comes after ".xml", so a copy put aside ("new-7-9.xml.aside") no longer matches the "new-*.xml"
// that CopiesOfNewSites looks for, nor a name CopyOf gives.
const char* const kAside = ".aside";

std::string LocalPath(const QString& path) {
    return QFile::encodeName(path).toStdString();
}

}  // namespace

TRecoveryKeeper::TRecoveryKeeper(const QString& folder, TSiteDocument& site, QObject* parent)
    : QObject(parent),
      FSite(site),
      FFolder(folder.isEmpty()
                  ? QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation) +
                        "/recovery"
                  : folder),
      FTimer(new QTimer(this)) {
    FTimer->setObjectName("RecoveryTimer");
    FTimer->setInterval(kInterval);
    connect(FTimer, &QTimer::timeout, this, [this] {
        try {
            WriteNow();
            // A success forgets the last reason, so the same failure is reported again if it comes
            // back later.
            FLastFailure.clear();
        } catch (const std::exception& e) {
            // A copy that cannot be written now is tried again next time;
            // the work itself is still in the window. The user hears of it
            // once.
            const QString message = QString::fromUtf8(ErrorText(e).c_str());
            if (message != FLastFailure) {
                FLastFailure = message;
                emit WriteFailed(message);
            }
        }
    });
    FTimer->start();
    Follow({});
}

QString TRecoveryKeeper::CopyOf(const QString& siteFile) const {
    // The path is made absolute first, so a relative and an absolute name of one file lead to the
    // same copy.
    const QByteArray key = QCryptographicHash::hash(
        QFile::encodeName(QFileInfo(siteFile).absoluteFilePath()), QCryptographicHash::Sha256);
    return FFolder + "/site-" + QString::fromLatin1(key.toHex().left(24)) + ".xml";
}

void TRecoveryKeeper::Follow(const QString& siteFile) {
    FSiteFile = siteFile;
    // The former copy stays on disk and Discard no longer reaches it, so a Discard meant for it
    // has to come before Follow.
    FWritten = false;
    FCopy = !siteFile.isEmpty() ? CopyOf(siteFile)
                                : FFolder + "/" + kNewSitePrefix +
                                      QString::number(QCoreApplication::applicationPid()) + "-" +
                                      QString::number(QDateTime::currentMSecsSinceEpoch()) + ".xml";
}

// Call it after Follow, which would reset both fields; the next WriteNow then replaces the adopted
// copy.
void TRecoveryKeeper::Adopt(const QString& copy) {
    FCopy = copy;
    FWritten = true;
}

void TRecoveryKeeper::WriteNow() {
    if (!FSite.Modified() || !FSite.RootFolder()) return;
    // The copy is as private as the site file; a site never saved keeps its
    // copy to its owner.
    int mode = 0600;
    struct stat info;
    if (!FSiteFile.isEmpty() && ::stat(LocalPath(FSiteFile).c_str(), &info) == 0) {
        // Keeps the permission bits alone: a regular file's 0100644 becomes 0644.
        mode = static_cast<int>(info.st_mode & 0777);
    }
    const TFolder folder = TFolder::OpenPrivate(LocalPath(FFolder));
    folder.RemoveDeadTemporaries();  // of copies whose writing a crash cut short
    // A power cut is what the copy is for: it counts once it is on the
    // device, with its name.
    TReplaceOptions options;
    options.NewFileMode = mode;
    options.Sync = true;
    const TmekXMLParser2& doc = FSite.Doc();
    folder.ReplaceFile(
        LocalPath(QFileInfo(FCopy).fileName()),
        [&doc](const auto& put) { return doc.WriteXmlText(put); }, options, LocalPath(FCopy));
    // Not reached when the writing throws, so a failed first write leaves FWritten false.
    FWritten = true;
}

void TRecoveryKeeper::Discard(bool aside) {
    if (FWritten) QFile::remove(FCopy);
    if (aside) QFile::remove(FCopy + kAside);
    FWritten = false;
}

bool TRecoveryKeeper::FolderIsOwn() const {
    struct stat info;
    // lstat looks at the link itself, so a symbolic link fails S_ISDIR; a missing folder gives
    // false too.
    return ::lstat(LocalPath(FFolder).c_str(), &info) == 0 && S_ISDIR(info.st_mode) &&
           info.st_uid == ::geteuid();
}

bool TRecoveryKeeper::IsOwnFile(const QString& file) {
    struct stat info;
    return ::lstat(LocalPath(file).c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
           info.st_uid == ::geteuid();
}

QString TRecoveryKeeper::CopyNewerThan(const QString& siteFile) const {
    const QString copy = CopyOf(siteFile);
    if (!FolderIsOwn() || !IsOwnFile(copy)) return {};
    // Equal times count as not newer, and nothing is offered.
    return QFileInfo(copy).lastModified() > QFileInfo(siteFile).lastModified() ? copy : QString();
}

QStringList TRecoveryKeeper::CopiesOfNewSites() const {
    QStringList copies;
    if (!FolderIsOwn()) return copies;
    const QFileInfoList found =
        QDir(FFolder).entryInfoList({QString(kNewSitePrefix) + "*.xml"}, QDir::Files, QDir::Time);
    for (const QFileInfo& info : found) {
        // This session's own copy is left out.
        if (info.absoluteFilePath() != QFileInfo(FCopy).absoluteFilePath() &&
            IsOwnFile(info.absoluteFilePath())) {
            copies << info.absoluteFilePath();
        }
    }
    return copies;
}

void TRecoveryKeeper::PutAside(const QString& copy) {
    // QFile::rename does not overwrite, so an earlier aside copy has to go first.
    QFile::remove(copy + kAside);
    QFile::rename(copy, copy + kAside);
}

QString TRecoveryKeeper::KeepUnreadable(const QString& copy) {
    const QFileInfo info(copy);
    const QString kept = info.absolutePath() + "/unreadable-" +
                         QDateTime::currentDateTime().toString("yyyyMMdd-hhmmss-zzz") + "-" +
                         info.fileName();
    // When the rename fails, the copy is still under its old name, which is returned.
    return QFile::rename(copy, kept) ? kept : copy;
}
