/*
 * Judges names against two groups: kinds that are never published and forms the program reserves
 * for itself. NeverPublishedKind and ReservedNameProblem answer with words that fit into a
 * caller's message, empty meaning no objection. RefuseUnpublishable puts a whole path through both
 * and throws on the first objection. Comparisons are exact, so upper and lower case differ.
 */
#include "SiteFileNames.h"

#include "mekError.h"

namespace {

constexpr std::string_view kOwnPrefix = ".quillmark-";
constexpr std::string_view kUploadSuffix = ".quillmark-tmp";
constexpr std::string_view kWriterSuffix = ".tmp";
// The list of what was published, in the server's folder.
constexpr std::string_view kServerListName = ".quillmark-published";

// Calls each name of path, in order, with whether it is the first.
template <class Each>
void ForEachName(std::string_view path, Each each) {
    // "css/.env/" gives "css" as the top name, then ".env" as one below it; "/" alone gives no
    // name.
    if (!path.empty() && path.back() == '/') path.remove_suffix(1);
    bool top = true;
    while (!path.empty()) {
        const std::size_t slash = path.find('/');
        each(path.substr(0, slash), top);
        if (slash == std::string_view::npos) break;
        path.remove_prefix(slash + 1);
        top = false;
    }
}

}  // namespace

std::string_view NeverPublishedKind(std::string_view name) {
    if (name == ".git" || name == ".hg" || name == ".svn") return "a version-control folder";
    // The dot in ".env." matters: ".env.local" matches, ".environment" does not.
    if (name == ".env" || name.starts_with(".env.")) return "an environment file (secrets)";
    if (name == ".DS_Store" || name == "Thumbs.db") return "a record a desktop keeps of a folder";
    if (name.size() > 1 && name.back() == '~') return "an editor's backup";
    // Something must stand between the first dot and ".swp": ".a.swp" has 6 characters and
    // matches, ".swp" does not.
    if (name.size() > 5 && name.front() == '.' && name.ends_with(".swp")) {
        return "an editor's backup";
    }
    return {};
}

std::string ReservedNameProblem(std::string_view path) {
    std::string problem;
    ForEachName(path, [&](std::string_view name, bool top) {
        // ForEachName cannot be stopped early, so later names are passed over once one has a
        // problem.
        if (!problem.empty()) return;
        // The suffix has 14 characters, so at least 16 are needed: ".a.quillmark-tmp" matches,
        // while ".quillmark-tmp" itself falls through to the test for top names.
        if (name.size() > kUploadSuffix.size() + 1 && name.front() == '.' &&
            name.ends_with(kUploadSuffix)) {
            problem =
                "the form of the temporary names Quillmark gives files while it publishes "
                "them";
        } else if (name.starts_with(kOwnPrefix) && name.ends_with(kWriterSuffix) &&
                   name.size() > kOwnPrefix.size() + kWriterSuffix.size()) {
            problem = "the form of the temporary names Quillmark gives files while it writes them";
        } else if (top && name == kServerListName) {
            // Tested before the bare prefix, which this name also starts with, so that the message
            // can be the more exact one.
            problem = "the name of the list Quillmark keeps in the server's folder";
        } else if (top && name.starts_with(kOwnPrefix)) {
            problem =
                "a name Quillmark keeps for itself at the top of the output folder and of "
                "the server's folder";
        }
    });
    return problem;
}

void RefuseUnpublishable(std::string_view path, const std::string& shown) {
    std::string problem;
    ForEachName(path, [&](std::string_view name, bool) {
        const std::string_view kind = NeverPublishedKind(name);
        if (problem.empty() && !kind.empty()) {
            problem = "\"" + std::string(name) + "\" is " + std::string(kind) +
                      ", which is never published; generate the site again, which leaves it out.";
        }
    });
    // The kinds come first because their remedy differs: generating again drops such a file,
    // whereas a reserved name has to be changed by hand.
    if (problem.empty()) {
        const std::string reserved = ReservedNameProblem(path);
        if (!reserved.empty()) {
            problem = "its name is " + reserved +
                      "; rename it in the site's files folder and generate the site again.";
        }
    }
    if (!problem.empty()) {
        std::string what(path);
        if (what.size() > 1 && what.back() == '/') what.pop_back();
        throw EmekError(shown + what + " is listed to be published, but " + problem);
    }
}
