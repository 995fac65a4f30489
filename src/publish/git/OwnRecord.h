#pragma once

// The record of the last commit a publish made on the branch (see
// PublishedRecord.h), looked for from the branch's last commit back. A
// commit is taken for a publish's own only when its message ends with the
// record's line and its tree holds that very record, which reads whole,
// and each file the record says the commit held ("F") it holds as said.
// Anything else (a teammate's commit, one that copied a publish's message
// onto other files, a record cut short or changed) is somebody else's, and
// the search goes on below it: what such a commit changed of the
// publish's files shows as changed by somebody else.
//
// A branch published to before publishes kept a record has none; the last
// commit made then (its message exactly such a publish's, its tree only
// files of mode 100644) stands for one: its tree was exactly the files it
// published. It counts only when no commit with a record is found at all,
// since publishes never write that form again.

#include <git2.h>

#include <string>

#include "GitTree.h"
#include "PublishedRecord.h"

struct TOwnRecord {
    bool Found = false;
    git_oid Commit{};
    TPublishedRecord Record;
};

// Looks from tip (whose files are tipFiles) back through at most kOwnSearch
// commits, of which at most kOwnChecks name a record. trusted: a commit this machine made or checked before (the
// cache's), whose files need no check against its record. context: the
// start of an error message.
inline constexpr std::size_t kOwnSearch = 10000;
inline constexpr std::size_t kOwnChecks = 100;
TOwnRecord FindOwnRecord(git_repository* repository, const git_oid& tip,
                         const TBranchFiles& tipFiles, const git_oid* trusted,
                         const std::string& context);
