#pragma once

// What a run of generation will write into the output folder, checked
// against the folder and its list before anything is written. A run never
// writes over or removes the site file, the site's files folder or anything
// in it, a file another site wrote, or a file that no run of this site
// wrote; each such clash stops the run before it starts, with a message that
// names the file and the way out. A file found holding exactly what this run
// would write is taken as its own.

#include <sys/types.h>

#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "Folder.h"
#include "OutputManifest.h"
#include "OutputNames.h"
#include "SiteFiles.h"

// What must never be written over or removed, as paths without links.
struct TOutputGuard {
    std::string SiteFile;     // the site file; empty for a site never saved
    std::string FilesFolder;  // the site's files folder; empty when it has none
};

class TOutputPlan {
public:
    // output: the output folder, open; outputPath: its path without links;
    // shown: its name in messages, ending with "/".
    TOutputPlan(const TFolder& output, std::string outputPath, std::string shown,
                TOutputManifest& manifest, const TOutputGuard& guard);

    // The pages and folders of the site, as generation walks them.
    void AddNodes(const std::vector<TOutputName>& nodes);
    // The site's own files.
    void AddSiteFiles(const std::vector<TSiteFile>& files);
    // A file the run makes itself, with its text when it is known now; a
    // path ending with "/" is a folder it makes.
    void AddGenerated(const std::string& path, const std::string* text);

    // Checks every path; renderPage gives a page's text when a file of its
    // name that no run of this site wrote is found, to see whether it holds
    // that text already. Raises the first clash.
    void Check(const std::function<std::string(const TSiteTree::Node*)>& renderPage);
    // Opens the intent with the folders the run makes, removes what of this
    // site's stands where something else goes, and, after a run that did
    // not end, the temporary files it left.
    void Prepare();

    // Whether the run may remove path (below the output folder): never the
    // site file or anything of the files folder.
    bool MayRemove(const std::string& path) const;

private:
    enum class Kind { Folder, PageFolder, Page, SiteFile, Generated };
    struct Target {
        std::string path;  // folders end with "/"
        Kind kind;
        const TSiteTree::Node* node = nullptr;  // a page
        const std::string* source = nullptr;    // a site file's, or a generated file's text
    };
    // What a folder of the output is known to be while checking.
    enum class State { Exists, Missing };

    void CheckOne(const Target& target,
                  const std::function<std::string(const TSiteTree::Node*)>& renderPage);
    // Whether the file at target.path, which no run of this site wrote,
    // holds exactly what the run writes there.
    bool HoldsAlready(const Target& target, const std::string& name, const TFolder& folder,
                      const std::function<std::string(const TSiteTree::Node*)>& renderPage) const;
    [[noreturn]] void Clash(const std::string& path, const std::string& reason) const;
    std::string Shown(std::string_view path) const;

    const TFolder& FOutput;
    std::string FOutputPath, FShown;
    TOutputManifest& FManifest;
    // Below the output folder: the site file's path and the files folder's
    // (ending with "/"), where they lie below it.
    std::string FSiteFile, FFilesFolder;
    std::string FSiteFileShown;
    dev_t FSiteDevice = 0;
    ino_t FSiteInode = 0;
    bool FHasSiteFile = false;

    std::vector<Target> FTargets;
    std::unordered_map<std::string, State> FFolders;  // by path ending with "/"
    TOutputManifest::TIntended FNewFolders;            // for the intent
    std::vector<std::string> FInTheWay;                // this site's, to go first
};
