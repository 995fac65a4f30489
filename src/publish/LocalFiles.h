#pragma once

// What a publish sends: the files that the site's generation wrote into its
// output folder, as its list there names them (so never another site's
// files, the list itself, or anything put there by hand), each with its
// stamp, and the folders that hold them.

#include <string>
#include <vector>

#include "Folder.h"
#include "FolderWalk.h"
#include "OutputManifest.h"

struct TLocalFile {
    std::string Path;  // relative to the output folder, names joined by "/"
    TFileStamp Stamp;  // size, time, and the hash of the bytes as they are now
};

struct TLocalFiles {
    std::vector<TLocalFile> Files;     // in the list's order
    std::vector<std::string> Folders;  // ending with "/", each before what is in it
};

// Opens the regular file at path below output for reading, following no
// symbolic link on the way (a folder replaced by a link to elsewhere must not
// make a publish send what lies there). -1 with errno set otherwise (ELOOP
// or ENOTDIR for a link, EINVAL for what is not a regular file).
int OpenLocalFile(const TFolder& output, std::string_view path);

// Reads the output folder's list and checks each file of this site against
// the file as it stands (its status, read without opening it): one whose
// size or time differs from the list is read again for its hash; one that
// is gone, or is no longer a regular file, is refused ("PATH was generated
// but is gone; generate the site again."). shown: the output folder in
// messages, ending with "/".
// The files and folders of entries of the output folder's list, each file
// found already to have the size and time listed (see OutputIsCurrent).
TLocalFiles LocalFilesOf(std::vector<TManifestEntry>&& entries);

TLocalFiles CollectLocalFiles(const TFolder& output, const TSiteIdentity& site,
                              const std::string& shown);
