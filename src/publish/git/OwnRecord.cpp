#include "OwnRecord.h"

#include <optional>

#include "GitLibrary.h"
#include "mekError.h"

namespace {

using TGitRevwalk = TGitOwned<git_revwalk, git_revwalk_free>;
using TGitBlob = TGitOwned<git_blob, git_blob_free>;

// The files of commit: tipFiles for the tip itself, else read into held.
const TBranchFiles& FilesOf(git_repository* repository, const git_commit* commit,
                            const git_oid& tip, const TBranchFiles& tipFiles, TBranchFiles& held,
                            const std::string& context) {
    if (git_oid_equal(git_commit_id(commit), &tip)) return tipFiles;
    git_tree* found = nullptr;
    GitCheck(git_commit_tree(&found, commit), context);
    const TGitTree tree(found);
    held = ReadBranchFiles(repository, tree.get(), context);
    return held;
}

// The record commit holds, when it is exactly the one its message names
// and holds its files as it says.
std::optional<TPublishedRecord> RecordOf(git_repository* repository, const git_commit* commit,
                                         const std::string& named, const git_oid& tip,
                                         const TBranchFiles& tipFiles, bool trusted,
                                         const std::string& context) {
    git_oid id;
    if (git_oid_fromstrn(&id, named.data(), named.size()) != 0) return std::nullopt;
    TBranchFiles held;
    const TBranchFiles& files = FilesOf(repository, commit, tip, tipFiles, held, context);
    const auto there = files.find(std::string(kRecordName));
    if (there == files.end() || !there->second.IsBlob(id)) return std::nullopt;
    git_blob* found = nullptr;
    if (git_blob_lookup(&found, repository, &id) != 0) return std::nullopt;
    const TGitBlob blob(found);
    const git_object_size_t size = git_blob_rawsize(blob.get());
    if (size > kMaxRecordSize) return std::nullopt;
    std::optional<TPublishedRecord> record = ParseRecord(std::string_view(
        static_cast<const char*>(git_blob_rawcontent(blob.get())), static_cast<std::size_t>(size)));
    if (!record || trusted) return record;
    for (const TRecordEntry& entry : record->Entries) {
        if (entry.Kept) continue;
        git_oid published;
        const auto file = files.find(entry.Path);
        if (git_oid_fromstrn(&published, entry.Blob.data(), entry.Blob.size()) != 0 ||
            file == files.end() || !file->second.IsBlob(published)) {
            return std::nullopt;
        }
    }
    return record;
}

// The record a commit of the form publishes wrote before records stands
// for: all its files, when all are plain files.
std::optional<TPublishedRecord> RecordlessOf(git_repository* repository, const git_commit* commit,
                                             const git_oid& tip, const TBranchFiles& tipFiles,
                                             const std::string& context) {
    TBranchFiles held;
    const TBranchFiles& files = FilesOf(repository, commit, tip, tipFiles, held, context);
    TPublishedRecord record;
    record.Entries.reserve(files.size());
    for (const auto& [path, entry] : files) {
        if (entry.Mode != GIT_FILEMODE_BLOB || !IsRecordPath(path)) return std::nullopt;
        record.Entries.push_back({path, GitId(entry.Id), false});
    }
    return record;
}

}  // namespace

TOwnRecord FindOwnRecord(git_repository* repository, const git_oid& tip,
                         const TBranchFiles& tipFiles, const git_oid* trusted,
                         const std::string& context) {
    git_revwalk* made = nullptr;
    GitCheck(git_revwalk_new(&made, repository), context);
    const TGitRevwalk walk(made);
    // Newest first, each commit after all that build on it.
    GitCheck(git_revwalk_sorting(walk.get(), GIT_SORT_TOPOLOGICAL | GIT_SORT_TIME), context);
    GitCheck(git_revwalk_push(walk.get(), &tip), context);
    TOwnRecord found;
    std::optional<git_oid> recordless;
    git_oid id;
    // Each commit whose message names a record costs a look at its files:
    // a branch of many that copy the line is given up on after a few.
    std::size_t checked = 0;
    for (std::size_t seen = 0; seen < kOwnSearch && checked < kOwnChecks &&
                               git_revwalk_next(&id, walk.get()) == 0;
         ++seen) {
        git_commit* looked = nullptr;
        // A commit the fetch did not bring (a shallow history) ends the search.
        if (git_commit_lookup(&looked, repository, &id) != 0) break;
        const TGitCommit commit(looked);
        const char* text = git_commit_message(commit.get());
        const std::string_view message = text ? text : "";
        if (const std::optional<std::string> named = TrailerOf(message)) {
            ++checked;
            const bool known = trusted && git_oid_equal(trusted, &id);
            if (std::optional<TPublishedRecord> record =
                    RecordOf(repository, commit.get(), *named, tip, tipFiles, known, context)) {
                found.Found = true;
                found.Commit = id;
                found.Record = std::move(*record);
                return found;
            }
        } else if (!recordless && IsRecordlessPublishMessage(message)) {
            recordless = id;
        }
    }
    if (recordless) {
        git_commit* looked = nullptr;
        GitCheck(git_commit_lookup(&looked, repository, &*recordless), context);
        const TGitCommit commit(looked);
        if (std::optional<TPublishedRecord> record =
                RecordlessOf(repository, commit.get(), tip, tipFiles, context)) {
            found.Found = true;
            found.Commit = *recordless;
            found.Record = std::move(*record);
        }
    }
    return found;
}
