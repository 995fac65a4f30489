// Entry point. With --generate, --check, --help or --version the program
// works without a window; otherwise it opens the main window, with the site
// named on the command line if there is one.

#include <unistd.h>

#include <QApplication>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <cstring>
#include <iostream>

#include "AppPaths.h"
#include "PreviewView.h"
#include "Prompts.h"
#include "QuillmarkU.h"
#include "SiteCommands.h"

namespace {

std::string LocalPath(const QString& path) {
    return QFile::encodeName(path).toStdString();
}

QString ProgramFolder() {
    return QCoreApplication::applicationDirPath() + "/";
}

std::string FolderPath(const QString& dir) {
    QString path = QDir::cleanPath(QDir(dir).absolutePath());
    if (!path.endsWith('/')) path += '/';
    return LocalPath(path);
}

// True when the arguments ask for work without a window.
bool WithoutWindow(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        for (const char* option :
             {"--generate", "--check", "--help", "-h", "--help-all", "--version", "-v"}) {
            const std::size_t length = std::strlen(option);
            if (std::strncmp(argv[i], option, length) == 0 &&
                (argv[i][length] == '\0' || argv[i][length] == '=')) {
                return true;
            }
        }
    }
    return false;
}

void Describe(QCommandLineParser& parser) {
    QCoreApplication::setApplicationName("Quillmark");
    QCoreApplication::setApplicationVersion(QUILLMARK_VERSION);
    parser.setApplicationDescription(
        "Quillmark builds static web sites from one XML site file.\n\n"
        "  quillmark [SITE]                                  open the window, with SITE if given\n"
        "  quillmark --generate SITE [--output DIR] [--open] write the site without a window\n"
        "  quillmark --check SITE                            report broken references");
    parser.addHelpOption();
    parser.addVersionOption();
    parser.addPositionalArgument("SITE", "The site file to open in the window.", "[SITE]");
}

int RunWithoutWindow(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    Describe(parser);
    const QCommandLineOption generate("generate", "Write SITE as folders and .html files.", "SITE");
    const QCommandLineOption output(
        "output",
        "With --generate: write into DIR (default: the folder the site names, else the "
        "program's websites folder).",
        "DIR");
    const QCommandLineOption open("open", "With --generate: open the home page afterwards.");
    const QCommandLineOption check(
        "check",
        "Report links and a homepage that name no page, repeated page ids and ids that "
        "cannot be file names.",
        "SITE");
    parser.addOptions({generate, output, open, check});
    parser.process(app);

    const std::string appDir = LocalPath(DataFolder(ProgramFolder()));
    if (parser.isSet(generate)) {
        TGenerateCommand command;
        command.SiteFile = LocalPath(parser.value(generate));
        command.AppDir = appDir;
        command.DefaultOutputDir = LocalPath(DefaultOutputFolder(ProgramFolder()));
        if (parser.isSet(output)) command.OutputDir = FolderPath(parser.value(output));
        command.Progress = ::isatty(STDERR_FILENO) != 0;
        if (parser.isSet(open)) {
            command.OpenFile = [](const std::string& file) {
                QProcess::startDetached("xdg-open", {QFile::decodeName(file.c_str())});
            };
        }
        return RunGenerate(command, std::cout, std::cerr);
    }
    if (parser.isSet(check)) {
        return RunCheck(LocalPath(parser.value(check)), appDir, std::cout, std::cerr);
    }
    parser.showHelp(1);
}

int RunWindow(int argc, char** argv) {
    TPreviewView::PrepareApplication();
    QApplication app(argc, argv);
    QCommandLineParser parser;
    Describe(parser);
    parser.process(app);
    const QStringList sites = parser.positionalArguments();

    const QString settings = SettingsFilePath(
        ProgramFolder(), QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName());
    TQuillmarkF window(DataFolder(ProgramFolder()), settings, std::make_unique<TDialogPrompts>());
    window.SetDefaultOutputFolder(DefaultOutputFolder(ProgramFolder()));
    window.show();
    window.FormShow(sites.isEmpty() ? QString() : QFileInfo(sites.first()).absoluteFilePath());
    return app.exec();
}

}  // namespace

int main(int argc, char** argv) {
    return WithoutWindow(argc, argv) ? RunWithoutWindow(argc, argv) : RunWindow(argc, argv);
}
