#include "WindowFixture.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <filesystem>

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

QString TWindowTest::AppDir() const { return QString::fromStdString((dir / "app").string()) + "/"; }

QString TWindowTest::SettingsFile() const { return AppDir() + "quillmark.ini"; }

QString TWindowTest::File(const QString& name) const {
    return QString::fromStdString(dir.string()) + "/" + name;
}

void TWindowTest::Start(const QString& argument) {
    auto scripted = std::make_unique<TScriptedPrompts>(&asked);
    prompts = scripted.get();
    window = std::make_unique<TQuillmarkF>(AppDir(), SettingsFile(), std::move(scripted));
    window->show();
    window->FormShow(argument);
}

void TWindowTest::Stop() {
    window.reset();
    prompts = nullptr;
}

void TWindowTest::Trigger(const char* action) {
    auto* found = window->findChild<QAction*>(action);
    ASSERT_NE(found, nullptr) << action;
    found->trigger();
}

void TWindowTest::Popup(const char* action) {
    window->treepopPopup();
    Trigger(action);
}

QString TWindowTest::WriteSite(const QString& name, const std::string& folderXml) const {
    const QString path = File(name);
    StringToFile(QFile::encodeName(path).toStdString(),
                 "<?xml version='1.0'?><quillmark><config><template>[content]</template></config>"
                 "<site><folder id='site'>" + folderXml + "</folder></site></quillmark>");
    return path;
}
