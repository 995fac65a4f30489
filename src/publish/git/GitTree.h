#pragma once

// The tree a publish commits: exactly the files given, each folder of their
// paths a tree, each file an entry of mode 100644; and what it changes
// against the tree the branch had.

#include <git2.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "LocalFiles.h"

class TFileTree {
public:
    // Lays out the files' paths. Raises EmekError naming a path that a
    // branch cannot hold: not plain names below the output folder, named
    // twice, or both a file and a folder.
    explicit TFileTree(const std::vector<TLocalFile>& files);

    // Writes the trees into the repository, blobs[i] being the blob of file
    // i, and gives the top one's id. context: the start of an error message.
    git_oid Write(git_repository* repository, const std::vector<git_oid>& blobs,
                  const std::string& context) const;
    // The id Write would give, reckoned without the repository: nothing is
    // stored and no blob is looked for.
    git_oid Hash(const std::vector<git_oid>& blobs) const;

private:
    struct TNode {
        std::map<std::string, TNode> Folders;
        std::map<std::string, std::size_t> Files;  // name: the file's index
    };
    git_oid WriteNode(git_repository* repository, const TNode& node, const std::string& path,
                      const std::vector<git_oid>& blobs, const std::string& context) const;
    git_oid HashNode(const TNode& node, const std::vector<git_oid>& blobs) const;

    TNode FRoot;
};

struct TTreeChanges {
    std::size_t Changed = 0;  // added, or different in content or kind
    std::size_t Removed = 0;
};

// What after changes against before (null: a new branch, all added).
TTreeChanges CompareTrees(git_repository* repository, git_tree* before, git_tree* after,
                          const std::string& context);
