/*
 * Checks the paths of a site, flattens a git tree into a map from path to mode and id, and writes
 * such a map back as nested trees. CheckBranchPaths works on the site's list alone and throws at
 * the first path that breaks a rule. Reading and writing both lean on the map's byte order: a walk
 * delivers entries in that order, and the writer takes each folder as one unbroken run of entries.
 */
#include "GitTree.h"

#include <set>
#include <string_view>

#include "GitLibrary.h"
#include "OutputManifest.h"
#include "PublishedRecord.h"
#include "mekError.h"

void CheckBranchPaths(const std::vector<TLocalFile>& files) {
    // The views point into the strings of files, so files must stay unchanged while the set is in
    // use.
    std::set<std::string_view> paths;
    for (const TLocalFile& file : files) {
        const std::string& path = file.Path;
        if (!IsPlainRelativePath(path, false)) {
            throw EmekError("The file \"" + path +
                            "\" cannot be published: its path is not plain names below the "
                            "output folder.");
        }
        // The record's name, or a folder of that name.
        if (path.starts_with(kRecordName) &&
            (path.size() == kRecordName.size() || path[kRecordName.size()] == '/')) {
            throw EmekError("The file " + path +
                            " cannot be published to a branch: Quillmark keeps its list of the "
                            "files it published there under the name " +
                            std::string(kRecordName) + ".");
        }
        // IsRecordPath also refuses paths that are not plain and the record's own name, but both
        // have thrown by now. What is left is a .git at some level of the path, which is why the
        // message speaks only of that.
        if (!IsRecordPath(path)) {
            throw EmekError("The file " + path +
                            " cannot be published to a branch: git holds nothing named .git.");
        }
        if (!paths.insert(path).second) throw EmekError("The file " + path + " is listed twice.");
    }
    // In byte order a folder's files follow soon after a file of its name:
    // "a", then "a b", "a.b", then "a/...".
    for (const std::string_view path : paths) {
        // Looks up each folder above the path: for "a/b/c.html" first "a", then "a/b". It asks the
        // set instead of comparing neighbours, because "a.b" may stand between "a" and "a/c".
        for (std::size_t slash = path.find('/'); slash != std::string_view::npos;
             slash = path.find('/', slash + 1)) {
            if (paths.count(path.substr(0, slash))) {
                throw EmekError("The site has both a file and a folder " +
                                std::string(path.substr(0, slash)) +
                                "; a branch cannot hold both.");
            }
        }
    }
}

namespace {

struct TWalk {
    TBranchFiles* Files;
};

// Called by git_tree_walk for each entry, folders before their contents. Returning 0 goes on and
// enters a folder; a positive value would skip the folder and lose its files. root is empty at the
// top and otherwise ends with "/", so adding the name gives the full path.
int TakeEntry(const char* root, const git_tree_entry* entry, void* payload) {
    const git_filemode_t mode = git_tree_entry_filemode(entry);
    if (mode == GIT_FILEMODE_TREE) return 0;  // walked into
    TBranchFiles& files = *static_cast<TWalk*>(payload)->Files;
    std::string path = root;
    path += git_tree_entry_name(entry);
    // Git sorts a folder as if its name ended with "/", so paths arrive in the map's own order and
    // the end is the right hint. A wrong hint would cost time, not correctness.
    files.emplace_hint(files.end(), std::move(path), TBranchEntry{*git_tree_entry_id(entry), mode});
    return 0;
}

using TIterator = TBranchFiles::const_iterator;

// Writes the tree of the entries from begin to end, each path starting with
// the folder's path (prefix characters of it).
git_oid WriteFolder(git_repository* repository, TIterator begin, TIterator end,
                    std::size_t prefix, const std::string& context) {
    git_treebuilder* made = nullptr;
    GitCheck(git_treebuilder_new(&made, repository, nullptr), context);
    const TGitTreeBuilder builder(made);
    const auto insert = [&](const std::string& path, std::string_view name, const git_oid& id,
                            git_filemode_t mode) {
        const std::string entryName(name);
        // An insert under a name already present would replace that entry without a word. With
        // "a", "a.b" and "a/c" the file "a" goes in first, and the folder "a" is caught here.
        if (git_treebuilder_get(builder.get(), entryName.c_str())) {
            throw EmekError(context + ": " + path + " would be both a file and a folder.");
        }
        // libgit2 refuses a name a checkout could not write safely (".git"
        // and its look-alikes); the message names the path.
        if (git_treebuilder_insert(nullptr, builder.get(), entryName.c_str(), &id, mode) < 0) {
            throw EmekError("The path " + path + " cannot be published to a branch: " +
                            GitMessage());
        }
    };
    for (TIterator at = begin; at != end;) {
        const std::string& path = at->first;
        // The path as seen from this folder: with prefix 2, "a/b.html" gives "b.html".
        const std::string_view rest = std::string_view(path).substr(prefix);
        const std::size_t slash = rest.find('/');
        if (slash == std::string_view::npos) {
            insert(path, rest, at->second.Id, at->second.Mode);
            ++at;
            continue;
        }
        // The folder's entries: every path that starts with its name and "/".
        const std::string_view folder = std::string_view(path).substr(0, prefix + slash + 1);
        TIterator last = at;
        while (last != end && std::string_view(last->first).substr(0, folder.size()) == folder) {
            ++last;
        }
        // A folder's tree is written before its parent's, since the parent's entry needs its id.
        // The recursion goes as deep as the folders nest.
        const git_oid tree = WriteFolder(repository, at, last, folder.size(), context);
        insert(std::string(folder.substr(0, folder.size() - 1)), rest.substr(0, slash), tree,
               GIT_FILEMODE_TREE);
        // The run holds at least the entry at itself, so the loop moves on each time.
        at = last;
    }
    git_oid tree;
    // With no entries this writes git's empty tree. That happens only for an empty map, as a
    // subfolder has at least one entry.
    GitCheck(git_treebuilder_write(&tree, builder.get()), context);
    return tree;
}

}  // namespace

TBranchFiles ReadBranchFiles(git_repository*, const git_tree* tree, const std::string& context) {
    TBranchFiles files;
    if (!tree) return files;
    TWalk walk{&files};
    GitCheck(git_tree_walk(tree, GIT_TREEWALK_PRE, TakeEntry, &walk), context);
    return files;
}

git_oid WriteBranchFiles(git_repository* repository, const TBranchFiles& files,
                         const std::string& context) {
    return WriteFolder(repository, files.begin(), files.end(), 0, context);
}
