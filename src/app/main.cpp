// Entry point. With --generate, --check, --help or --version the program
// works without a window; otherwise it opens the main window.

#include <unistd.h>

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <iostream>

#include "SiteCommands.h"

namespace {

std::string LocalPath(const QString& path) {
    return QFile::encodeName(path).toStdString();
}

std::string AppDir() {
    return LocalPath(QCoreApplication::applicationDirPath()) + "/";
}

std::string FolderPath(const QString& dir) {
    QString path = QDir::cleanPath(QDir(dir).absolutePath());
    if (!path.endsWith('/')) path += '/';
    return LocalPath(path);
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName("Quillmark");
    QCoreApplication::setApplicationVersion(QUILLMARK_VERSION);

    QCommandLineParser parser;
    parser.setApplicationDescription(
        "Quillmark builds static web sites from one XML site file.\n\n"
        "  quillmark [SITE]                                  open the window, with SITE if given\n"
        "  quillmark --generate SITE [--output DIR] [--open] write the site without a window\n"
        "  quillmark --check SITE                            report broken references");
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption generate("generate", "Write SITE as folders and .html files.", "SITE");
    const QCommandLineOption output(
        "output", "With --generate: write into DIR (default: the program's websites folder).",
        "DIR");
    const QCommandLineOption open("open", "With --generate: open the home page afterwards.");
    const QCommandLineOption check(
        "check",
        "Report links and a homepage that name no page, repeated page ids and ids that "
        "cannot be file names.",
        "SITE");
    parser.addOptions({generate, output, open, check});
    parser.addPositionalArgument("SITE", "The site file to open in the window.", "[SITE]");
    parser.process(app);

    if (parser.isSet(generate)) {
        TGenerateCommand command;
        command.SiteFile = LocalPath(parser.value(generate));
        command.AppDir = AppDir();
        command.OutputDir =
            parser.isSet(output) ? FolderPath(parser.value(output)) : command.AppDir + "websites/";
        command.Progress = ::isatty(STDERR_FILENO) != 0;
        if (parser.isSet(open)) {
            command.OpenFile = [](const std::string& file) {
                QProcess::startDetached("xdg-open", {QFile::decodeName(file.c_str())});
            };
        }
        return RunGenerate(command, std::cout, std::cerr);
    }
    if (parser.isSet(check)) {
        return RunCheck(LocalPath(parser.value(check)), AppDir(), std::cout, std::cerr);
    }

    std::cerr
        << "quillmark: the window is not built yet; use --generate or --check (see --help).\n";
    return 1;
}
