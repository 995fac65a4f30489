#pragma once

// Where a site is published: a target the site file names by an id, with an
// address ("to") and, for a git host, the branch. The address says how:
//   sftp://[USER@]HOST[:PORT]/PATH       a folder on a server, by SFTP
//   git+ssh://[USER@]HOST[:PORT]/PATH    a branch of a repository, pushed by ssh
//   git+file:///PATH                     a branch of a repository on this machine
// A password never is part of an address: "sftp://me:secret@host" is
// refused, so that no secret ends up in the site file.

#include <string>
#include <string_view>

#include "PublishTargets.h"

struct TPublishAddress {
    enum class TScheme { Sftp, GitSsh, GitFile };
    TScheme Scheme = TScheme::Sftp;
    std::string User;  // empty: the user running the program
    std::string Host;  // empty for git+file
    int Port = 22;
    // The path on the server (or this machine), percent-escapes decoded;
    // for sftp and git+ssh without a leading "/" when the address gave
    // "~/..." or a path relative to the login folder ("sftp://host/~/www").
    std::string Path;

    bool IsGit() const { return Scheme != TScheme::Sftp; }
};

// Takes an address apart. Returns the reason it cannot be used (naming it),
// or an empty string.
std::string ParsePublishAddress(std::string_view to, TPublishAddress& address);

// Why a target cannot be used: its id (plain: letters, digits, "-", "_",
// "."), its address, its branch (a git target needs a valid branch name;
// others have none). Empty when it can.
std::string PublishTargetProblem(const TPublishTarget& target);

// True for a name git takes as a branch ("main", "gh-pages", "site/live").
bool IsValidBranchName(std::string_view branch);
