#pragma once

// What a publish makes of the branch's files: the site's files go where the
// branch's are the publish's own (as its record proves: still the blob it
// put there) or where nothing stands; a publish's own files the site no
// longer has are removed; everything else stays. A file of the publish's
// own that another commit changed (or removed) is kept as that commit left
// it, unless the user says to overwrite; a file of somebody else's where
// the site puts one of its own (or a file where the site needs a folder,
// or the other way round) is replaced only once the user said so.

#include <git2.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "GitTree.h"
#include "PublishedRecord.h"

struct TSiteBlob {
    std::string Path;
    git_oid Blob;
};

struct TMergeInput {
    const TBranchFiles* Branch = nullptr;       // the branch's last commit's files
    const TPublishedRecord* Record = nullptr;   // the publish's own; null: none is known
    const std::vector<TSiteBlob>* Site = nullptr;  // the site's files, each path once
    bool Overwrite = false;      // replace (and remove) own files that others changed
    bool ReplaceOthers = false;  // replace the files of others in Taken
};

struct TMerged {
    TBranchFiles Files;       // the next commit's files, the record not among them
    TPublishedRecord Record;  // the next record
    std::size_t Changed = 0;    // site files added or replaced
    std::size_t Removed = 0;    // files taken off the branch
    std::size_t Unchanged = 0;  // site files the branch holds as they are
    // Files of others the site's files would replace (left as they are
    // unless ReplaceOthers), in byte order.
    std::vector<std::string> Taken;
    // Own files changed by another commit, kept as the branch has them: the
    // site's (KeptChanged), removed there (NotPutBack), no longer the site's
    // (KeptGone).
    std::vector<std::string> KeptChanged, NotPutBack, KeptGone;
    // With no record known: the files of others that stay.
    std::vector<std::string> Others;
};

TMerged MergeSite(const TMergeInput& input);

// The same for a branch whose last commit is one this machine made, so that
// its record holds exactly the publish's files there, none kept: what
// changes, as updates of that commit's tree, so that neither the tree's
// other files are read nor its folders written again. Nothing when the
// record keeps a file of another commit's, or a file the site adds would
// stand where the tree holds something (which MergeSite sorts out).
struct TOwnTipMerge {
    std::vector<std::pair<std::string, git_oid>> Upserts;  // files written
    std::vector<std::string> Removals;                     // files removed
    TPublishedRecord Record;
    std::size_t Changed = 0, Removed = 0, Unchanged = 0;
};
std::optional<TOwnTipMerge> MergeOverOwnTip(const git_tree* tip, const TPublishedRecord& record,
                                            const std::vector<TSiteBlob>& site);
