#pragma once

// The commit a publish makes: its message, who it names, and the commit
// itself.

#include <git2.h>

#include <string>

#include "GitLibrary.h"

// "Publish SITE: 12 changed, 1 removed", a control character in the site's
// name (a line break) written as a blank.
std::string PublishMessage(const std::string& site, std::size_t changed, std::size_t removed);

// The author and committer: user.name and user.email of the user's git
// configuration when libgit2 finds them (each on its own), else
// "Quillmark" <quillmark@localhost>; the time is now.
TGitSignature PublishSignature();

// Writes a commit of tree, after parent (null: the first of its branch), and
// gives its id; no reference is moved. context: the start of an error
// message.
git_oid WriteCommit(git_repository* repository, const git_oid& tree, const git_oid* parent,
                    const std::string& message, const std::string& context);
