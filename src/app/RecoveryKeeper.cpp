#include "RecoveryKeeper.h"

#include <sys/stat.h>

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

namespace {

const char* const kNewSitePrefix = "new-";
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
        } catch (const std::exception&) {
            // A copy that cannot be written now is tried again next time;
            // the work itself is still in the window.
        }
    });
    FTimer->start();
    Follow({});
}

QString TRecoveryKeeper::CopyOf(const QString& siteFile) const {
    const QByteArray key = QCryptographicHash::hash(
        QFile::encodeName(QFileInfo(siteFile).absoluteFilePath()), QCryptographicHash::Sha256);
    return FFolder + "/site-" + QString::fromLatin1(key.toHex().left(24)) + ".xml";
}

void TRecoveryKeeper::Follow(const QString& siteFile) {
    FSiteFile = siteFile;
    FWritten = false;
    FCopy = !siteFile.isEmpty() ? CopyOf(siteFile)
                                : FFolder + "/" + kNewSitePrefix +
                                      QString::number(QCoreApplication::applicationPid()) + "-" +
                                      QString::number(QDateTime::currentMSecsSinceEpoch()) + ".xml";
}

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
        mode = static_cast<int>(info.st_mode & 0777);
    }
    QDir().mkpath(FFolder);
    QFile::setPermissions(FFolder,
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    TReplaceOptions options;
    options.NewFileMode = mode;
    const TmekXMLParser2& doc = FSite.Doc();
    ReplaceFileAt(
        LocalPath(FCopy), [&doc](const auto& put) { return doc.WriteXmlText(put); }, options,
        false);
    FWritten = true;
}

void TRecoveryKeeper::Discard(bool aside) {
    if (FWritten) QFile::remove(FCopy);
    if (aside) QFile::remove(FCopy + kAside);
    FWritten = false;
}

QString TRecoveryKeeper::CopyNewerThan(const QString& siteFile) const {
    const QString copy = CopyOf(siteFile);
    const QFileInfo copyInfo(copy), fileInfo(siteFile);
    if (!copyInfo.isFile()) return {};
    return copyInfo.lastModified() > fileInfo.lastModified() ? copy : QString();
}

QStringList TRecoveryKeeper::CopiesOfNewSites() const {
    QStringList copies;
    const QFileInfoList found =
        QDir(FFolder).entryInfoList({QString(kNewSitePrefix) + "*.xml"}, QDir::Files, QDir::Time);
    for (const QFileInfo& info : found) {
        if (info.absoluteFilePath() != QFileInfo(FCopy).absoluteFilePath()) {
            copies << info.absoluteFilePath();
        }
    }
    return copies;
}

void TRecoveryKeeper::PutAside(const QString& copy) {
    QFile::remove(copy + kAside);
    QFile::rename(copy, copy + kAside);
}
