#pragma once

// The site's own files (images, style sheets, downloads): the tree of its
// files folder, copied by generation into the output folder's root, so that
// a page reaches them with [siteroot] in front of their path.

#include <string>
#include <string_view>

#include "Folder.h"
#include "OutputManifest.h"

struct TSiteFilesReport {
    int Copied = 0;
    int Unchanged = 0;  // a copy with the source's size and time was there
};

// Copies the tree of filesFolder (ending with "/"; a folder that does not
// exist holds nothing) into output, whose name in messages is shown. A file
// whose copy already has its size and time is not copied again; each copy
// gets its source's time. Every file and folder goes into the manifest.
// Refused, before anything is copied: an entry at the top named like the
// site's root folder (siteRoot) or like the list the manifest keeps, a link
// that leads outside the files folder (or back into a folder it stands in),
// and anything that is neither a file nor a folder. Nothing outside the files
// folder is read.
TSiteFilesReport CopySiteFiles(const std::string& filesFolder, const TFolder& output,
                               const std::string& shown, std::string_view siteRoot,
                               TOutputManifest& manifest);
