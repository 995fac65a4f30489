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

}  // namespace

TGitPublishResult PublishToGit(const TGitPublishJob& job) {
    UseGitLibrary();
    static const std::atomic<bool> never{false};
    const std::atomic<bool>& cancel = job.Cancel ? *job.Cancel : never;
    if (!job.Address.IsGit() || !job.Output || !IsValidBranchName(job.Branch)) {
        throw EmekError("Cannot publish to " + job.Shown + ": it names no git branch to publish to.");
    }
    const auto progress = [&](TGitProgress::TStep step, std::size_t done, std::size_t total) {
        if (job.Progress) job.Progress({step, done, total});
    };
    const std::string context = "Cannot publish to " + job.Shown;
    const auto stopIfCancelled = [&] {
        if (cancel) throw EmekError(PublishCancelled(job.Branch, job.Shown));
    };
    // A path the branch cannot hold is refused before anything is read.
    const TFileTree layout(job.Files);

    TGitCache cache(job.CachePath);
    git_repository* repository = cache.Repository();
    TGitRemote remote(repository, job.Address, job.Shell, job.Shown, job.Branch, cancel,
                      job.Progress);
    progress(TGitProgress::TStep::Fetch, 0, 0);
    git_oid tip;
    const bool onBranch = remote.Fetch(tip);
    const git_oid* parent = onBranch ? &tip : nullptr;
    const std::string reference = "refs/heads/" + job.Branch;
    SetReference(repository, reference, parent, context);
    TGitTree parentTree;
    if (parent) {
        git_commit* found = nullptr;
        GitCheck(git_commit_lookup(&found, repository, parent), context);
        const TGitCommit commit(found);
        parentTree = LookupTree(repository, *git_commit_tree_id(commit.get()), context);
    }
    stopIfCancelled();

    TBlobList known;
    known.Read(cache.Folder());
    const TBlobsMade blobs = MakeBlobs(
        repository, *job.Output, job.OutputShown, job.Files, known,
        [&](std::size_t done) { progress(TGitProgress::TStep::Files, done, job.Files.size()); },
        cancel);
    // What was stored is kept even when the publish stops here.
    known.Write(cache.Folder(), cache.Path() + "/" + std::string(TBlobList::kFileName));
    stopIfCancelled();

    TGitPublishResult result;
    result.Read = blobs.Read;
    const git_oid treeId = layout.Write(repository, blobs.Blobs, context);
    if (parentTree && git_oid_equal(&treeId, git_tree_id(parentTree.get()))) {
        result.Unchanged = job.Files.size();
        result.Commit = GitId(tip);
        return result;
    }
    const TGitTree tree = LookupTree(repository, treeId, context);
    const TTreeChanges changes = CompareTrees(repository, parentTree.get(), tree.get(), context);
    const git_oid commit =
        WriteCommit(repository, treeId, parent,
                    PublishMessage(job.SiteName, changes.Changed, changes.Removed), context);
    stopIfCancelled();

    SetReference(repository, reference, &commit, context);
    progress(TGitProgress::TStep::Push, 0, 0);
    try {
        remote.Push(reference);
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
