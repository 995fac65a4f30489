/*
 * Sets the application's static name and version, then fills the caller's parser with the help
 * text and the options shared by its users.
 */
#include "ProgramUsage.h"

#include <QCoreApplication>

void DescribeProgram(QCommandLineParser& parser) {
    QCoreApplication::setApplicationName("Quillmark");
    QCoreApplication::setApplicationVersion(QUILLMARK_VERSION);
    // The --generate, --check and --publish lines are text only: a caller that wants them parsed
    // must add those options itself.
    parser.setApplicationDescription(
        "Quillmark builds static web sites from one XML site file.\n\n"
        "  quillmark [SITE]                                  open the window, with SITE if given\n"
        "  quillmark --generate SITE [--output DIR] [--open] write the site without a window\n"
        "  quillmark --check SITE                            report broken references\n"
        "  quillmark --publish SITE [--target ID]            generate, then publish to a target");
    parser.addHelpOption();
    parser.addVersionOption();
    parser.addPositionalArgument("SITE", "The site file to open in the window.", "[SITE]");
}
