/*
 * Carries one branch between a cache repository and the repository published to, each call over a
 * remote and connection of its own. Fetch lists the server's references, finds the branch and
 * downloads only if its last commit is not in the cache; Push sends one local reference and sorts
 * out the ways it can be refused. Both hand libgit2 callbacks whose payload is a TState on their
 * own stack, through which the transport is chosen, progress is told, cancelling is seen and
 * refusals are gathered. Failure codes go through Check, which tells a cancelled publish from
 * other errors.
 */
#include "GitRemote.h"

#include <git2/sys/transport.h>

#include <vector>

#include "GitLibrary.h"
#include "ShellTransport.h"
#include "mekError.h"

// What the callbacks libgit2 calls during one fetch or push need.
struct TGitRemote::TState {
    // Set by Callbacks: the callbacks are plain functions without a this, and reach the address,
    // the cancel flag and the progress call through it.
    const TGitRemote* Remote = nullptr;
    TShellTarget Shell;
    // The references the server refused, with its reason.
    std::vector<std::string> Refused;
};

namespace {

// Ends the remote's connection when it goes.
struct TDisconnect {
    git_remote* Remote;
    // Fetch declares this after the remote's handle and the state, so it runs before both are
    // gone.
    ~TDisconnect() { git_remote_disconnect(Remote); }
};

}  // namespace

TGitRemote::TGitRemote(git_repository* repository, const TPublishAddress& address,
                       TRemoteShell* shell, const std::string& shown, const std::string& branch,
                       const std::atomic<bool>& cancel, const TGitProgressCall& progress)
    : FRepository(repository),
      FAddress(address),
      FShell(shell),
      FShown(shown),
      FBranch(branch),
      FContext("Cannot publish to " + shown),
      FCancel(cancel),
      FProgress(progress) {}

std::string TGitRemote::Url() const {
    if (FAddress.Scheme == TPublishAddress::TScheme::GitFile) return FAddress.Path;
    // Only a name for libgit2's records: the transport runs the commands on
    // the server itself.
    std::string url = "ssh://";
    if (!FAddress.User.empty()) url += FAddress.User + "@";
    const bool v6 = FAddress.Host.find(':') != std::string::npos;
    if (v6) url += '[';
    url += FAddress.Host;
    if (v6) url += ']';
    url += ':';
    url += std::to_string(FAddress.Port);
    url += '/';
    url += FAddress.Path;
    return url;
}

std::string TGitRemote::RefusedMessage() const {
    return "The branch " + FBranch + " of " + FShown +
           " has commits this publish does not have (someone else published). Nothing was "
           "changed there; publish again to build on them.";
}

// libgit2 calls this when it connects, with the callbacks' payload. The address's scheme alone
// decides the transport, not the text Url made.
int TGitRemote::Transport(git_transport** out, git_remote* owner, void* payload) {
    TState* state = static_cast<TState*>(payload);
    if (state->Remote->FAddress.Scheme == TPublishAddress::TScheme::GitFile) {
        return git_transport_local(out, owner, nullptr);
    }
    if (!state->Remote->FShell) {
        // The text is left as libgit2's last error, so that the -1 has a message to go with it
        // when it comes back to Check.
        git_error_set_str(GIT_ERROR_NET, "no connection to the server was given");
        return -1;
    }
    return MakeShellTransport(out, owner, &state->Shell);
}

// The result points into state, which must therefore stay in place until the last libgit2 call
// that uses the callbacks has ended.
git_remote_callbacks TGitRemote::Callbacks(TState& state) const {
    state.Remote = this;
    state.Shell.Shell = FShell;
    state.Shell.Path = FAddress.Path;
    git_remote_callbacks callbacks;
    git_remote_init_callbacks(&callbacks, GIT_REMOTE_CALLBACKS_VERSION);
    callbacks.payload = &state;
    callbacks.transport = Transport;
    // Each report is a chance to stop: a nonzero answer ends the transfer.
    callbacks.sideband_progress = [](const char*, int, void* payload) -> int {
        // GIT_EUSER is negative, so the call that was stopped fails and Check finds the flag set.
        return static_cast<TState*>(payload)->Remote->FCancel ? GIT_EUSER : 0;
    };
    callbacks.transfer_progress = [](const git_indexer_progress* stats, void* payload) -> int {
        const TGitRemote* remote = static_cast<TState*>(payload)->Remote;
        if (remote->FCancel) return GIT_EUSER;
        // An empty std::function throws when called, and an exception must not pass through
        // libgit2's C code.
        if (remote->FProgress) {
            remote->FProgress({TGitProgress::TStep::Fetch, stats->received_objects,
                               stats->total_objects});
        }
        return 0;
    };
    callbacks.pack_progress = [](int, uint32_t, uint32_t, void* payload) -> int {
        return static_cast<TState*>(payload)->Remote->FCancel ? GIT_EUSER : 0;
    };
    callbacks.push_transfer_progress = [](unsigned int current, unsigned int total, size_t,
                                          void* payload) -> int {
        const TGitRemote* remote = static_cast<TState*>(payload)->Remote;
        if (remote->FCancel) return GIT_EUSER;
        if (remote->FProgress) remote->FProgress({TGitProgress::TStep::Push, current, total});
        return 0;
    };
    callbacks.push_update_reference = [](const char* reference, const char* status,
                                         void* payload) -> int {
        // A null status means the server accepted the reference. A refusal is only noted here, and
        // Push raises it once libgit2 has returned.
        if (status) {
            static_cast<TState*>(payload)->Refused.push_back(std::string(reference) + ": " +
                                                             status);
        }
        return 0;
    };
    return callbacks;
}

