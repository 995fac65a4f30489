#pragma once

// libgit2 as the git publish uses it: started once for the program's life,
// its objects owned by handles that free them, its failures turned into the
// program's one error type.

#include <git2.h>

#include <memory>
#include <string>

// Starts libgit2 on first use; it stays up until the program ends. libgit2
// counts its starts, so another part of the program (or a test) that starts
// and stops it as well never takes it down under a publish.
void UseGitLibrary();

// libgit2's message for the last failure in this thread.
std::string GitMessage();

// Raises EmekError "CONTEXT: MESSAGE" (libgit2's message) when code is a
// failure (below 0).
void GitCheck(int code, const std::string& context);

// A libgit2 object, freed with its own function when the handle goes.
template <typename T, void (*Free)(T*)>
struct TGitFree {
    void operator()(T* object) const { Free(object); }
};
template <typename T, void (*Free)(T*)>
using TGitOwned = std::unique_ptr<T, TGitFree<T, Free>>;

using TGitRepository = TGitOwned<git_repository, git_repository_free>;
using TGitOdb = TGitOwned<git_odb, git_odb_free>;
using TGitTree = TGitOwned<git_tree, git_tree_free>;
using TGitCommit = TGitOwned<git_commit, git_commit_free>;
using TGitTreeBuilder = TGitOwned<git_treebuilder, git_treebuilder_free>;
using TGitRemoteHandle = TGitOwned<git_remote, git_remote_free>;
using TGitReference = TGitOwned<git_reference, git_reference_free>;
using TGitDiff = TGitOwned<git_diff, git_diff_free>;
using TGitSignature = TGitOwned<git_signature, git_signature_free>;
using TGitConfig = TGitOwned<git_config, git_config_free>;
using TGitOdbStream = TGitOwned<git_odb_stream, git_odb_stream_free>;

// The id as 40 hex digits.
std::string GitId(const git_oid& id);
