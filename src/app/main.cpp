// Entry point. With --generate, --check, --publish, --help or --version the
// program works without a window, over Qt's core alone; otherwise it loads
// the window module and opens the main window, with the site named on the
// command line if there is one.

#include <unistd.h>

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <cstring>
#include <iostream>

#include "AppPaths.h"
#include "ProgramUsage.h"
#include "PublishCommand.h"
#include "SiteCommands.h"
#include "WindowLoader.h"

namespace {

std::string LocalPath(const QString& path) {
    return QFile::encodeName(path).toStdString();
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
             {"--generate", "--check", "--publish", "--help", "-h", "--help-all", "--version",
              "-v"}) {
            const std::size_t length = std::strlen(option);
            if (std::strncmp(argv[i], option, length) == 0 &&
                (argv[i][length] == '\0' || argv[i][length] == '=')) {
                return true;
            }
        }
    }
    return false;
}

// The options that work without a window.
struct TBatchOptions {
    const QCommandLineOption generate{"generate", "Write SITE as folders and .html files.",
                                      "SITE"};
    const QCommandLineOption output{
        "output",
        "With --generate: write into DIR (default: the folder the site names, else the "
        "program's websites folder).",
        "DIR"};
    const QCommandLineOption open{"open", "With --generate: open the home page afterwards."};
    const QCommandLineOption check{
        "check",
        "Report links and a homepage that name no page, repeated page ids and ids that "
        "cannot be file names.",
        "SITE"};

    const QCommandLineOption publish{
        "publish", "Generate what changed in SITE, then publish it to one of its targets.",
        "SITE"};
    const QCommandLineOption target{
        "target", "With --publish: the target's id (needed when the site has several).", "ID"};
    const QCommandLineOption acceptHostKey{
        "accept-host-key",
        "With --publish: trust the server's key when its fingerprint is this one (as shown "
        "when the server is not known yet).",
        "SHA256:..."};
    const QCommandLineOption overwrite{
        "overwrite",
        "With --publish: replace files on the server that Quillmark did not put there (on a "
        "first publish into a folder, or on a git branch), and on a git branch the files of "
        "Quillmark's that another commit changed."};

    void AddTo(QCommandLineParser& parser) const {
        parser.addOptions({generate, output, open, check, publish, target, acceptHostKey, overwrite});
    }
};

// Options that Qt's window system takes out of the arguments itself, with a
// value and without.
bool IsWindowSystemOption(const char* argument, bool& withValue) {
    for (const char* option : {"-platform", "-platformpluginpath", "-platformtheme", "-plugin",
                               "-display", "-geometry", "-qwindowgeometry", "-qwindowtitle",
                               "-qwindowicon", "-style", "-stylesheet", "-session"}) {
        if (std::strcmp(argument, option) == 0) return withValue = true;
    }
    for (const char* option : {"-reverse", "-nograb", "-dograb", "-sync", "-widgetcount"}) {
        if (std::strcmp(argument, option) == 0) return !(withValue = false);
    }
    return false;
}

// The first option on the command line that is neither the program's nor
// the window system's, as typed ("--bogus", "-x"); empty when there is none.
// It is looked for before any application object exists, so that it is
// reported without a display too.
QString UnknownOption(int argc, char** argv) {
    QStringList arguments;
    for (int i = 0; i < argc; ++i) {
        bool withValue = false;
        if (i > 0 && IsWindowSystemOption(argv[i], withValue)) {
            if (withValue) ++i;
            continue;
        }
        arguments << QString::fromLocal8Bit(argv[i]);
    }
    QCommandLineParser parser;
    DescribeProgram(parser);
    TBatchOptions().AddTo(parser);
    parser.parse(arguments);
    const QStringList unknown = parser.unknownOptionNames();
    if (unknown.isEmpty()) return QString();
    return (unknown.first().size() == 1 ? "-" : "--") + unknown.first();
}

// The message, the usage and exit status 2, as command-line programs report
// a mistyped option.
int ReportUnknownOption(int argc, char** argv, const QString& option) {
    QCoreApplication app(argc, argv);  // the usage names the program as it was called
    QCommandLineParser parser;
    DescribeProgram(parser);
    TBatchOptions().AddTo(parser);
    std::cerr << "quillmark: unknown option " << option.toLocal8Bit().toStdString() << "\n"
              << parser.helpText().toLocal8Bit().toStdString();
    return 2;
}

int RunWithoutWindow(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    DescribeProgram(parser);
    const TBatchOptions options;
    options.AddTo(parser);
    parser.process(app);
    const QCommandLineOption &generate = options.generate, &output = options.output,
                             &open = options.open, &check = options.check;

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
    if (parser.isSet(options.publish)) {
        TPublishCommand command;
        command.SiteFile = LocalPath(parser.value(options.publish));
        command.TargetId = parser.value(options.target).toStdString();
        command.AcceptHostKey = parser.value(options.acceptHostKey).toStdString();
        command.Overwrite = parser.isSet(options.overwrite);
        command.AppDir = appDir;
        command.DefaultOutputDir = LocalPath(DefaultOutputFolder(ProgramFolder()));
        command.CacheDir = LocalPath(PublishFolder());
        command.Progress = ::isatty(STDERR_FILENO) != 0;
        return RunPublishCommand(command, std::cout, std::cerr);
    }
    parser.showHelp(1);
}

}  // namespace

int main(int argc, char** argv) {
    const QString unknown = UnknownOption(argc, argv);
    if (!unknown.isEmpty()) return ReportUnknownOption(argc, argv, unknown);
    if (WithoutWindow(argc, argv)) return RunWithoutWindow(argc, argv);
    return RunWindowModule(argc, argv, std::cerr);
}
