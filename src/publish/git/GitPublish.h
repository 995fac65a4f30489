#pragma once

// A publish to a branch of a git repository (GitHub, GitLab or Codeberg
// Pages publish a branch): the branch's last commit is fetched into a cache
// repository of this machine, a commit is made on top of it whose tree is
// exactly the files of the site, and it is pushed, never with force. When
// the files are what the branch already holds, nothing is committed or
// pushed.
//
// Files whose content (size and hash) an earlier publish stored are neither
// read nor hashed again (see BlobList.h): a publish of a large site with a
// few changes reads only those few.

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "Folder.h"
#include "GitProgress.h"
#include "LocalFiles.h"
#include "PublishTarget.h"
#include "RemoteCommand.h"

struct TGitPublishJob {
    TPublishAddress Address;  // git+file or git+ssh
    std::string Shown;        // the address in messages, as the site file gives it
    std::string Branch;
    std::string SiteName;     // named in the commit's message
    const TFolder* Output = nullptr;
    std::string OutputShown;  // the output folder in messages, ending with "/"
    std::vector<TLocalFile> Files;  // paths relative to Output
    // The cache repository's folder for this target (the program keeps one
    // per target); made when missing.
    std::string CachePath;
    TRemoteShell* Shell = nullptr;  // for git+ssh: the server's shell, logged in
    TGitProgressCall Progress;      // called from the thread that publishes
    const std::atomic<bool>* Cancel = nullptr;  // set (from any thread) to stop
};

struct TGitPublishResult {
    bool Committed = false;  // false: the branch already held exactly the files
    std::size_t Changed = 0;    // files added or changed against the branch's last commit
    std::size_t Removed = 0;    // files the branch had that the site no longer has
    std::size_t Unchanged = 0;  // files as the branch had them
    std::size_t Read = 0;       // files read, their content new to the cache
    std::string Commit;  // the commit made, or the branch's last one when none was
};

// A publish in two steps, so that the first (the network's) can go on
// while the files are still being generated: the constructor opens the cache
// and fetches the branch; Publish makes the commit and pushes it. job is kept
// by reference, and its Output and Files are read by Publish alone. Errors
// are those of PublishToGit.
class TGitPublish {
public:
    explicit TGitPublish(const TGitPublishJob& job);
    ~TGitPublish();
    TGitPublish(const TGitPublish&) = delete;
    TGitPublish& operator=(const TGitPublish&) = delete;
    TGitPublishResult Publish();

private:
    struct TState;
    const TGitPublishJob& FJob;
    std::unique_ptr<TState> FState;
};

// Publishes the files. Raises EmekError when it cannot, after which the
// branch published to is as it was: with libgit2's message and the address
// ("Cannot publish to ADDRESS: REASON"), "The branch BRANCH of ADDRESS has
// commits this publish does not have (someone else published). Nothing was
// changed there; publish again to build on them.", "Publishing to ADDRESS
// was cancelled; the branch BRANCH there is as it was.", or a file's or the
// cache's own message.
TGitPublishResult PublishToGit(const TGitPublishJob& job);
