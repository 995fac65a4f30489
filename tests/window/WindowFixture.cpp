/*
 * Runs a real main window over a temporary folder and lets tests act on it as a user does. SetUp
 * copies the templates and the manual there; Start then makes the window with scripted answers,
 * and the helpers that touch the window need it to have run. The preview works asynchronously, so
 * WaitShown and Js run the event loop until the result comes or the time is up. Stop ends the
 * window but leaves the folder, so a second Start finds the settings and sites of the first.
 */
#include "WindowFixture.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QTest>
#include <QWebEnginePage>
#include <QWebEngineScript>
#include <chrono>
#include <filesystem>
#include <utility>

#include "PreviewView.h"
#include "mekStrings.h"

namespace fs = std::filesystem;

void TWindowTest::SetUp() {
    TTempDirTest::SetUp();
    fs::create_directories(dir / "app");
    fs::copy(QUILLMARK_SOURCE_DIR "/templates", dir / "app/templates", fs::copy_options::recursive);
    fs::copy(QUILLMARK_SOURCE_DIR "/help", dir / "app/help", fs::copy_options::recursive);
}

void TWindowTest::TearDown() {
    if (window) Stop();
    TTempDirTest::TearDown();
}

QString TWindowTest::AppDir() const {
    return QString::fromStdString((dir / "app").string()) + "/";
}

QString TWindowTest::SettingsFile() const {
    return AppDir() + "quillmark.ini";
}

QString TWindowTest::File(const QString& name) const {
    return QString::fromStdString(dir.string()) + "/" + name;
}

void TWindowTest::Start(const QString& argument) {
    auto scripted = std::make_unique<TScriptedPrompts>(&asked);
    // Taken before the move below hands the prompts to the window; the pointer is good until Stop.
    prompts = scripted.get();
    // The exchange empties the list, so these answers serve one start; a second Start needs its
    // own.
    prompts->Confirms = std::exchange(startConfirms, {});
    if (recoveryFolder.isEmpty()) recoveryFolder = File("recovery");
    window = std::make_unique<TQuillmarkF>(AppDir(), SettingsFile(), std::move(scripted),
                                           recoveryFolder);
    // The user's folders are the test's own.
    window->SetUserFolders(File("user/templates"), File("user/thumbnails"), File("Documents"),
                           File("user"));
    window->show();
    // Reset and connected before FormShow, so that a page shown during start-up is counted too.
    shown = 0;
    QObject::connect(window->Viewer(), &TPreviewView::Shown,
                     [this](int serial) { shown = serial; });
    window->FormShow(argument);
}

bool TWindowTest::WaitShown(int milliseconds) {
    // Serial is read anew at each look: with text 3 given and 2 reported, the wait goes on.
    return QTest::qWaitFor([&] { return shown >= window->Viewer()->Serial(); }, milliseconds);
}

QVariant TWindowTest::Js(const QString& script) {
    QVariant result;
    bool done = false;
    window->Viewer()->page()->runJavaScript(script, QWebEngineScript::ApplicationWorld,
                                            [&](const QVariant& value) {
                                                result = value;
                                                done = true;
                                            });
    EXPECT_TRUE(QTest::qWaitFor([&] { return done; }, 10000)) << script.toStdString();
    return result;
}

QPoint TWindowTest::Center(const QString& selector) {
    // The selector goes into a double-quoted script string, so it must hold no double quotes. If
    // no element matches, the script throws, the list is empty and the test fails here with the
    // point (0, 0).
    const QVariantList xy =
        Js("(function(){ const e = document.querySelector(\"" + selector +
           "\"); e.scrollIntoView({block: 'center'}); const r = e.getBoundingClientRect(); "
           "return [r.left + r.width / 2, r.top + r.height / 2]; })()")
            .toList();
    EXPECT_EQ(xy.size(), 2) << selector.toStdString();
    return xy.size() == 2 ? QPoint(xy[0].toInt(), xy[1].toInt()) : QPoint();
}

void TWindowTest::ClickPreview(const QPoint& position) {
    // The web view's focus proxy is the inner widget that takes the input; events sent to the view
    // itself would not reach the page.
    QWidget* target = window->Viewer()->focusProxy();
    QTest::mouseMove(target, position);
    QTest::mouseClick(target, Qt::LeftButton, {}, position);
}

void TWindowTest::MovePreviewMouse(const QPoint& position) {
    QTest::mouseMove(window->Viewer()->focusProxy(), position);
}

void TWindowTest::ShowPage(const char* id) {
    window->SelectNode(window->Tree().FindFirstPage(id));
    ASSERT_TRUE(WaitShown()) << id;
}

void TWindowTest::Stop() {
    window.reset();
    prompts = nullptr;
}

void TWindowTest::Trigger(const char* action) {
    auto* found = window->findChild<QAction*>(action);
    // ASSERT leaves this function only: the test is marked as failed, but its caller goes on.
    ASSERT_NE(found, nullptr) << action;
    found->trigger();
}

void TWindowTest::Popup(const char* action) {
    window->treepopPopup();
    Trigger(action);
}

void TWindowTest::ChangeSite() {
    const TSiteTree& tree = window->Tree();
    window->SelectNode(tree.ChildAt(tree.Root(), 0));
    Trigger("Homepage1");
}

void TWindowTest::AgeFile(const QString& file) {
    const fs::path path = QFile::encodeName(file).toStdString();
    // Counted from the file's own time, not from now, so repeated calls add up.
    fs::last_write_time(path, fs::last_write_time(path) - std::chrono::minutes(5));
}

QString TWindowTest::WriteSite(const QString& name, const std::string& folderXml,
                               const std::string& pageTemplate,
                               const std::string& templateAttributes) const {
    const QString path = File(name);
    // The declaration names no encoding and the strings go in as raw bytes, so a test can write
    // ISO-8859-1 text. folderXml is taken as markup, while pageTemplate lies in CDATA and must not
    // hold "]]>".
    StringToFile(QFile::encodeName(path).toStdString(),
                 "<?xml version='1.0'?><quillmark><config><template" + templateAttributes +
                     "><![CDATA[" + pageTemplate +
                     "]]></template></config><site><folder id='site'>" + folderXml +
                     "</folder></site></quillmark>");
    return path;
}
