#pragma once

#include <QString>
#include <memory>

#include "QStringPrinter.h"
#include "QuillmarkU.h"
#include "ScriptedPrompts.h"
#include "TestCommon.h"

// A real main window in a folder of its own that stands for the program's
// folder (templates, manual, settings file), with scripted dialogs.
class TWindowTest : public TTempDirTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // Starts the window (as the program does at start-up), with an argument.
    void Start(const QString& argument = {});
    // Ends it as the program does at exit (settings written).
    void Stop();
    // Runs a command as the user does, through its action (menu item, tool
    // button or pop-up item).
    void Trigger(const char* action);
    // Opens the tree's pop-up (which enables what applies to the selected
    // node) and chooses one of its items.
    void Popup(const char* action);

    QString AppDir() const;
    QString SettingsFile() const;
    QString File(const QString& name) const;
    // Waits until the preview shows the latest text given to it.
    bool WaitShown(int milliseconds = 15000);
    // Runs a script in the bridge's world of the preview and gives its result.
    QVariant Js(const QString& script);
    // Where an element of the preview lies, in the preview's coordinates
    // (scrolled into view first).
    QPoint Center(const QString& selector);
    // A real click (mouse press and release) into the preview.
    void ClickPreview(const QPoint& position);
    void MovePreviewMouse(const QPoint& position);
    // Selects the first page of that id and waits for its preview.
    void ShowPage(const char* id);

    // A change to the open site, as the user makes one: its first node
    // becomes the home page.
    void ChangeSite();
    // Makes file look written a while ago, so that a copy of unsaved changes
    // written now is newer.
    static void AgeFile(const QString& file);

    // Writes a site file whose root folder holds folderXml; templateAttributes
    // go on the template element (" customfields='a;b'").
    QString WriteSite(const QString& name, const std::string& folderXml,
                      const std::string& pageTemplate = "[content]",
                      const std::string& templateAttributes = "") const;

    // Where the window keeps copies of unsaved changes (a folder of the
    // test's own unless a test names another before Start).
    QString recoveryFolder;
    // Answers to Yes/No questions asked while the window starts.
    std::deque<bool> startConfirms;

    TScriptedPrompts::Log asked;
    TScriptedPrompts* prompts = nullptr;  // owned by the window
    std::unique_ptr<TQuillmarkF> window;
    int shown = 0;  // the latest text the preview reported shown
};
