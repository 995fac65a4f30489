#include "OutputNames.h"


#include <algorithm>
#include <unordered_map>

#include "CharacterReferences.h"
#include "Encoding.h"
#include "GenerationStamp.h"
#include "OutputManifest.h"
#include "Sitemap.h"
#include "mekStrings.h"

namespace {

constexpr std::string_view kPageExtension = ".html";

// An id that cannot be a file or directory name at all.
std::string IdProblem(std::string_view id, bool folder) {
    const bool bad = id.empty() || id == "." || id == ".." ||
                     id.find_first_of(std::string_view("/\\\0", 3)) != std::string::npos;
    if (!bad) return {};
    return folder ? "The folder id " + QuotedId(std::string(id)) + " cannot be used as a folder name."
                  : "The page id " + QuotedId(std::string(id)) + " cannot be used as a file name.";
}

// An id whose name (UTF-8, ".html" included for a page) is longer than a
// file name may be.
std::string NameLengthProblem(std::string_view id, bool folder, std::size_t nameLength) {
    if (nameLength <= kMaxFileName) return {};
    const std::size_t most = kMaxFileName - (folder ? 0 : kPageExtension.size());
    return "The " + std::string(folder ? "folder" : "page") + " id " + QuotedId(std::string(id)) +
           " is too long for a " + (folder ? "folder" : "file") + " name (at most " +
           std::to_string(most) + " bytes).";
}

// A name longer than a file name may be, or a path longer than the system
// takes (said only where the parent's path was not too long already).
std::string LengthProblem(const TSiteTree::Node* node, const std::string& name,
                          std::size_t pathLength, bool parentTooDeep) {
    const bool folder = TSiteTree::IsFolder(node);
    const std::string kind = folder ? "folder" : "page";
    std::string problem = NameLengthProblem(node->GetId(), folder, name.size());
    if (!problem.empty()) return problem;
    if (pathLength > kMaxPath && !parentTooDeep) {
        return "The " + kind + " " + QuotedId(node->GetId()) + " lies too deep: its path would be " +
               std::to_string(pathLength) + " bytes long, and the system allows " +
               std::to_string(kMaxPath) + ".";
    }
    return {};
}

}  // namespace

std::string FileNameProblem(const TSiteTree::Node* node) {
    return IdProblem(node->GetId(), TSiteTree::IsFolder(node));
}

std::string NewNameProblem(const std::string& id, bool folder, std::string_view encoding) {
    std::string problem = IdProblem(id, folder);
    if (problem.empty()) {
        const std::size_t extension = folder ? 0 : kPageExtension.size();
        problem = NameLengthProblem(id, folder, SiteTextToUtf8(id, TSiteEncoding(encoding)).size() + extension);
    }
    return problem;
}

std::vector<TOutputName> OutputNames(const TSiteTree& tree, std::string_view encoding,
                                     std::size_t baseLength, bool webRoot) {
    std::vector<TOutputName> names;
    // Along the current branch, by depth: the length of the node's path
    // (with its final "/"), whether a problem of length was said above it,
    // and the names its children take (true for a folder).
    struct Level {
        std::size_t pathLength;
        bool tooDeep;
        std::unordered_map<std::string, std::pair<bool, std::size_t>> children;
    };
    std::vector<Level> levels;
    const TSiteEncoding siteEncoding(encoding);

    tree.ForEachWithDepth([&](const TSiteTree::Node* node, int depth) {
        if (webRoot && depth == 0) {
            // The root folder has no folder of its own: its children's
            // paths start at the output folder.
            levels.assign(1, Level{baseLength, false, {}});
            return;
        }
        const bool folder = TSiteTree::IsFolder(node);
        TOutputName entry{node, webRoot ? depth - 1 : depth,
                          SiteTextToUtf8(node->GetId(), siteEncoding),
                          FileNameProblem(node)};
        if (!folder) entry.Name += kPageExtension;

        levels.resize(static_cast<std::size_t>(depth));
        const std::size_t parentLength = depth > 0 ? levels.back().pathLength : baseLength;
        const bool parentTooDeep = depth > 0 && levels.back().tooDeep;
        const std::size_t length = parentLength + entry.Name.size();
        if (entry.Problem.empty()) {
            entry.Problem = LengthProblem(node, entry.Name, length, parentTooDeep);
        }

        // A page's file and a folder beside it with the same name.
        if (depth > 0) {
            auto [it, added] = levels.back().children.try_emplace(entry.Name, folder, names.size());
            if (!added && it->second.first != folder && entry.Problem.empty()) {
                const TOutputName& other = names[it->second.second];
                const TSiteTree::Node* page = folder ? other.Node : node;
                const TSiteTree::Node* dir = folder ? node : other.Node;
                entry.Problem = "The page " + QuotedId(page->GetId()) + " and the folder " +
                                QuotedId(dir->GetId()) +
                                " beside it would have the same name in the output folder.";
            }
        }

        levels.push_back({length + 1, parentTooDeep || length > kMaxPath, {}});
        names.push_back(std::move(entry));
    });
    return names;
}

std::string QuotedId(const std::string& id) {
    std::string quoted(1, '"');
    quoted += ReplaceAll(id, std::string_view("\0", 1), "\\0");
    quoted += '"';
    return quoted;
}

std::string NodeOutputPath(const TSiteTree& tree, const TSiteTree::Node* node,
                           std::string_view encoding, bool webRoot) {
    std::string path = tree.NodePath(node);
    if (webRoot && tree.Root()) {
        // Without the root folder's id and the "/" after it.
        path.erase(0, std::min(path.size(), tree.Root()->GetId().size() + 1));
    }
    return SiteTextToUtf8(path, TSiteEncoding(encoding));
}

std::string OutputRootProblem(const std::vector<TOutputName>& nodes, bool robots, bool sitemap) {
    for (const TOutputName& node : nodes) {
        if (node.Depth != 0) continue;
        std::string what;
        if (node.Name == TOutputManifest::kFileName || node.Name == TOutputManifest::kIntentName) {
            what = "the list Quillmark keeps";
        } else if (node.Name == kGenerationStampName) {
            what = "the record Quillmark keeps of its last run";
        } else if (robots && node.Name == kRobotsName) {
            what = "the robots.txt Quillmark writes for the site's address";
        } else if (sitemap && node.Name == kSitemapName) {
            what = "the sitemap Quillmark writes for the site's address";
        } else {
            continue;
        }
        return std::string("The ") + (TSiteTree::IsFolder(node.Node) ? "folder " : "page ") +
               QuotedId(node.Node->GetId()) + " and " + what +
               " would have the same name in the output folder.";
    }
    return {};
}