TGitRemoteHandle TGitRemote::Open() const {
    git_remote_create_options create;
    git_remote_create_options_init(&create, GIT_REMOTE_CREATE_OPTIONS_VERSION);
    create.repository = FRepository;
    // No name: nothing about it goes into the repository's configuration;
    // and the user's rewriting of addresses does not apply to this one.
    create.flags = GIT_REMOTE_CREATE_SKIP_INSTEADOF | GIT_REMOTE_CREATE_SKIP_DEFAULT_FETCHSPEC;
    git_remote* made = nullptr;
    GitCheck(git_remote_create_with_opts(&made, Url().c_str(), &create), FContext);
    return TGitRemoteHandle(made);
}

// Both conditions count: a call that succeeded stands even if the flag was set meanwhile, so a
// push that went through is not reported as cancelled.
void TGitRemote::Check(int code) const {
    if (code < 0 && FCancel) throw EmekError(PublishCancelled(FBranch, FShown));
    GitCheck(code, FContext);
}

bool TGitRemote::Fetch(git_oid& tip) {
    const TGitRemoteHandle remote = Open();
    TState state;
    git_remote_connect_options connect;
    git_remote_connect_options_init(&connect, GIT_REMOTE_CONNECT_OPTIONS_VERSION);
    connect.callbacks = Callbacks(state);
    Check(git_remote_connect_ext(remote.get(), GIT_DIRECTION_FETCH, &connect));
    const TDisconnect disconnect{remote.get()};

    const std::string reference = "refs/heads/" + FBranch;
    const git_remote_head** heads = nullptr;
    std::size_t count = 0;
    Check(git_remote_ls(&heads, &count, remote.get()));
    const git_remote_head* head = nullptr;
    for (std::size_t i = 0; i < count && !head; ++i) {
        if (reference == heads[i]->name) head = heads[i];
    }
    // A repository with no commits lists no branch and ends here too; tip is then left untouched.
    if (!head) return false;
    // Copied, since the list of heads belongs to the remote, which is freed on return.
    tip = head->oid;

    git_odb* opened = nullptr;
    GitCheck(git_repository_odb(&opened, FRepository), FContext);
    const TGitOdb odb(opened);
    // With the commit already in the cache, listing the references was all the network traffic
    // needed.
    if (git_odb_exists(odb.get(), &tip)) return true;

    git_fetch_options fetch;
    git_fetch_options_init(&fetch, GIT_FETCH_OPTIONS_VERSION);
    fetch.callbacks = connect.callbacks;
    fetch.download_tags = GIT_REMOTE_DOWNLOAD_TAGS_NONE;
    fetch.update_fetchhead = 0;
    std::string wanted = reference;
    // git_strarray wants writable char pointers, hence the local string, which must live through
    // the download. Having no ":" part, the refspec names no local reference to update; the caller
    // sets its own from tip.
    char* wantedList[] = {wanted.data()};
    const git_strarray refspecs = {wantedList, 1};
    Check(git_remote_download(remote.get(), &refspecs, &fetch));
    // A download can succeed without bringing this commit, and the caller looks it up by tip next.
    if (!git_odb_exists(odb.get(), &tip)) {
        throw EmekError(FContext + ": the server did not send the last commit of the branch " +
                        FBranch + ".");
    }
    return true;
}

void TGitRemote::Push(const std::string& localReference) {
    const TGitRemoteHandle remote = Open();
    TState state;
    git_push_options push;
    git_push_options_init(&push, GIT_PUSH_OPTIONS_VERSION);
    push.callbacks = Callbacks(state);
    // The pack of a large first publish is built on every core.
    push.pb_parallelism = 0;
    // No "+" in front: libgit2 refuses to push a commit that does not build
    // on the branch's last one.
    std::string refspec = localReference + ":refs/heads/" + FBranch;
    // For a branch named pages and its own local reference, the text is
    // refs/heads/pages:refs/heads/pages.
    char* refspecList[] = {refspec.data()};
    const git_strarray refspecs = {refspecList, 1};
    const int code = git_remote_push(remote.get(), &refspecs, &push);
    // Tested before Check, so that a branch that moved on is reported as such even when the
    // publish was cancelled meanwhile.
    if (code == GIT_ENONFASTFORWARD) throw EmekError(RefusedMessage());
    Check(code);
    // A code of 0 says only that the exchange worked; the server's verdict on the reference came
    // through push_update_reference.
    if (!state.Refused.empty()) {
        // One refspec was pushed, so the first entry is the one that matters. It reads like
        // "refs/heads/pages: fetch first", which is why the reason is searched for and not
        // compared whole.
        const std::string& reason = state.Refused.front();
        // The server's own check that the branch only moves forward.
        if (reason.find("non-fast-forward") != std::string::npos ||
            reason.find("fetch first") != std::string::npos) {
            throw EmekError(RefusedMessage());
        }
        throw EmekError("The repository at " + FShown + " refused the publish: " + reason);
    }
}
