#include "mekMruMenu.h"

#include <QAction>
#include <QFileInfo>
#include <QMenu>
#include <QMenuBar>
#include <QSettings>

#include "SettingsFile.h"
#include "mekError.h"

TmekMruMenu::TmekMruMenu(QObject* owner) : QObject(owner) {
    if (!owner) throw EmekError("IniSectionName: Owner = nil");
    FSection = "MRU_Files_" + owner->objectName();
}

TmekMruMenu::~TmekMruMenu() {
    for (const QPointer<QAction>& entry : FEntries) delete entry.data();
}

void TmekMruMenu::AddFile(const QString& path) {
    FFiles.removeOne(path);
    FFiles.prepend(path);
    while (FFiles.size() > NumFiles) FFiles.removeLast();
    RebuildMenu();
}

void TmekMruMenu::LoadList() {
    FFiles.clear();
    ReadSettingsFile(SettingsFileName, [&](const QSettings& settings) {
        const QString prefix = FSection + "/";
        const int count = settings.value(prefix + "Count", 0).toInt();
        for (int i = 0; i < count; ++i)
            FFiles.append(settings.value(prefix + "File_" + QString::number(i)).toString());
    });
    RebuildMenu();
}

void TmekMruMenu::SaveList() {
    WriteSettingsFile(SettingsFileName, [&](QSettings& settings) {
        settings.beginGroup(FSection);
        settings.setValue("Count", static_cast<int>(FFiles.size()));
        for (int i = 0; i < FFiles.size(); ++i)
            settings.setValue("File_" + QString::number(i), FFiles[i]);
        settings.endGroup();
    });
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
    const QString path = FFiles[position];
    emit SelectFile(path);
    AddFile(path);
}
