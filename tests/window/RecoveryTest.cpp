// Copies of unsaved changes: written while there are changes, never over the
// site file, offered when the site opens again, and surviving a kill.

#include <sys/stat.h>
#include <unistd.h>

#include <QAction>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTest>
#include <QTimer>
#include <csignal>
#include <filesystem>

#include "RecoveryKeeper.h"
#include "WindowFixture.h"
#include "mekStrings.h"

namespace fs = std::filesystem;

namespace {

using TRecovery = TWindowTest;

// The path goes through encodeName, Qt's own conversion for file names, so this reads the same
// file that the QFile checks look at.
std::string Bytes(const QString& path) {
    return FileToString(QFile::encodeName(path).toStdString());
}

TEST_F(TRecovery, ACopyIsWrittenForUnsavedChangesOnlyAndGoesWithThem) {
    const QString site = WriteSite("s.xml", "<page id='p'/>");
    ::chmod(QFile::encodeName(site).constData(), 0640);
    Start(site);
    TRecoveryKeeper* keeper = window->Recovery();
    const QString copy = keeper->CopyFile();
    keeper->WriteNow();
    EXPECT_FALSE(QFile::exists(copy)) << "nothing unsaved, nothing written";

    ChangeSite();
    keeper->WriteNow();
    ASSERT_TRUE(QFile::exists(copy));
    EXPECT_EQ(Bytes(copy), window->Site().Doc().GetXmlText());
    // absolutePath drops the last part of a path, so the made-up name x leaves the recovery folder
    // itself in absolute form, ready to compare with the copy's folder.
    EXPECT_EQ(QFileInfo(copy).absolutePath(), QFileInfo(recoveryFolder + "/x").absolutePath());
    struct stat info;
    ASSERT_EQ(::stat(QFile::encodeName(copy).constData(), &info), 0);
    // The mask leaves the permission bits without the file type: 0100640 & 0777 is 0640. The site
    // got that mode before the window opened it, and it differs from the common 0644 and 0600, so
    // a copy made with a fixed mode would show up here.
    EXPECT_EQ(info.st_mode & 0777, 0640u) << "as private as the site file";
    EXPECT_NE(Bytes(site).find("<page id='p'/>"), std::string::npos) << "the site file untouched";

    Trigger("Save1");
    EXPECT_FALSE(QFile::exists(copy)) << "saved: no copy";

    ChangeSite();
    Trigger("Undo1");
    ChangeSite();
    keeper->WriteNow();
    ASSERT_TRUE(QFile::exists(copy));
    // Close1 asks whether to save. SaveAnswers is empty, so this false becomes TSaveAnswer::No and
    // the change is dropped.
    prompts->Confirms = {false};
    Trigger("Close1");
    EXPECT_FALSE(QFile::exists(copy)) << "the changes were thrown away, and the copy with them";
}

TEST_F(TRecovery, OpeningASiteOffersItsNewerCopy) {
    const QString site = WriteSite("s.xml", "<page id='p'/>");
    Start(site);
    ChangeSite();
    window->Recovery()->WriteNow();
    const QString copy = window->Recovery()->CopyFile();
    const std::string changed = window->Site().Doc().GetXmlText();
    // The copy's bytes are held in memory because the test needs them twice: once for the No and
    // once for the Yes.
    const std::string kept = Bytes(copy);
    prompts->Confirms = {false};
    Stop();  // a clean exit removes the copy; put it back as a crash leaves it
    StringToFile(QFile::encodeName(copy).toStdString(), kept);
    // The site file is aged after the copy is put back, so that the copy is clearly the newer of
    // the two, however quickly the test runs.
    AgeFile(site);

    // No: the copy is put aside and not offered again.
    startConfirms = {false};
    // The question comes while the window starts, so its answer has to be in startConfirms
    // beforehand; prompts->Confirms serves what is asked later.
    Start(site);
    ASSERT_EQ(asked.confirms.size(), 1);
    // Only the text before and after the brackets is compared; what stands inside them is left
    // open.
    EXPECT_TRUE(
        asked.confirms[0].startsWith("Quillmark found changes to s.xml that were not saved ("))
        << asked.confirms[0].toStdString();
    EXPECT_TRUE(asked.confirms[0].endsWith("). Restore them?"));
    EXPECT_FALSE(window->Site().Modified());
    // Loading the same site again must leave the count at 1: after the No there is no longer a
    // copy waiting to be offered.
    window->LoadSite(site);
    EXPECT_EQ(asked.confirms.size(), 1);
    Stop();

    // Yes: the copy is the document, modified, and Save writes the file.
    StringToFile(QFile::encodeName(copy).toStdString(), kept);
    AgeFile(site);
    startConfirms = {true};
    Start(site);
    EXPECT_EQ(window->Site().Doc().GetXmlText(), changed);
    // The restored text differs from the site file on disk, so the document has to count as
    // modified, or the user could close it without being asked.
    EXPECT_TRUE(window->Site().Modified());
    EXPECT_EQ(window->DocumentFile(), site);
    EXPECT_EQ(window->windowTitle(), "s.xml* - Quillmark");
    Trigger("Save1");
    EXPECT_EQ(Bytes(site), changed);
    EXPECT_FALSE(QFile::exists(copy));
    // This file dates from the No in the first half. It outlives the restart and the Yes, and goes
    // only with Save.
    EXPECT_FALSE(QFile::exists(copy + ".aside")) << "the copy put aside goes with the save";
}

TEST_F(TRecovery, ACopyOfASiteNeverSavedIsOfferedAtStart) {
    Start();
    window->NewUntitled();
    // The root is selected first so that AddPage1 acts on it; the queued input "draft" is the
    // answer to its question.
    window->SelectNode(window->Tree().Root());
    prompts->Inputs = {QString("draft")};
    Popup("AddPage1");
    window->Recovery()->WriteNow();
    const QString copy = window->Recovery()->CopyFile();
    const std::string kept = Bytes(copy);
    prompts->Confirms = {false};
    Stop();
    StringToFile(QFile::encodeName(copy).toStdString(), kept);

    startConfirms = {true};
    // There is no site file to age or to name here: a start without a file must find the copy by
    // itself.
    Start();
    ASSERT_EQ(asked.confirms.size(), 1);
    EXPECT_TRUE(asked.confirms[0].startsWith("Quillmark found changes to a new site"));
    EXPECT_NE(window->Tree().FindFirstPage("draft"), nullptr);
    EXPECT_EQ(window->DocumentFile(), "");
    EXPECT_EQ(window->windowTitle(), "Untitled* - Quillmark");
    // The restored site is still unsaved, so a No is queued for the save question at closing; a
    // question without an answer would fail the test.
    prompts->Confirms = {false};
}

TEST_F(TRecovery, ACopyCutShortIsNeverRestoredOverTheSite) {
    std::string pages;
    // The ids run from p0 to p49. The entries come to 10 * 15 + 40 * 16 = 790 characters, so a
    // copy cut at 700 bytes cannot hold them all.
    for (int i = 0; i < 50; ++i) pages += "<page id='p" + std::to_string(i) + "'/>";
    const QString site = WriteSite("s.xml", pages);
    Start(site);
    ChangeSite();
    window->Recovery()->WriteNow();
    const QString copy = window->Recovery()->CopyFile();
    const std::string cut = Bytes(copy).substr(0, 700);  // as a power cut can leave it
    prompts->Confirms = {false};
    Stop();

    // Restore, then No: the site as it is on disk, and the copy kept.
    StringToFile(QFile::encodeName(copy).toStdString(), cut);
    AgeFile(site);
    startConfirms = {true, false};
    // The two answers are used in order: true accepts the restore, then false declines to open the
    // part that could be read.
    Start(site);
    ASSERT_EQ(asked.confirms.size(), 2);
    const QString said = asked.confirms[1];
    const QString start =
        "The unsaved changes to s.xml could not be read back whole; the copy was kept as ";
    ASSERT_TRUE(said.startsWith(start)) << said.toStdString();
    // The name of the kept file is what follows the fixed start, up to the first line break: from
    // "...kept as /d/k\nOpen..." this takes "/d/k".
    const QString kept = said.mid(start.size()).section('\n', 0, 0);
    EXPECT_TRUE(said.endsWith("Open what could be read of it as a new, unsaved site?"));
    EXPECT_EQ(QFileInfo(kept).absolutePath(), QFileInfo(copy).absolutePath());
    EXPECT_EQ(Bytes(kept), cut);
    EXPECT_FALSE(QFile::exists(copy));
    EXPECT_EQ(window->DocumentFile(), site);
    EXPECT_FALSE(window->Site().Modified());
    // Page p49 lies beyond the cut, so finding it shows that the tree came from the site file and
    // not from the damaged copy.
    EXPECT_NE(window->Tree().FindFirstPage("p49"), nullptr);
    Trigger("Save1");
    const std::string saved = Bytes(site);
    EXPECT_NE(saved.find("<page id='p49'/>"), std::string::npos) << "the site keeps its 50 pages";
    prompts->Confirms = {false};
    Stop();

    // Restore, then Yes: what could be read, as a new site never saved.
    StringToFile(QFile::encodeName(copy).toStdString(), cut);
    AgeFile(site);
    startConfirms = {true, true};
    Start(site);
    // With no file name, the part that was read has no tie to s.xml, so a plain Save cannot
    // replace the whole site with a fragment.
    EXPECT_EQ(window->DocumentFile(), "");
    EXPECT_TRUE(window->Site().Modified());
    EXPECT_EQ(window->windowTitle(), "Untitled* - Quillmark");
    EXPECT_EQ(Bytes(site), saved);
    prompts->Confirms = {false};
}

TEST_F(TRecovery, TheRecoveryFolderIsThisUsersAloneAndNeverALink) {
    const QString site = WriteSite("s.xml", "<page id='p'/>");
    // Made for this user alone.
    Start(site);
    ChangeSite();
    window->Recovery()->WriteNow();
    struct stat info;
    // lstat describes the path itself and does not follow a link, so this mode is that of the
    // folder the window made.
    ASSERT_EQ(::lstat(QFile::encodeName(recoveryFolder).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    prompts->Confirms = {false};
    Stop();

    // A link: nothing is written where it leads, nothing changes there, and
    // the user hears of it once.
    fs::create_directories(dir / "elsewhere");
    ::chmod((dir / "elsewhere").c_str(), 0755);
    fs::create_directory_symlink(dir / "elsewhere", dir / "linked");
    // The folder is changed while no window is open; the next Start brings up a window that uses
    // it.
    recoveryFolder = File("linked");
    Start(site);
    ChangeSite();
    const QString message = "The folder " + recoveryFolder +
                            " is a symbolic link; nothing is written into it.";
    EXPECT_EQ(QString::fromStdString(ErrorMessage([&] { window->Recovery()->WriteNow(); })),
              message);
    // The timer is found by its object name, here and in the child test below, so renaming it
    // means changing both.
    auto* timer = window->Recovery()->findChild<QTimer*>("RecoveryTimer");
    timer->start(20);
    // At 20 ms the timer can fire about ten times in this wait, yet the errors must hold the
    // message just once.
    QTest::qWait(200);
    EXPECT_EQ(asked.errors, QStringList{message});
    ASSERT_EQ(::stat((dir / "elsewhere").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0755u) << "what the link leads to keeps its permissions";
    EXPECT_TRUE(fs::is_empty(dir / "elsewhere"));
    // Copies found there are not offered either.
    StringToFile((dir / "elsewhere/new-1-1.xml").string(), Bytes(site));
    // The file just written can be reached through the link, so an empty list shows that the
    // folder is refused for reading as well as for writing.
    EXPECT_TRUE(window->Recovery()->CopiesOfNewSites().isEmpty());
    prompts->Confirms = {false};
    Stop();

    // Another user's folder.
    if (::geteuid() != 0) return;
    // Giving a folder to another user takes root, so for other users the test ends above. Root
    // could write into the folder in spite of its owner, so finding it empty proves that the owner
    // was checked, not that the system refused.
    fs::create_directories(dir / "theirs");
    ASSERT_EQ(::chown((dir / "theirs").c_str(), 12345, 12345), 0);
    recoveryFolder = File("theirs");
    Start(site);
    ChangeSite();
    EXPECT_EQ(QString::fromStdString(ErrorMessage([&] { window->Recovery()->WriteNow(); })),
              "The folder " + recoveryFolder + " belongs to another user; nothing is written into it.");
    EXPECT_TRUE(fs::is_empty(dir / "theirs"));
    prompts->Confirms = {false};
}

// The program's window in a process of its own: opens the site, makes a
// change and lets the copy be written by its timer, then waits to be killed.
// Runs only when the test below starts it.
TEST_F(TRecovery, ChildMakesAChangeAndWaits) {
    const QByteArray place = qgetenv("QUILLMARK_RECOVERY_CHILD");
    // Without the variable the test is skipped, so an ordinary run of all tests does not sit
    // through the long wait at the end.
    if (place.isEmpty()) GTEST_SKIP() << "run by SurvivesAKill";
    recoveryFolder = QString::fromLocal8Bit(place) + "/recovery";
    Start(QString::fromLocal8Bit(place) + "/demo.xml");
    window->SelectNode(window->Tree().Root());
    prompts->Inputs = {QString("added before the kill")};
    Popup("AddPage1");
    auto* timer = window->Recovery()->findChild<QTimer*>("RecoveryTimer");
    timer->start(50);  // no need to wait the usual half minute here
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFile::exists(window->Recovery()->CopyFile()); }));
    // Written only after the copy exists: the parent takes this file as the sign that it may kill,
    // so the order must stay.
    StringToFile(place.toStdString() + "/expected.xml", window->Site().Doc().GetXmlText());
    // Two minutes outlast the parent's limit of 60 seconds, so the window is still open when the
    // kill comes and no clean exit has removed the copy.
    QTest::qWait(120000);
}

TEST_F(TRecovery, SurvivesAKill) {
    fs::copy_file(QUILLMARK_SOURCE_DIR "/examples/demo/demo.xml", dir / "demo.xml");
    // Aged before the child starts, so the copy that the child writes later is the newer one.
    AgeFile(File("demo.xml"));
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("QUILLMARK_RECOVERY_CHILD", QString::fromStdString(dir.string()));
    child.setProcessEnvironment(environment);
    // The child is this same test program, filtered down to the one test; the variable tells it
    // which folder to share with the parent.
    child.start(QCoreApplication::applicationFilePath(),
                {"--gtest_filter=TRecovery.ChildMakesAChangeAndWaits"});
    ASSERT_TRUE(child.waitForStarted());
    ASSERT_TRUE(QTest::qWaitFor([&] { return fs::exists(dir / "expected.xml"); }, 60000))
        << child.readAllStandardError().toStdString();
    ::kill(static_cast<pid_t>(child.processId()), SIGKILL);
    // SIGKILL cannot be caught, so the child cleans nothing up. Waiting for its end keeps two
    // windows from using the recovery folder at once.
    child.waitForFinished();

    recoveryFolder = File("recovery");
    startConfirms = {true};
    Start(File("demo.xml"));
    ASSERT_EQ(asked.confirms.size(), 1);
    // The expected text is what the child's document held in memory, so the restore must bring
    // back the whole change, not just a readable file.
    EXPECT_EQ(window->Site().Doc().GetXmlText(), Bytes(File("expected.xml")));
    EXPECT_NE(window->Tree().FindFirstPage("added before the kill"), nullptr);
    prompts->Confirms = {false};
}

}  // namespace
