// The window module's entry point: the application object of a desktop
// program, the main window and its event loop. It runs in the program's own
// process, so the program's file, folder and name (which the settings file
// is named by) are those of quillmark itself.

#include <unistd.h>

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <iostream>

#include "AppPaths.h"
#include "Icons.h"
#include "Keyring.h"
#include "PreviewView.h"
#include "ProgramUsage.h"
#include "Prompts.h"
#include "QuillmarkU.h"
#include "WindowModule.h"

namespace {

// The web engine's sandbox does not run as root, and the engine then ends
// the program instead of starting. As root, and only then, the preview runs
// without it, which is said once: the preview shows only the site's own
// pages, runs none of their scripts and lets no request leave the program
// (PreviewView.h). A choice made in the environment stays as it is. Before
// the engine starts.
void TurnOffSandboxForRoot() {
    if (::geteuid() != 0 || qEnvironmentVariableIsSet("QTWEBENGINE_DISABLE_SANDBOX") ||
        qEnvironmentVariable("QTWEBENGINE_CHROMIUM_FLAGS").contains("--no-sandbox")) {
        return;
    }
    qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    std::cerr << "quillmark: the preview runs without the web engine's sandbox, which does not "
                 "work as root; run Quillmark as a normal user to keep it.\n";
}

}  // namespace

// The one symbol the module exports; everything else in it stays its own.
extern "C" __attribute__((visibility("default"))) int QuillmarkWindowMain(int argc, char** argv) {
    TurnOffSandboxForRoot();
    TPreviewView::PrepareApplication();
    QApplication app(argc, argv);
    // Every window shows the program's icon, and the desktop matches the
    // windows with the program's desktop entry.
    QApplication::setWindowIcon(ProgramIcon());
    QGuiApplication::setDesktopFileName(kDesktopId);
    QCommandLineParser parser;
    DescribeProgram(parser);
    parser.process(app);
    const QStringList sites = parser.positionalArguments();

    const QString settings = SettingsFilePath(
        ProgramFolder(), QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName());
    TQuillmarkF window(DataFolder(ProgramFolder()), settings, std::make_unique<TDialogPrompts>());
    window.SetDefaultOutputFolder(DefaultOutputFolder(ProgramFolder()));
    const QString userData = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
    QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (documents.isEmpty()) documents = QDir::homePath();
    window.SetUserFolders(userData + "/templates",
                          QStandardPaths::writableLocation(QStandardPaths::CacheLocation) +
                              "/thumbnails",
                          documents, userData);
    const TKeyring keyring;
    window.SetPublishing(PublishFolder(), &keyring);
    window.show();
    window.FormShow(sites.isEmpty() ? QString() : QFileInfo(sites.first()).absoluteFilePath());
    return app.exec();
}
