#pragma once

#include <string>

#include "Folder.h"

// The folder that holds each file of a walk through the output folder's
// list, opened below the output folder with no link followed and kept open
// while the files that follow are in the same one (the list names a
// folder's files together).
class TFolderWalk {
public:
    explicit TFolderWalk(const TFolder& output) : FOutput(output) {}

    // The folder of path's last name; null, with errno set, when a folder
    // on the way is gone (ENOENT) or is a link or no folder (ELOOP,
    // ENOTDIR).
    const TFolder* FolderOf(const std::string& path);

private:
    const TFolder& FOutput;
    TFolder FOpen;
    std::string FOpenPath;
};

// The last name of a path whose names are joined by "/".
std::string LastName(const std::string& path);
