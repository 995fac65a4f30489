#pragma once

// A publish to a branch of a git repository (GitHub, GitLab or Codeberg
// Pages publish a branch): the branch's last commit is fetched into a cache
// repository of this machine, a commit is made on top of it that holds the
// files of the site, and it is pushed, never with force. When the files are
// what the branch already holds, nothing is committed or pushed.
//
// The branch may hold files others committed (a README, a CNAME naming the
// site's domain): they stay. The commit replaces or removes only files the
// last publish's record proves are the publish's own and still as it put
// them there (see PublishedRecord.h, GitMerge.h), and writes the record
// anew. A file of its own that another commit changed is kept and named in
// the warnings, unless Overwrite; a file of somebody else's that a site
// file would replace is replaced only when Confirm says so.
//
// Files whose content (size and hash) an earlier publish stored are neither
// read nor hashed again (see BlobList.h): a publish of a large site with a
// few changes reads only those few.

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Folder.h"
#include "GitProgress.h"
#include "LocalFiles.h"
#include "PublishTarget.h"
#include "PublishedRecord.h"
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
    // Replace (or remove) files of the publish's own that another commit
    // changed; without it they are kept, and named in the warnings.
    bool Overwrite = false;
    // The files of others on the branch that the site's files would
    // replace: true to go on (the rest of their files stay). Unset: refuse.
    std::function<bool(const std::vector<std::string>&)> Confirm;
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
    // Files kept that the user should know of: files of the publish's own
    // that another commit changed, files of others on a branch published
    // to for the first time.
    std::vector<std::string> Warnings;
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
    // Reads the branch's files and the record of the last publish there,
    // once.
    void ReadBranch();
    // The record the branch's last commit holds, as its message names it.
    std::optional<TPublishedRecord> TipRecord() const;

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
