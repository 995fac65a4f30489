#pragma once

// The site's own files (images, style sheets, downloads): the tree of its
// files folder, copied by generation into the output folder's root, so that
// a page reaches them with [siteroot] in front of their path.

#include <string>
#include <string_view>
#include <vector>

#include "Folder.h"
#include "OutputManifest.h"

// One thing to copy: its path below the files folder (names joined by "/")
// and where to read it (a path without links: resolved where it was one).
struct TSiteFile {
    std::string relative;
    std::string source;
    bool folder;
};

struct TSiteFilesReport {
    int Copied = 0;
    int Unchanged = 0;  // a copy with the source's size and time was there
};

// A name the site's pages and folders take at the top of the output
// folder, and what takes it ("the site's root folder", "the page \"news\"").
struct TTakenName {
    std::string name;
    std::string what;
};

// Every file and folder of the files folder (ending with "/"; a folder that
// does not exist holds nothing), parents before their children, checked.
// Left out, never read nor entered, and counted in leftOut: the kinds never
// published (see SiteFileNames.h) at any depth, and what the ignore files
// (.quillmarkignore, see IgnoreRules.h) of the folders above name; an
// ignore file itself is read, never copied, and not counted. Refused,
// before anything is copied, with a message that names it: an entry at the
// top named like one of taken or like a list the program keeps in the
// output folder, a name reserved for the program's own files (see
// ReservedNameProblem), a link that leads outside the files folder or to a
// folder the walk has entered already (which would copy it again, or
// without end), anything that is neither a file nor a folder, and an
// ignore file that cannot be read. Nothing outside the files folder is
// read.
std::vector<TSiteFile> CollectSiteFiles(const std::string& filesFolder,
                                        const std::vector<TTakenName>& taken,
                                        int* leftOut = nullptr);

// Copies the files into output, whose name in messages is shown. A file
// whose copy already has its size and time is not copied again; each copy
// gets its source's time and is written through the safe writer in pieces.
// Every file and folder goes into the manifest.
TSiteFilesReport CopySiteFiles(const std::vector<TSiteFile>& files, const TFolder& output,
                               const std::string& shown, TOutputManifest& manifest);
