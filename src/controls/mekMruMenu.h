#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QStringList>

class QAction;
class QMenuBar;
class QSettings;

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
    // It is kept as added until the list is next written.
    void AddFile(const QString& path);
    // Reads the list from the settings file and shows it (see
    // SettingsFile.h: EmekError when the file is there but cannot be read).
    void LoadList();
    // Writes the list to the settings file (keys beyond the new count stay);
    // EmekError when it cannot, the file left as it was.
    void SaveList();
    // The list the settings file holds now, read then changed: another
    // window of the program may have written its own files since this one
    // read the list. The files added here since the last write go to its
    // top, in the order they were added, and the rest of its list stays, so
    // neither window loses the other's files. Written takes the list so
    // written as the one shown, once the settings file has been written.
    void WriteTo(QSettings& settings);
    void Written();
    // Replaces the entries by new ones for the current list.
    void RebuildMenu();

signals:
    // The user chose an entry.
    void SelectFile(const QString& fileName);

private:
    void EntryClick(int position);
    // The list the settings hold in this menu's section.
    QStringList StoredList(const QSettings& settings) const;

    QString FSection;
    QStringList FFiles;
    // The files added since the list was last read or written, oldest
    // first, and the list WriteTo last put into the settings.
    QStringList FAdded;
    QStringList FWriting;
    QList<QPointer<QAction>> FEntries;
};
