#include "GitPublish.h"

#include <algorithm>

#include "BlobList.h"
#include "GitBlobs.h"
#include "GitCache.h"
#include "GitCommit.h"
#include "GitLibrary.h"
#include "GitMerge.h"
#include "GitRemote.h"
#include "GitTree.h"
#include "OwnRecord.h"
#include "PublishedRecord.h"
#include "mekError.h"

namespace {

// The cache's reference to the last commit this machine pushed or found to
// hold exactly what its record says: such a commit's files need no check
// against its record.
constexpr const char* kOwnReference = "refs/quillmark/own";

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

// "9988" as "9,988".
std::string Grouped(std::size_t number) {
    std::string text;
    for (int digit = 0; digit == 0 || number > 0; ++digit, number /= 10) {
        if (digit > 0 && digit % 3 == 0) text += ',';
        text += static_cast<char>('0' + number % 10);
    }
    return {text.rbegin(), text.rend()};
}

// "1 file" or "12 files".
std::string Files(std::size_t count) {
    return Grouped(count) + (count == 1 ? " file" : " files");
}

// The first few paths, then how many more: "a, b, c, d, e and 7 more".
std::string Named(const std::vector<std::string>& paths) {
    constexpr std::size_t kShown = 5;
    std::string text;
    for (std::size_t i = 0; i < paths.size() && i < kShown; ++i) {
        if (i > 0) text += ", ";
        text += paths[i];
    }
    if (paths.size() > kShown) text += " and " + Grouped(paths.size() - kShown) + " more";
    return text;
}

// The warnings of what the publish kept.
std::vector<std::string> KeptWarnings(const TMerged& merged, const TGitPublishJob& job) {
    std::vector<std::string> warnings;
    const auto kept = [&](const std::vector<std::string>& paths, const std::string& what,
                          const std::string& done) {
        if (paths.empty()) return;
        const bool one = paths.size() == 1;
        warnings.push_back(Files(paths.size()) + " that Quillmark published " + what +
                           (one ? " was " : " were ") + done + ": " + Named(paths) + ".");
    };
    kept(merged.KeptChanged, "on the branch " + job.Branch,
         "changed there by another commit since, so the branch keeps that version (publishing "
         "with --overwrite replaces it)");
    kept(merged.NotPutBack, "on the branch " + job.Branch,
         "removed there by another commit since, so it is not put back (publishing with "
         "--overwrite puts it back)");
    kept(merged.KeptGone, "and the site no longer has",
         "changed on the branch " + job.Branch +
             " by another commit since, so the branch keeps it (publishing with --overwrite "
             "removes it)");
    if (!merged.Others.empty()) {
        warnings.push_back("The branch " + job.Branch + " of " + job.Shown + " holds " +
                           Files(merged.Others.size()) +
                           " that Quillmark did not put there; they stay: " +
                           Named(merged.Others) + ".");
    }
    return warnings;
}

// The record of the site's files as a publish that changes nothing of the
// branch would write it.
std::string PlainRecordText(const std::vector<TLocalFile>& files,
                            const std::vector<git_oid>& blobs) {
    std::vector<std::size_t> order(files.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::sort(order.begin(), order.end(),
              [&](std::size_t a, std::size_t b) { return files[a].Path < files[b].Path; });
    TPublishedRecord record;
    record.Entries.reserve(files.size());
    for (const std::size_t i : order) record.Entries.push_back({files[i].Path, GitId(blobs[i]), false});
    return RecordText(record);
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
    TBranchFiles BranchFiles;  // the files of the branch's last commit
    TOwnRecord Own;            // the record of the last publish's commit there
    bool TipTrusted = false;   // the tip is the cache's own commit
    std::string TipTrailer;    // the record the tip's message names, if any
    bool BranchRead = false;
    // The record of the tip, when it is this machine's own commit.
    std::optional<TPublishedRecord> OwnTipRecord;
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
        const char* message = git_commit_message(commit.get());
        if (const auto named = TrailerOf(message ? message : "")) FState->TipTrailer = *named;
        git_oid own;
        const bool hasOwn = git_reference_name_to_id(&own, repository, kOwnReference) == 0;
        FState->TipTrusted = hasOwn && git_oid_equal(&own, parent);
        // The branch's files and the record are looked at while the site
        // is still generated: over this machine's own commit, only its
        // record (its other files are not read unless needed).
        if (FState->TipTrusted && !FState->TipTrailer.empty()) {
            FState->OwnTipRecord = TipRecord();
        } else {
            ReadBranch();
        }
    }
    FState->Known.Read(FState->Cache.Folder());
    StopIfCancelled(job);
}

void TGitPublish::ReadBranch() {
    if (FState->BranchRead) return;
    FState->BranchRead = true;
    if (!FState->OnBranch) return;  // a new branch: nothing there yet
    git_repository* repository = FState->Cache.Repository();
    const std::string context = "Cannot publish to " + FJob.Shown;
    FState->BranchFiles = ReadBranchFiles(repository, FState->ParentTree.get(), context);
    git_oid own;
    const bool hasOwn = git_reference_name_to_id(&own, repository, kOwnReference) == 0;
    FState->Own = FindOwnRecord(repository, FState->Tip, FState->BranchFiles,
                                hasOwn ? &own : nullptr, context);
}

std::optional<TPublishedRecord> TGitPublish::TipRecord() const {
    git_oid id;
    const std::string& named = FState->TipTrailer;
    if (git_oid_fromstrn(&id, named.data(), named.size()) != 0) return std::nullopt;
    const git_tree_entry* entry =
        git_tree_entry_byname(FState->ParentTree.get(), std::string(kRecordName).c_str());
    if (!entry || git_tree_entry_filemode(entry) != GIT_FILEMODE_BLOB ||
        !git_oid_equal(git_tree_entry_id(entry), &id)) {
        return std::nullopt;
    }
    git_blob* found = nullptr;
    if (git_blob_lookup(&found, FState->Cache.Repository(), &id) != 0) return std::nullopt;
    const TGitOwned<git_blob, git_blob_free> blob(found);
    if (git_blob_rawsize(blob.get()) > kMaxRecordSize) return std::nullopt;
    return ParseRecord(std::string_view(static_cast<const char*>(git_blob_rawcontent(blob.get())),
                                        static_cast<std::size_t>(git_blob_rawsize(blob.get()))));
}

TGitPublish::~TGitPublish() = default;

TGitPublishResult TGitPublish::Publish() {
    const TGitPublishJob& job = FJob;
    if (!job.Output) NoBranch(job);
    const std::atomic<bool>& cancel = CancelOf(job);
    const std::string context = "Cannot publish to " + job.Shown;
    // A path the branch cannot hold is refused before any file is read.
    CheckBranchPaths(job.Files);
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
    // The branch's last commit is this machine's own: when the content of
    // every file was published before and the record of the site's files
    // is the one that commit holds, the branch holds the site exactly as
    // that publish left it, and nothing needs storing or looking up.
    if (parentTree && FState->TipTrusted && !FState->TipTrailer.empty()) {
        std::vector<git_oid> ids;
        ids.reserve(job.Files.size());
        for (const TLocalFile& file : job.Files) {
            const git_oid* blob = known.Use(file.Stamp.Size, file.Stamp.Hash);
            if (!blob) break;
            ids.push_back(*blob);
        }
        if (ids.size() == job.Files.size()) {
            const std::string text = PlainRecordText(job.Files, ids);
            git_oid id;
            GitCheck(git_odb_hash(&id, text.data(), text.size(), GIT_OBJECT_BLOB), context);
            if (GitId(id) == FState->TipTrailer) {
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

    std::vector<TSiteBlob> site;
    site.reserve(job.Files.size());
    for (std::size_t i = 0; i < job.Files.size(); ++i) site.push_back({job.Files[i].Path, blobs.Blobs[i]});
    // What the next commit holds: its tree, its record, its counts.
    git_oid treeId, record;
    std::size_t changed = 0, removed = 0;
    const auto writeRecord = [&](const TPublishedRecord& next) {
        const std::string text = RecordText(next);
        GitCheck(git_blob_create_from_buffer(&record, repository, text.data(), text.size()), context);
    };
    // Over this machine's own last commit only what changes is written.
    std::optional<TOwnTipMerge> quick;
    if (parentTree && FState->OwnTipRecord) {
        quick = MergeOverOwnTip(parentTree.get(), *FState->OwnTipRecord, site);
    }
    if (quick) {
        writeRecord(quick->Record);
        std::vector<git_tree_update> updates;
        updates.reserve(quick->Upserts.size() + quick->Removals.size() + 1);
        for (const auto& [path, blob] : quick->Upserts) {
            updates.push_back({GIT_TREE_UPDATE_UPSERT, blob, GIT_FILEMODE_BLOB, path.c_str()});
        }
        for (const std::string& path : quick->Removals) {
            updates.push_back({GIT_TREE_UPDATE_REMOVE, {}, GIT_FILEMODE_BLOB, path.c_str()});
        }
        updates.push_back({GIT_TREE_UPDATE_UPSERT, record, GIT_FILEMODE_BLOB, kRecordName.data()});
        GitCheck(git_tree_create_updated(&treeId, repository, parentTree.get(), updates.size(),
                                         updates.data()),
                 context);
        changed = quick->Changed;
        removed = quick->Removed;
        result.Unchanged = quick->Unchanged;
    } else {
        ReadBranch();
        TMergeInput input;
        input.Branch = &FState->BranchFiles;
        input.Record = FState->Own.Found ? &FState->Own.Record : nullptr;
        input.Site = &site;
        input.Overwrite = job.Overwrite;
        TMerged merged = MergeSite(input);
        if (!merged.Taken.empty()) {
            if (!job.Confirm || !job.Confirm(merged.Taken)) {
                throw EmekError("Nothing was published: " + Files(merged.Taken.size()) +
                                " on the branch " + job.Branch + " of " + job.Shown +
                                " that Quillmark did not put there would be replaced: " +
                                Named(merged.Taken) + ".");
            }
            input.ReplaceOthers = true;
            merged = MergeSite(input);
        }
        StopIfCancelled(job);
        result.Warnings = KeptWarnings(merged, job);
        writeRecord(merged.Record);
        merged.Files[std::string(kRecordName)] = TBranchEntry{record, GIT_FILEMODE_BLOB};
        treeId = WriteBranchFiles(repository, merged.Files, context);
        changed = merged.Changed;
        removed = merged.Removed;
        result.Unchanged = merged.Unchanged;
    }
    if (parentTree && git_oid_equal(&treeId, git_tree_id(parentTree.get()))) {
        // The branch's last commit holds what this publish would: it is
        // known to be the publish's own from now on.
        if (FState->Own.Found && git_oid_equal(&FState->Own.Commit, &FState->Tip)) {
            SetReference(repository, kOwnReference, &FState->Tip, context);
        }
        result.Commit = GitId(FState->Tip);
        return result;
    }
    const std::string message = PublishMessage(job.SiteName, changed, removed) +
                                "\n\n" + RecordTrailer(GitId(record));
    const git_oid commit = WriteCommit(repository, treeId, parent, message, context);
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
    SetReference(repository, kOwnReference, &commit, context);
    result.Committed = true;
    result.Changed = changed;
    result.Removed = removed;
    result.Commit = GitId(commit);
    return result;
}

TGitPublishResult PublishToGit(const TGitPublishJob& job) {
    if (!job.Output) NoBranch(job);
    TGitPublish publish(job);
    return publish.Publish();
}
