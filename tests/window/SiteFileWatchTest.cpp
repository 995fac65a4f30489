// A site file that another program changed, moved away or deleted while it
// was open is never saved over unseen: Save and coming back to the window
// ask, and each answer does what it says, the copy of unsaved changes
// following it.

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QTest>
#include <filesystem>

#include "RecoveryKeeper.h"
#include "WindowFixture.h"
#include "mekStrings.h"

namespace fs = std::filesystem;

namespace {

using TSiteFileWatchTest = TWindowTest;

const QString kQuestion =
    "s.xml was changed by another program. Reload it (your unsaved changes are lost), Keep yours "
    "(save over it), or Save As?";

std::string Bytes(const QString& path) {
    return FileToString(QFile::encodeName(path).toStdString());
}

// Another program writes the file: its first page "p" becomes "q" (or back),
// the same size, with its old time put back, as a checkout can leave it.
void ChangeBehindTheWindow(const QString& file) {
    const std::string path = QFile::encodeName(file).toStdString();
    const auto time = fs::last_write_time(path);
    std::string text = FileToString(path);
    char& id = text[text.find("<page id='") + 10];
    id = id == 'p' ? 'q' : 'p';
    StringToFile(path, text);
    fs::last_write_time(path, time);
}

TEST_F(TSiteFileWatchTest, SaveAsksAndEachAnswerDoesWhatItSays) {
    const QString site = WriteSite("s.xml", "<page id='p'/><page id='r'/>");
    Start(site);
    ChangeSite();
    window->Recovery()->WriteNow();
    ChangeBehindTheWindow(site);
    const std::string theirs = Bytes(site);

    // Cancel: nothing is saved, and the question comes again with the
    // next Save.
    prompts->ChangedAnswers = {TChangedAnswer::Cancel};
    Trigger("Save1");
    EXPECT_EQ(asked.changed, QStringList{kQuestion + " [Reload]"});
    EXPECT_EQ(Bytes(site), theirs);
    EXPECT_TRUE(window->Site().Modified());

    // Save As: the window's version goes elsewhere, theirs stays.
    prompts->ChangedAnswers = {TChangedAnswer::SaveAs};
    prompts->SaveFiles = {File("mine.xml")};
    Trigger("Save1");
    EXPECT_EQ(asked.changed.size(), 2);
    EXPECT_EQ(Bytes(site), theirs);
    EXPECT_EQ(Bytes(File("mine.xml")), window->Site().Doc().GetXmlText());
    EXPECT_EQ(window->DocumentFile(), File("mine.xml"));
    prompts->Confirms = {false};
    Stop();

    // Keep yours: saved over theirs, and the copy of unsaved changes goes.
    Start(site);
    const QString copyOfSite = window->Recovery()->CopyFile();
    ChangeSite();
    window->Recovery()->WriteNow();
    ChangeBehindTheWindow(File("s.xml"));
    prompts->ChangedAnswers = {TChangedAnswer::Keep};
    Trigger("Save1");
    EXPECT_EQ(asked.changed.size(), 3);
    EXPECT_EQ(Bytes(site), window->Site().Doc().GetXmlText());
    EXPECT_FALSE(window->Site().Modified());
    EXPECT_FALSE(QFile::exists(copyOfSite));
    Trigger("Save1");
    EXPECT_EQ(asked.changed.size(), 3) << "what was saved is what the file holds";

    // Reload: theirs is read, the unsaved changes and their copy go.
    Trigger("Undo1");
    ChangeSite();
    window->Recovery()->WriteNow();
    ASSERT_TRUE(QFile::exists(copyOfSite));
    ChangeBehindTheWindow(site);
    const std::string changedAgain = Bytes(site);
    prompts->ChangedAnswers = {TChangedAnswer::Reload};
    Trigger("Save1");
    EXPECT_EQ(window->DocumentFile(), site);
    EXPECT_FALSE(window->Site().Modified());
    EXPECT_EQ(window->Site().Doc().Source(), changedAgain);
    EXPECT_FALSE(QFile::exists(copyOfSite));
    prompts->Confirms = {false};
}

TEST_F(TSiteFileWatchTest, AFileMovedAwayIsWrittenAgainOnKeep) {
    const QString site = WriteSite("s.xml", "<page id='p'/>");
    Start(site);
    fs::rename(QFile::encodeName(site).toStdString(), QFile::encodeName(File("moved.xml")).toStdString());
    prompts->ChangedAnswers = {TChangedAnswer::Keep};
    Trigger("Save1");
    EXPECT_EQ(asked.changed, QStringList{kQuestion}) << "no Reload for a file that is gone";
    EXPECT_EQ(Bytes(site), window->Site().Doc().GetXmlText());
    prompts->Confirms = {false};
}

TEST_F(TSiteFileWatchTest, ComingBackToTheWindowAsksOnceAndOnlyWhenTheBytesChanged) {
    const QString site = WriteSite("s.xml", "<page id='p'/>");
    Start(site);
    QWidget other;
    auto background = [&] {
        other.show();
        other.activateWindow();
        QApplication::setActiveWindow(&other);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !window->isActiveWindow(); }));
    };
    auto front = [&] {
        window->activateWindow();
        QApplication::setActiveWindow(window.get());
        ASSERT_TRUE(QTest::qWaitFor([&] { return window->isActiveWindow(); }));
        QTest::qWait(50);  // the check runs after the activation
    };

    // Touched only: nothing to ask.
    background();
    fs::last_write_time(QFile::encodeName(site).toStdString(),
                        fs::file_time_type::clock::now() + std::chrono::seconds(5));
    front();
    EXPECT_TRUE(asked.changed.isEmpty());

    // Changed: asked; put off, not asked again until Save.
    background();
    ChangeBehindTheWindow(site);
    prompts->ChangedAnswers = {TChangedAnswer::Cancel};
    front();
    EXPECT_EQ(asked.changed.size(), 1);
    background();
    front();
    EXPECT_EQ(asked.changed.size(), 1);
    prompts->ChangedAnswers = {TChangedAnswer::Reload};
    Trigger("Save1");
    EXPECT_EQ(asked.changed.size(), 2);
    EXPECT_NE(window->Tree().FindFirstPage("q"), nullptr);
    prompts->Confirms = {false};
}

}  // namespace
