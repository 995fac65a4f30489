#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QStringList>

class QAction;
class QMenuBar;

// The list of the most recently used files, shown as numbered entries ("&1
// name", "&2 name", ...) after a separator at the end of one drop-down menu
// of a menu bar (or before a given item of it), and kept from one run to the next in the settings file, in
// the section "MRU_Files_" + the owner's object name, as "Count" and
// "File_0", "File_1", ... (most recent first).
class TmekMruMenu : public QObject {
    Q_OBJECT

public:
    // owner names the section; it must be given.
    explicit TmekMruMenu(QObject* owner);
    ~TmekMruMenu() override;

    // The menu bar that receives the entries; without it none are shown.
    QPointer<QMenuBar> ParentMenu;
    // Which drop-down menu of ParentMenu receives them (its position).
    int ParentGroup = 0;
    // The entries go before this item of that menu; without it, at its end.
    QPointer<QAction> InsertBefore;
    // The largest number of files kept.
    int NumFiles = 4;
    // True: entries show full paths; false: only file names.
    bool ShowPath = false;
    // The settings file (the program's, beside it).
    QString SettingsFileName;

    const QStringList& Files() const { return FFiles; }

    // Puts path at the top (moving it there when it is already listed; paths
    // compare as the file system does, with case) and rebuilds the entries.
    void AddFile(const QString& path);
    // Reads the list from the settings file and shows it (see
    // SettingsFile.h: EmekError when the file is there but cannot be read).
    void LoadList();
    // Writes the list to the settings file (keys beyond the new count stay);
    // EmekError when it cannot, the file left as it was.
    void SaveList();
    // Replaces the entries by new ones for the current list.
    void RebuildMenu();

signals:
    // The user chose an entry.
    void SelectFile(const QString& fileName);

private:
    void EntryClick(int position);

    QString FSection;
    QStringList FFiles;
    QList<QPointer<QAction>> FEntries;
};
