#include "GitTree.h"

#include <algorithm>
#include <cctype>
#include <string_view>

#include "GitLibrary.h"
#include "OutputManifest.h"
#include "mekError.h"

namespace {

// True for ".git" in any case: git keeps its own files under that name, and
// every git refuses a tree that holds it (it would be a danger to a checkout).
bool IsGitName(std::string_view name) {
    return name.size() == 4 && name[0] == '.' &&
           std::tolower(static_cast<unsigned char>(name[1])) == 'g' &&
           std::tolower(static_cast<unsigned char>(name[2])) == 'i' &&
           std::tolower(static_cast<unsigned char>(name[3])) == 't';
}

}  // namespace

TFileTree::TFileTree(const std::vector<TLocalFile>& files) {
    for (std::size_t i = 0; i < files.size(); ++i) {
        const std::string& path = files[i].Path;
        if (!IsPlainRelativePath(path, false)) {
            throw EmekError("The file \"" + path +
                            "\" cannot be published: its path is not plain names below the "
                            "output folder.");
        }
        TNode* node = &FRoot;
        for (std::size_t start = 0;;) {
            const std::size_t slash = path.find('/', start);
            const std::string name = path.substr(start, slash - start);
            if (IsGitName(name)) {
                throw EmekError("The file " + path +
                                " cannot be published to a branch: git holds nothing named .git.");
            }
            const std::string here = path.substr(0, slash);
            if (slash == std::string::npos) {
                if (node->Folders.count(name)) {
                    throw EmekError("The site has both a file and a folder " + here +
                                    "; a branch cannot hold both.");
                }
                if (!node->Files.emplace(name, i).second) {
                    throw EmekError("The file " + path + " is listed twice.");
                }
                break;
            }
            if (node->Files.count(name)) {
                throw EmekError("The site has both a file and a folder " + here +
                                "; a branch cannot hold both.");
            }
            node = &node->Folders[name];
            start = slash + 1;
        }
    }
}

git_oid TFileTree::Write(git_repository* repository, const std::vector<git_oid>& blobs,
                         const std::string& context) const {
    return WriteNode(repository, FRoot, "", blobs, context);
}

git_oid TFileTree::WriteNode(git_repository* repository, const TNode& node,
                             const std::string& path, const std::vector<git_oid>& blobs,
                             const std::string& context) const {
    git_treebuilder* made = nullptr;
    GitCheck(git_treebuilder_new(&made, repository, nullptr), context);
    const TGitTreeBuilder builder(made);
    // libgit2 refuses a name a checkout could not write safely (".git" and
    // its look-alikes); the message names the file.
    const auto insert = [&](const std::string& name, const git_oid& id, git_filemode_t mode) {
        if (git_treebuilder_insert(nullptr, builder.get(), name.c_str(), &id, mode) < 0) {
            throw EmekError("The path " + path + name + " cannot be published to a branch: " +
                            GitMessage());
        }
    };
    for (const auto& [name, child] : node.Folders) {
        insert(name, WriteNode(repository, child, path + name + "/", blobs, context),
               GIT_FILEMODE_TREE);
    }
    for (const auto& [name, index] : node.Files) insert(name, blobs[index], GIT_FILEMODE_BLOB);
    git_oid tree;
    GitCheck(git_treebuilder_write(&tree, builder.get()), context);
    return tree;
}

git_oid TFileTree::Hash(const std::vector<git_oid>& blobs) const {
    return HashNode(FRoot, blobs);
}

git_oid TFileTree::HashNode(const TNode& node, const std::vector<git_oid>& blobs) const {
    // A tree object as git writes it: "MODE NAME\0" and the raw id for each
    // entry, in the order of the names with "/" after a folder's.
    struct TEntry {
        std::string_view Name;
        bool Folder;
        git_oid Id;
    };
    std::vector<TEntry> entries;
    entries.reserve(node.Folders.size() + node.Files.size());
    for (const auto& [name, child] : node.Folders) entries.push_back({name, true, HashNode(child, blobs)});
    for (const auto& [name, index] : node.Files) entries.push_back({name, false, blobs[index]});
    const auto key = [](const TEntry& entry, std::size_t i) -> int {
        if (i < entry.Name.size()) return static_cast<unsigned char>(entry.Name[i]);
        return i == entry.Name.size() && entry.Folder ? '/' : -1;
    };
    std::sort(entries.begin(), entries.end(), [&](const TEntry& a, const TEntry& b) {
        for (std::size_t i = 0;; ++i) {
            const int x = key(a, i), y = key(b, i);
            if (x != y || x < 0) return x < y;
        }
    });
    std::string text;
    for (const TEntry& entry : entries) {
        text.append(entry.Folder ? "40000 " : "100644 ").append(entry.Name).push_back('\0');
        text.append(reinterpret_cast<const char*>(entry.Id.id), GIT_OID_RAWSZ);
    }
    git_oid id;
    git_odb_hash(&id, text.data(), text.size(), GIT_OBJECT_TREE);
    return id;
}

TTreeChanges CompareTrees(git_repository* repository, git_tree* before, git_tree* after,
                          const std::string& context) {
    git_diff_options options = GIT_DIFF_OPTIONS_INIT;
    // A file that stood as a link (or another kind) is changed, not removed and added.
    options.flags |= GIT_DIFF_INCLUDE_TYPECHANGE;
    git_diff* made = nullptr;
    GitCheck(git_diff_tree_to_tree(&made, repository, before, after, &options), context);
    const TGitDiff diff(made);
    TTreeChanges changes;
    changes.Changed = git_diff_num_deltas_of_type(diff.get(), GIT_DELTA_ADDED) +
                      git_diff_num_deltas_of_type(diff.get(), GIT_DELTA_MODIFIED) +
                      git_diff_num_deltas_of_type(diff.get(), GIT_DELTA_TYPECHANGE);
    changes.Removed = git_diff_num_deltas_of_type(diff.get(), GIT_DELTA_DELETED);
    return changes;
}
