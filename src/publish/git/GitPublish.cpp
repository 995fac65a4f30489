#include "GitPublish.h"

#include "BlobList.h"
#include "GitBlobs.h"
#include "GitCache.h"
#include "GitCommit.h"
#include "GitLibrary.h"
#include "GitRemote.h"
#include "GitTree.h"
#include "mekError.h"

namespace {

// Points the cache's reference at commit (none: removes it).
void SetReference(git_repository* repository, const std::string& name, const git_oid* commit,
                  const std::string& context) {
    if (commit) {
        git_reference* made = nullptr;
        GitCheck(git_reference_create(&made, repository, name.c_str(), commit, 1, nullptr),
                 context);
        git_reference_free(made);
        return;
    }
    git_reference* found = nullptr;
    const int code = git_reference_lookup(&found, repository, name.c_str());
    if (code == GIT_ENOTFOUND) return;
    GitCheck(code, context);
    const TGitReference reference(found);
    GitCheck(git_reference_delete(reference.get()), context);
}

TGitTree LookupTree(git_repository* repository, const git_oid& id, const std::string& context) {
    git_tree* found = nullptr;
    GitCheck(git_tree_lookup(&found, repository, &id), context);
    return TGitTree(found);
}

const std::atomic<bool>& CancelOf(const TGitPublishJob& job) {
    static const std::atomic<bool> never{false};
    return job.Cancel ? *job.Cancel : never;
}

void Progress(const TGitPublishJob& job, TGitProgress::TStep step, std::size_t done,
              std::size_t total) {
    if (job.Progress) job.Progress({step, done, total});
}

void StopIfCancelled(const TGitPublishJob& job) {
    if (CancelOf(job)) throw EmekError(PublishCancelled(job.Branch, job.Shown));
}

[[noreturn]] void NoBranch(const TGitPublishJob& job) {
    throw EmekError("Cannot publish to " + job.Shown + ": it names no git branch to publish to.");
}

}  // namespace

struct TGitPublish::TState {
    TState(const TGitPublishJob& job)
        : Cache(job.CachePath),
          Remote(Cache.Repository(), job.Address, job.Shell, job.Shown, job.Branch, CancelOf(job),
                 job.Progress) {}
    TGitCache Cache;
    TGitRemote Remote;
    git_oid Tip{};
    bool OnBranch = false;  // false: the branch is new
    TGitTree ParentTree;
    TBlobList Known;  // the blobs of content published before
};

TGitPublish::TGitPublish(const TGitPublishJob& job) : FJob(job) {
    UseGitLibrary();
    if (!job.Address.IsGit() || !IsValidBranchName(job.Branch)) NoBranch(job);
    const std::string context = "Cannot publish to " + job.Shown;
    FState = std::make_unique<TState>(job);
    git_repository* repository = FState->Cache.Repository();
    Progress(job, TGitProgress::TStep::Fetch, 0, 0);
    FState->OnBranch = FState->Remote.Fetch(FState->Tip);
    const git_oid* parent = FState->OnBranch ? &FState->Tip : nullptr;
    SetReference(repository, "refs/heads/" + job.Branch, parent, context);
    if (parent) {
        git_commit* found = nullptr;
        GitCheck(git_commit_lookup(&found, repository, parent), context);
        const TGitCommit commit(found);
        FState->ParentTree = LookupTree(repository, *git_commit_tree_id(commit.get()), context);
    }
    FState->Known.Read(FState->Cache.Folder());
    StopIfCancelled(job);
}

TGitPublish::~TGitPublish() = default;

TGitPublishResult TGitPublish::Publish() {
    const TGitPublishJob& job = FJob;
    if (!job.Output) NoBranch(job);
    const std::atomic<bool>& cancel = CancelOf(job);
    const std::string context = "Cannot publish to " + job.Shown;
    // A path the branch cannot hold is refused before any file is read.
    const TFileTree layout(job.Files);
    git_repository* repository = FState->Cache.Repository();
    const git_oid* parent = FState->OnBranch ? &FState->Tip : nullptr;
    const std::string reference = "refs/heads/" + job.Branch;
    const TGitTree& parentTree = FState->ParentTree;

    TBlobList& known = FState->Known;
    const auto keepKnown = [&] {
        known.Write(FState->Cache.Folder(),
                    FState->Cache.Path() + "/" + std::string(TBlobList::kFileName));
    };
    TGitPublishResult result;
    const auto unchanged = [&] {
        result.Unchanged = job.Files.size();
        result.Commit = GitId(FState->Tip);
        return result;
    };
    // When the content of every file was published before, the tree is
    // reckoned first without touching the repository: the branch holding it
    // already means nothing changed, and nothing needs storing or looking up.
    if (parentTree) {
        std::vector<git_oid> ids;
        ids.reserve(job.Files.size());
        for (const TLocalFile& file : job.Files) {
            const git_oid* blob = known.Use(file.Stamp.Size, file.Stamp.Hash);
            if (!blob) break;
            ids.push_back(*blob);
        }
        if (ids.size() == job.Files.size()) {
            const git_oid treeId = layout.Hash(ids);
            if (git_oid_equal(&treeId, git_tree_id(parentTree.get()))) {
                keepKnown();
                return unchanged();
            }
        }
    }
    const TBlobsMade blobs = MakeBlobs(
        repository, *job.Output, job.OutputShown, job.Files, known,
        [&](std::size_t done) {
            Progress(job, TGitProgress::TStep::Files, done, job.Files.size());
        },
        cancel);
    // What was stored is kept even when the publish stops here.
    keepKnown();
    StopIfCancelled(job);

    result.Read = blobs.Read;
    const git_oid treeId = layout.Write(repository, blobs.Blobs, context);
    if (parentTree && git_oid_equal(&treeId, git_tree_id(parentTree.get()))) return unchanged();
    const TGitTree tree = LookupTree(repository, treeId, context);
    const TTreeChanges changes = CompareTrees(repository, parentTree.get(), tree.get(), context);
    const git_oid commit =
        WriteCommit(repository, treeId, parent,
                    PublishMessage(job.SiteName, changes.Changed, changes.Removed), context);
    StopIfCancelled(job);

    SetReference(repository, reference, &commit, context);
    Progress(job, TGitProgress::TStep::Push, 0, 0);
    try {
        FState->Remote.Push(reference);
    } catch (const EmekError&) {
        // The cache goes on knowing the branch as the server has it.
        SetReference(repository, reference, parent, context);
        throw;
    }
    result.Committed = true;
    result.Changed = changes.Changed;
    result.Removed = changes.Removed;
    result.Unchanged = job.Files.size() - changes.Changed;
    result.Commit = GitId(commit);
    return result;
}

TGitPublishResult PublishToGit(const TGitPublishJob& job) {
    if (!job.Output) NoBranch(job);
    TGitPublish publish(job);
    return publish.Publish();
}
