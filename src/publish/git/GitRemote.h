#pragma once

// The repository a publish goes to, reached by libgit2: by its local
// transport for a path on this machine (git+file), by git's smart protocol
// over a command the shell runs on the server for ssh (git+ssh; see
// ShellTransport.h), never by libgit2's own ssh. Only the one branch is
// fetched and pushed, and never with force.

#include <git2.h>

#include <atomic>
#include <string>

#include "GitLibrary.h"
#include "GitProgress.h"
#include "PublishTarget.h"
#include "RemoteCommand.h"

class TGitRemote {
public:
    // repository: the cache the branch is fetched into and pushed from.
    // shell: for git+ssh, the server's shell (already logged in). shown: the
    // address in messages. All must outlive the remote.
    TGitRemote(git_repository* repository, const TPublishAddress& address, TRemoteShell* shell,
               const std::string& shown, const std::string& branch,
               const std::atomic<bool>& cancel, const TGitProgressCall& progress);

    // Asks for the branch's last commit and fetches what the repository
    // lacks of it. False when the remote has no such branch (it may have
    // nothing at all).
    bool Fetch(git_oid& tip);

    // Pushes the local reference to the branch without force. A branch that
    // moved on since Fetch is refused: "The branch BRANCH of ADDRESS has
    // commits this publish does not have (someone else published). Nothing
    // was changed there; publish again to build on them."
    void Push(const std::string& localReference);

private:
    struct TState;
    static int Transport(git_transport** out, git_remote* owner, void* payload);
    // A remote of no name for the address, owned by the repository.
    TGitRemoteHandle Open() const;
    // Raises EmekError for a failure: the publish was cancelled, or
    // libgit2's message.
    void Check(int code) const;
    git_remote_callbacks Callbacks(TState& state) const;
    std::string Url() const;
    std::string RefusedMessage() const;

    git_repository* FRepository;
    const TPublishAddress& FAddress;
    TRemoteShell* FShell;
    std::string FShown;
    std::string FBranch;
    std::string FContext;  // "Cannot publish to ADDRESS"
    const std::atomic<bool>& FCancel;
    const TGitProgressCall& FProgress;
};
