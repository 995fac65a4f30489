#pragma once

// What the program says about itself on the command line: its name, its
// version and its usage. The command line and the window both describe the
// program with it, so that --help reads the same whichever parses it, and
// both set the application's name that the per-user folders are named by.

#include <QCommandLineParser>

// Names the program (the application's name and version) and adds the
// description, --help, --version and the SITE argument to parser.
void DescribeProgram(QCommandLineParser& parser);
