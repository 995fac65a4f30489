/*
 * Keeps a list of recent file paths, shows it as numbered menu entries and merges it into the
 * settings file. FFiles is what the menu shows, while FAdded holds the paths not yet written.
 * WriteTo replays FAdded over the list stored at that moment and leaves the result in FWriting,
 * which Written then takes over as FFiles; Written therefore has to come after WriteTo, as in
 * SaveList. A change to FFiles is followed by RebuildMenu, because the entries refer to files by
 * position.
 */
#include "mekMruMenu.h"

#include <QAction>
#include <QFileInfo>
#include <QMenu>
#include <QMenuBar>
#include <QSettings>
#include <algorithm>

#include "SettingsFile.h"
#include "mekError.h"

TmekMruMenu::TmekMruMenu(QObject* owner) : QObject(owner) {
    if (!owner) throw EmekError("IniSectionName: Owner = nil");
    FSection = "MRU_Files_" + owner->objectName();
}

TmekMruMenu::~TmekMruMenu() {
    for (const QPointer<QAction>& entry : FEntries) delete entry.data();
}

namespace {

// Puts path at the top of files, keeping at most count of them.
void PutOnTop(QStringList& files, const QString& path, int count) {
    // Removing first keeps a path from being listed twice: putting A on top of B, A, C gives A, B,
    // C.
    files.removeOne(path);
    files.prepend(path);
    while (files.size() > count) files.removeLast();
}

}  // namespace

void TmekMruMenu::AddFile(const QString& path) {
    PutOnTop(FFiles, path, NumFiles);
    // A path added again moves to the end, so that WriteTo, which replays oldest first, leaves the
    // latest on top.
    FAdded.removeOne(path);
    FAdded.append(path);
    RebuildMenu();
}

void TmekMruMenu::LoadList() {
    FFiles.clear();
    FAdded.clear();
    ReadSettingsFile(SettingsFileName,
                     [&](const QSettings& settings) { FFiles = StoredList(settings); });
    RebuildMenu();
}

void TmekMruMenu::SaveList() {
    WriteSettingsFile(SettingsFileName, [&](QSettings& settings) { WriteTo(settings); });
    Written();
}

void TmekMruMenu::WriteTo(QSettings& settings) {
    FWriting = StoredList(settings);
    // With A, B, C, D stored, X and then Y added, and NumFiles 4, the result is Y, X, A, B.
    for (const QString& path : FAdded) PutOnTop(FWriting, path, NumFiles);
    settings.beginGroup(FSection);
    settings.setValue("Count", static_cast<int>(FWriting.size()));
    for (int i = 0; i < FWriting.size(); ++i)
        settings.setValue("File_" + QString::number(i), FWriting[i]);
    settings.endGroup();
}

void TmekMruMenu::Written() {
    FAdded.clear();
    if (FWriting == FFiles) return;
    FFiles = FWriting;
    RebuildMenu();
}

QStringList TmekMruMenu::StoredList(const QSettings& settings) const {
    // The file is the user's to edit: a count beyond the list's length, or
    // none that is a number, reads no more than the list holds.
    const QString prefix = FSection + "/";
    // Text that is no number gives 0; a Count of 9 with NumFiles 4 reads File_0 to File_3.
    const int count = std::clamp(settings.value(prefix + "Count", 0).toInt(), 0, NumFiles);
    QStringList files;
    for (int i = 0; i < count; ++i)
        files.append(settings.value(prefix + "File_" + QString::number(i)).toString());
    return files;
}

void TmekMruMenu::RebuildMenu() {
    if (!ParentMenu) return;
    const QList<QAction*> menus = ParentMenu->actions();
    if (ParentGroup < 0 || ParentGroup >= menus.size() || !menus[ParentGroup]->menu()) return;
    QMenu* menu = menus[ParentGroup]->menu();

    // An entry may be rebuilt away while its own click is being handled, so
    // old entries leave the menu at once and are freed later.
    for (const QPointer<QAction>& entry : FEntries) {
        if (!entry) continue;
        menu->removeAction(entry);
        entry->deleteLater();
    }
    FEntries.clear();
    if (FFiles.isEmpty()) return;

    // With a null before, insertAction appends to the menu, which is also what happens when
    // InsertBefore is not in this menu.
    QAction* before = InsertBefore && menu->actions().contains(InsertBefore) ? InsertBefore.data()
                                                                              : nullptr;
    auto* separator = new QAction(this);
    separator->setSeparator(true);
    menu->insertAction(before, separator);
    FEntries.append(separator);
    for (int i = 0; i < FFiles.size(); ++i) {
        const QString shown = ShowPath ? FFiles[i] : QFileInfo(FFiles[i]).fileName();
        auto* entry = new QAction("&" + QString::number(i + 1) + " " + shown, this);
        connect(entry, &QAction::triggered, this, [this, i] { EntryClick(i); });
        menu->insertAction(before, entry);
        FEntries.append(entry);
    }
}

void TmekMruMenu::EntryClick(int position) {
    if (position < 0 || position >= FFiles.size()) return;
    // A copy, because slots of SelectFile may change FFiles before AddFile uses the path.
    const QString path = FFiles[position];
    emit SelectFile(path);
    AddFile(path);
}
