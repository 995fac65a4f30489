#pragma once

// The work behind the command line's --generate and --check, without any
// window: each reads a site file, reports on the given streams and returns
// the process's exit status.

#include <functional>
#include <iosfwd>
#include <string>

struct TGenerateCommand {
    std::string SiteFile;
    // Where to write (ends with "/"); empty: the folder the site names, else
    // DefaultOutputDir.
    std::string OutputDir;
    std::string DefaultOutputDir;  // ends with "/"
    std::string AppDir;            // the program's data folder, for the default template
    bool Progress = false;         // show progress (on a terminal)
    // Opens the home page's file; empty when it should not be opened.
    std::function<void(const std::string&)> OpenFile;
};

// Writes the site; 0 when every page was written, 1 otherwise. Home page
// problems and dates that cannot be read are warnings.
int RunGenerate(const TGenerateCommand& command, std::ostream& out, std::ostream& err);

// Reports broken references and names and dates that cannot be read, one
// line each; 1 when it reported anything.
int RunCheck(const std::string& siteFile, const std::string& appDir, std::ostream& out,
             std::ostream& err);
