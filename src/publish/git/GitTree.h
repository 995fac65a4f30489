#pragma once

// The files of a branch as a publish works on them: every path of a tree
// that is not a folder (a file, a link, a submodule) with its mode and id,
// read from a commit's tree and written back as trees; and the check that
// the site's paths are ones a branch can hold.

#include <git2.h>

#include <map>
#include <string>
#include <vector>

#include "LocalFiles.h"

// Raises EmekError naming a path of files that a branch cannot hold: not
// plain names below the output folder, named twice, both a file and a
// folder, named .git, or the name of the publish's record (PublishedRecord.h).
void CheckBranchPaths(const std::vector<TLocalFile>& files);

struct TBranchEntry {
    git_oid Id;
    git_filemode_t Mode = GIT_FILEMODE_BLOB;
    // A file of mode 100644 holding exactly blob.
    bool IsBlob(const git_oid& blob) const {
        return Mode == GIT_FILEMODE_BLOB && git_oid_equal(&Id, &blob);
    }
};
// By path ("a/b.html"), in byte order: the entries below a folder stand
// together.
using TBranchFiles = std::map<std::string, TBranchEntry>;

// Every entry of tree that is not a folder, by its path; none for no tree.
// context: the start of an error message.
TBranchFiles ReadBranchFiles(git_repository* repository, const git_tree* tree,
                             const std::string& context);
// Writes the trees that hold exactly files and gives the top one's id.
// Raises EmekError when a path is both a file and a folder, or names what
// a tree cannot hold.
git_oid WriteBranchFiles(git_repository* repository, const TBranchFiles& files,
                         const std::string& context);
