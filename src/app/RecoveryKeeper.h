#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

class QTimer;
class TSiteDocument;

// Keeps unsaved changes where a crash or a power cut cannot take them: while
// the document has unsaved changes, a copy of it is written every
// kInterval into a recovery folder (never over the site file), atomically,
// synced to the device with its folder before it counts, and with the site
// file's permissions. The folder is this user's alone: made with
// permissions for the user only, and never used when it is a symbolic link
// or another user's (the copies are neither written there nor read from
// it). Each site has a copy of its own, named after the site file's path; a
// site never saved has one named for the session. Opening a site whose copy
// is newer than its file offers the copy.
class TRecoveryKeeper : public QObject {
    Q_OBJECT

public:
    static constexpr int kInterval = 30000;  // milliseconds

    // folder: where the copies go; empty for the per-user data folder's
    // "recovery".
    TRecoveryKeeper(const QString& folder, TSiteDocument& site, QObject* parent = nullptr);

    QString Folder() const { return FFolder; }
    // The copy the open document is written to.
    QString CopyFile() const { return FCopy; }

    // The open document is now the site file (empty: a site never saved);
    // its copy goes by that name from now on.
    void Follow(const QString& siteFile);
    // Takes over a copy that was restored: the document's copy is it.
    void Adopt(const QString& copy);

    // Writes the copy now, when the document has unsaved changes. Failures
    // raise; the timer reports each new one through WriteFailed.
    void WriteNow();
    // Removes the copy written for the open document (after Save, after
    // its changes were thrown away, at a clean exit); with aside, also the
    // copy kept aside for the site.
    void Discard(bool aside = false);

    // The copy of unsaved changes of siteFile, when there is one newer than
    // the file; empty otherwise.
    QString CopyNewerThan(const QString& siteFile) const;
    // The copies of sites never saved, newest first.
    QStringList CopiesOfNewSites() const;
    // Keeps a copy that was not restored apart, so that it is not offered
    // again and no later copy writes over it, until the site is saved.
    void PutAside(const QString& copy);
    // Keeps a copy that could not be read back whole under a name of its
    // own in the recovery folder, never offered again nor removed by the
    // program; returns that name.
    QString KeepUnreadable(const QString& copy);

signals:
    // A copy could not be written (said once for each reason).
    void WriteFailed(const QString& message);

private:
    // True when the recovery folder may be read: a folder of this user's,
    // not a link. A copy is read only when it is a regular file of this
    // user's.
    bool FolderIsOwn() const;
    static bool IsOwnFile(const QString& file);

    QString CopyOf(const QString& siteFile) const;

    TSiteDocument& FSite;
    QString FFolder;
    QString FSiteFile;
    QString FCopy;
    bool FWritten = false;  // this session wrote FCopy (or took it over)
    QString FLastFailure;
    QTimer* FTimer;
};
