#pragma once

// The cache a publish to one target keeps on this machine: a bare
// repository of the user's own, made when missing, that holds the objects
// published and fetched, the branch's last commit as the last publish knew
// it (refs/heads/BRANCH) and the blob list (BlobList.h). Only the cache and
// the repository published to are ever written; no repository of the user
// is looked for or touched, and one found where a cache should be is
// refused (a cache carries a mark in its own configuration). One publish
// uses a cache at a time.

#include <git2.h>

#include <string>

#include "Folder.h"
#include "GitLibrary.h"

class TGitCache {
public:
    // Opens the cache at path, made (with permissions for this user alone)
    // when missing. Raises EmekError: the folder's own messages (a link, a
    // folder of another user; see TFolder::OpenPrivate), "The publish cache
    // PATH is in use by another publish; wait for it to finish.", "The
    // folder PATH is a git repository that is not a publish cache of
    // Quillmark; nothing is written into it.", "Cannot use the publish
    // cache PATH: REASON; remove that folder to start afresh."
    explicit TGitCache(const std::string& path);

    git_repository* Repository() const { return FRepository.get(); }
    const TFolder& Folder() const { return FFolder; }
    const std::string& Path() const { return FPath; }

private:
    std::string FPath;
    TFolder FFolder;
    TGitRepository FRepository;
};
