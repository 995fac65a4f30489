#pragma once

// The command line's --publish: generates what changed, then publishes the
// output to one of the site's targets, without any window. Progress goes to
// err on a terminal; the summary to out; 0 when the publish finished, else
// the error on err and 1.

#include <iosfwd>
#include <string>

struct TPublishCommand {
    std::string SiteFile;
    std::string TargetId;       // empty: the site's only target
    std::string AcceptHostKey;  // "SHA256:..."
    bool Overwrite = false;
    std::string DefaultOutputDir;  // ends with "/"
    std::string AppDir;            // the program's data folder, for the default template
    std::string CacheDir;          // the program's folder for publishing
    bool Progress = false;         // show progress (on a terminal)
};

int RunPublishCommand(const TPublishCommand& command, std::ostream& out, std::ostream& err);
