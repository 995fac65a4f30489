/*
 * Works out the files and the record of the next commit from the branch, the last record and the
 * site, without writing to the repository. MergeSite takes a full copy of the branch's files,
 * removes own files the site dropped, places the site's files, and then deals with files and
 * folders that clash. MergeOverOwnTip is the short way for a tip that matches the record: it walks
 * the sorted site and the record side by side and gives only the differences. It gives nothing
 * when it meets a kept entry or an occupied path, which are cases for MergeSite.
 */
#include "GitMerge.h"

#include <algorithm>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include "GitLibrary.h"

namespace {

// A record entry with its id decoded from hex, to compare with the ids in the branch.
struct TOwn {
    git_oid Blob;
    bool Kept;
};

}  // namespace

TMerged MergeSite(const TMergeInput& input) {
    const std::vector<TSiteBlob>& site = *input.Site;
    TMerged merged;
    merged.Files = *input.Branch;
    // The record is the publish's own name: whatever stands there is
    // written anew.
    merged.Files.erase(std::string(kRecordName));

    // The keys view the record's own strings, as those of sitePaths view the site's; both inputs
    // must stay unchanged during the call.
    std::unordered_map<std::string_view, TOwn> own;
    if (input.Record) {
        own.reserve(input.Record->Entries.size());
        for (const TRecordEntry& entry : input.Record->Entries) {
            git_oid blob;
            if (git_oid_fromstrn(&blob, entry.Blob.data(), entry.Blob.size()) != 0) continue;
            own.emplace(entry.Path, TOwn{blob, entry.Kept});
        }
    }
    std::unordered_set<std::string_view> sitePaths;
    sitePaths.reserve(site.size());
    for (const TSiteBlob& file : site) sitePaths.insert(file.Path);
    std::set<std::string> taken;

    // Own files the site no longer has: removed while they are as
    // published.
    if (input.Record) {
        for (const TRecordEntry& entry : input.Record->Entries) {
            if (sitePaths.count(entry.Path)) continue;
            const auto there = merged.Files.find(entry.Path);
            if (there == merged.Files.end()) continue;
            if (there->second.IsBlob(own.at(entry.Path).Blob) || input.Overwrite) {
                merged.Files.erase(there);
                ++merged.Removed;
            } else {
                // The path gets no entry in the next record, so from then on the file counts as
                // somebody else's.
                merged.KeptGone.push_back(entry.Path);
            }
        }
    }

    // The site's files.
    std::vector<const std::string*> placed;
    for (const TSiteBlob& file : site) {
        const auto there = merged.Files.find(file.Path);
        const bool stands = there != merged.Files.end();
        const auto mine = own.find(file.Path);
        const auto place = [&] {
            merged.Files[file.Path] = TBranchEntry{file.Blob, GIT_FILEMODE_BLOB};
            merged.Record.Entries.push_back({file.Path, GitId(file.Blob), false});
            placed.push_back(&file.Path);
            ++merged.Changed;
        };
        // Comes before the question of ownership: a file that already has the site's content is
        // recorded as the publish's own, even when no record named it.
        if (stands && there->second.IsBlob(file.Blob)) {
            merged.Record.Entries.push_back({file.Path, GitId(file.Blob), false});
            ++merged.Unchanged;
        } else if (mine != own.end()) {
            // Still what was published there: the publish's own to replace.
            const bool asPublished = stands && there->second.IsBlob(mine->second.Blob);
            if (asPublished || input.Overwrite) {
                place();
            } else {
                (stands ? merged.KeptChanged : merged.NotPutBack).push_back(file.Path);
                // Records the blob last published, not the one on the branch. If A was published,
                // the branch has C and the site B, the entry says A and kept; should the branch
                // return to A, a later publish may replace it again.
                merged.Record.Entries.push_back({file.Path, GitId(mine->second.Blob), true});
            }
        } else if (!stands) {
            place();
        } else {
            // Listed even when it is replaced, so Taken names the conflicts whatever the user
            // chose.
            taken.insert(file.Path);
            if (input.ReplaceOthers) place();
        }
    }

    // What stands where a placed file needs a folder, or in a folder where
    // it is a file, is in the way: somebody else's (or changed by
    // somebody else), so replaced only as theirs are.
    std::vector<std::string> inTheWay;
    // Only collects, since erasing here would invalidate the iterator of the loop below. For a/b/c
    // it looks for files named a and a/b, then for whatever lies under a/b/c/.
    const auto blocking = [&](std::string_view path) {
        for (std::size_t slash = path.find('/'); slash != std::string_view::npos;
             slash = path.find('/', slash + 1)) {
            const std::string folder(path.substr(0, slash));
            if (merged.Files.count(folder)) inTheWay.push_back(folder);
        }
        // The ending slash keeps a neighbour such as a/b.txt from counting as inside a/b. Paths
        // with the same beginning stand together in the sorted map, so the loop can stop at the
        // first that differs.
        const std::string below = std::string(path) + "/";
        for (auto at = merged.Files.lower_bound(below);
             at != merged.Files.end() && at->first.compare(0, below.size(), below) == 0; ++at) {
            inTheWay.push_back(at->first);
        }
    };
    for (const std::string* path : placed) blocking(*path);
    // The record is not in Files, yet it needs its place in the tree as well.
    blocking(kRecordName);
    for (const std::string& path : inTheWay) {
        // Several placed files can meet the same obstacle, such as a file a for both a/x and a/y;
        // it is handled and counted once.
        if (!taken.insert(path).second) continue;
        // A path now in Taken is not reported as kept too.
        std::erase(merged.KeptGone, path);
        if (input.ReplaceOthers && merged.Files.erase(path)) ++merged.Removed;
    }
    merged.Taken.assign(taken.begin(), taken.end());

    if (!input.Record) {
        for (const auto& [path, entry] : merged.Files) {
            if (!sitePaths.count(path) && !taken.count(path)) merged.Others.push_back(path);
        }
    }
    // MergeOverOwnTip walks the record in step with the sorted site and depends on this order.
    std::sort(merged.Record.Entries.begin(), merged.Record.Entries.end(),
              [](const TRecordEntry& a, const TRecordEntry& b) { return a.Path < b.Path; });
    return merged;
}

