#pragma once

// The names that generation gives the site's nodes in the output folder, and
// what keeps a node from having one. Generation stops at the first problem
// before it writes anything; the site check reports them all.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "SiteTree.h"

// The longest file or folder name and the longest path the system takes, in
// bytes (without a final NUL).
inline constexpr std::size_t kMaxFileName = 255;
inline constexpr std::size_t kMaxPath = 4095;

struct TOutputName {
    const TSiteTree::Node* Node;
    int Depth;  // the root folder's is 0
    // The folder's name, or the page's file name with ".html", in UTF-8.
    std::string Name;
    // Why the node cannot be written with that name; empty when it can.
    std::string Problem;
};

// Every node in tree order with its name. baseLength is the length of the
// output folder's path (with its final "/") that the nodes' paths add to.
// With webRoot the root folder is left out: its pages and folders stand in
// the output folder itself, at depth 0.
// The problems: an id that cannot be a name at all (FileNameProblem), a name
// longer than kMaxFileName, a page whose file has the name of a folder
// beside it, and a path longer than kMaxPath (said once, for the first node
// of a branch that is too deep).
std::vector<TOutputName> OutputNames(const TSiteTree& tree, std::string_view encoding,
                                     std::size_t baseLength, bool webRoot = false);

// The node's path below the output folder, in UTF-8, without ".html": the
// ids from the root folder down, joined by "/" ("site/about/team"); with
// webRoot from the root folder's children down ("about/team", and "" for the
// root folder itself).
std::string NodeOutputPath(const TSiteTree& tree, const TSiteTree::Node* node,
                           std::string_view encoding, bool webRoot);

// Why a node at the top of the output folder (depth 0) cannot have its name
// there: the name of the list Quillmark keeps, or of robots.txt or
// sitemap.xml when the run writes them. Empty when every such name is free.
std::string OutputRootProblem(const std::vector<TOutputName>& nodes, bool robots, bool sitemap);

// An id between double quotes for a message, a NUL byte shown as \0.
std::string QuotedId(const std::string& id);

// Why the node's id cannot be its file or directory name (empty, "." or "..",
// or holding "/", "\" or a NUL byte), or the empty text when it can.
std::string FileNameProblem(const TSiteTree::Node* node);
// The same for an id a new page or folder would take, and a name too long
// once converted from the site's encoding to UTF-8; empty when it can be.
std::string NewNameProblem(const std::string& id, bool folder, std::string_view encoding);