namespace {

// True when nothing stands at path in tree, nor a file at a folder of its
// path.
bool FreeIn(const git_tree* tree, const std::string& path) {
    // For a/b.html it looks up a, then the whole path. A missing a means free, a file a means
    // taken, and a folder a leads on to the next step. When no slash is left, substr takes the
    // whole path and the loop ends there.
    for (std::size_t slash = path.find('/');; slash = path.find('/', slash + 1)) {
        const std::string part = path.substr(0, slash);
        git_tree_entry* found = nullptr;
        const int code = git_tree_entry_bypath(&found, tree, part.c_str());
        if (code == GIT_ENOTFOUND) return true;
        // Any other failure counts as not free, which sends the caller to the full merge.
        if (code != 0) return false;
        const bool folder = git_tree_entry_type(found) == GIT_OBJECT_TREE;
        git_tree_entry_free(found);
        // The path itself taken, or a file where a folder of it goes.
        if (slash == std::string::npos || !folder) return false;
    }
}

}  // namespace

std::optional<TOwnTipMerge> MergeOverOwnTip(const git_tree* tip, const TPublishedRecord& record,
                                            const std::vector<TSiteBlob>& site) {
    std::vector<const TSiteBlob*> sorted;
    sorted.reserve(site.size());
    for (const TSiteBlob& file : site) sorted.push_back(&file);
    std::sort(sorted.begin(), sorted.end(),
              [](const TSiteBlob* a, const TSiteBlob* b) { return a->Path < b->Path; });
    TOwnTipMerge merge;
    merge.Record.Entries.reserve(site.size());
    const std::vector<TRecordEntry>& own = record.Entries;
    std::size_t at = 0;
    // With a record of a, c, d and a site of b, c: a sorts before b and is removed, b is new and
    // is looked up in the tip, c stands in both and its ids are compared, and d is left for the
    // loop after this one.
    for (const TSiteBlob* file : sorted) {
        for (; at < own.size() && own[at].Path < file->Path; ++at) {
            if (own[at].Kept) return std::nullopt;
            merge.Removals.push_back(own[at].Path);
        }
        std::string blob = GitId(file->Blob);
        if (at < own.size() && own[at].Path == file->Path) {
            if (own[at].Kept) return std::nullopt;
            if (own[at].Blob == blob) {
                ++merge.Unchanged;
            } else {
                merge.Upserts.emplace_back(file->Path, file->Blob);
            }
            ++at;
        } else {
            // The tip is looked at as it stands, before the removals. If the record's file a gives
            // way to a/b, a is still found there, and the result is nothing although a is due to
            // go.
            if (!FreeIn(tip, file->Path)) return std::nullopt;
            merge.Upserts.emplace_back(file->Path, file->Blob);
        }
        merge.Record.Entries.push_back({file->Path, std::move(blob), false});
    }
    for (; at < own.size(); ++at) {
        if (own[at].Kept) return std::nullopt;
        merge.Removals.push_back(own[at].Path);
    }
    merge.Changed = merge.Upserts.size();
    merge.Removed = merge.Removals.size();
    return merge;
}
