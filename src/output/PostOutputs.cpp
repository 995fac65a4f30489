/*
 * Lists the files that dated posts add to the output beside those of the site's nodes, tells why
 * they cannot be written, and makes their text. PostOutputs builds the list; PostOutputProblem
 * checks it for clashing names and an unusable feed address, PostTopNames picks out what lies at
 * the top of the output, and RenderPostOutput turns one entry into text. The entries hold pointers
 * to nodes of the tree and tags of the index, so the list must be made anew after the document
 * changes.
 */
#include "PostOutputs.h"

#include <unordered_map>

#include "AtomFeed.h"
#include "FolderFeed.h"
#include "PageRenderer.h"
#include "PostFields.h"
#include "PostLists.h"
#include "SiteFormat.h"
#include "WebRoot.h"

namespace {

constexpr std::string_view kFeedName = "feed.xml";

// Whether the render of a folder's index page, or of the folder itself,
// shows its list: the template or the thing's own values hold it.
bool ShowsList(const TSiteDocument& site, const TSiteTree::Node* node) {
    if (ShowsPageList(site.PageTemplate())) return true;
    if (ShowsPageList(node->ChildText(site::kDescription)) ||
        ShowsPageList(node->ChildText(site::kNotes))) {
        return true;
    }
    const TmekXMLNode2* templ = site.Doc().FindPath(site::kTemplatePath);
    // A folder's own rendering is judged by the template and the folder's two texts alone; custom
    // fields are looked through for pages only.
    if (!templ || TSiteTree::IsFolder(node)) return false;
    for (const std::string& name : CustomFieldNames(templ->GetAttribute(site::kCustomFieldsAttr))) {
        if (ShowsPageList(node->ChildText(name))) return true;
    }
    return false;
}

// What an output is, for messages.
std::string WhatItIs(const TPostOutput& output) {
    switch (output.Kind) {
        case TPostOutput::TKind::ListPage:
            return "the list page " + output.Name + " of the folder " +
                   QuotedId(output.Folder->GetId());
        case TPostOutput::TKind::Feed:
            return "the feed of the folder " + QuotedId(output.Folder->GetId());
        case TPostOutput::TKind::TagPage:
            break;
    }
    // Tag pages are named by their shared folder, because that is what a node's name can clash
    // with.
    return "the folder of tag pages \"" + std::string(kTagsFolder) + "\"";
}

}  // namespace

std::vector<TPostOutput> PostOutputs(const TSiteDocument& site, const TSiteTree& tree,
                                     TPostIndex& index) {
    std::vector<TPostOutput> outputs;
    if (tree.Empty() || !index.Used()) return outputs;
    const int pageSize = ListPageSize(site);
    const std::string_view encoding = site.Doc().Declaration().GetAttribute("encoding");
    const bool webRoot = IsWebRoot(site);
    tree.ForEach([&](const TSiteTree::Node* node) {
        if (!TSiteTree::IsFolder(node)) return;
        std::string folderPath = NodeOutputPath(tree, node, encoding, webRoot);
        // The path is either empty or ends in "/", so a name can be put right after it;
        // PostTopNames takes an empty one for the top of the output.
        if (!folderPath.empty()) folderPath += '/';
        const TSiteTree::Node* indexPage = index.IndexPageOf(node);
        const bool own = index.WritesOwnIndex(node);
        if (indexPage || own) {
            const bool shows = ShowsList(site, indexPage ? indexPage : node);
            const int pages = shows ? ListPageCount(index.ListOf(node).size(), pageSize) : 1;
            // An index page is itself the first page of the list, so only the later ones are added
            // for it. Of 25 posts at 10 a page, a folder's own rendering gives index.html,
            // index-2.html and index-3.html, a folder with an index page just the last two. Where
            // the list is not shown, pages is 1, which leaves the own rendering its single file
            // and adds none to an index page.
            for (int page = own ? 1 : 2; page <= pages; ++page) {
                outputs.push_back({TPostOutput::TKind::ListPage, node, nullptr, page, folderPath,
                                   ListPageFile("index", page)});
            }
        }
        if (node->GetAttribute(site::kFeedAttr) == site::kYes) {
            outputs.push_back(
                {TPostOutput::TKind::Feed, node, nullptr, 1, folderPath, std::string(kFeedName)});
        }
    });
    // A tag has no texts of its own, so the template alone decides. Without a list in it each tag
    // still gets one page, for the links of [tags] to lead to.
    const bool shows = ShowsPageList(site.PageTemplate());
    const std::string tagsPath = std::string(kTagsFolder) + "/";
    for (const TPostIndex::TTag& tag : index.Tags()) {
        const int pages = shows ? ListPageCount(tag.Pages.size(), pageSize) : 1;
        for (int page = 1; page <= pages; ++page) {
            outputs.push_back({TPostOutput::TKind::TagPage, nullptr, &tag, page, tagsPath,
                               TagPageFile(tag.Stem, page)});
        }
    }
    return outputs;
}

// Returns the first problem found as a message, or an empty string: names are checked first, then
// the site's address. The lookup tables hold pointers and views into nodes, which must stay
// unchanged during the call.
std::string PostOutputProblem(const TSiteDocument& site, const TSiteTree& tree,
                              const std::vector<TPostOutput>& outputs,
                              const std::vector<TOutputName>& nodes) {
    if (outputs.empty()) return {};
    std::unordered_map<const TSiteTree::Node*, const TOutputName*> names;
    for (const TOutputName& node : nodes) names.emplace(node.Node, &node);
    // The names of each folder's nodes in the output folder, gathered once
    // for a folder whatever number of its list's pages is checked.
    std::unordered_map<const TSiteTree::Node*,
                       std::unordered_map<std::string_view, const TSiteTree::Node*>>
        inFolder;
    // The node in folder (the output folder's top for null) whose name is
    // name.
    auto nodeNamed = [&](const TSiteTree::Node* folder,
                         const std::string& name) -> const TSiteTree::Node* {
        if (!folder) {
            // Below the root folder's own: the root folder is the top.
            return TSiteTree::Text(tree.Root()).View() == name ? tree.Root() : nullptr;
        }
        auto [known, added] = inFolder.try_emplace(folder);
        if (added) {
            for (const TmekXMLNode2* child : folder->Children()) {
                const auto at = names.find(child);
                // A child that nodes does not list has no known output name and is passed over.
                if (at != names.end()) known->second.emplace(at->second->Name, child);
            }
        }
        const auto found = known->second.find(name);
        return found == known->second.end() ? nullptr : found->second;
    };
    const bool webRoot = IsWebRoot(site);
    bool tagsChecked = false;
    for (const TPostOutput& output : outputs) {
        const TSiteTree::Node* clash = nullptr;
        if (output.Kind == TPostOutput::TKind::TagPage) {
            // The tag pages share one folder, so the first stands for the rest.
            if (tagsChecked) continue;
            tagsChecked = true;
            // At the web root the tags folder lies among the root folder's children; otherwise it
            // lies beside the root folder, whose name is then the one it can clash with.
            clash = nodeNamed(webRoot ? tree.Root() : nullptr, std::string(kTagsFolder));
        } else {
            // A page written as index-2.html, for instance, clashes with the second page of its
            // folder's list.
            clash = nodeNamed(output.Folder, output.Name);
        }
        if (clash) {
            return std::string("The ") + (TSiteTree::IsFolder(clash) ? "folder " : "page ") +
                   QuotedId(clash->GetId()) + " and " + WhatItIs(output) +
                   " would have the same name in the output folder.";
        }
    }
    const TmekXMLNode2* config = site.Doc().FindChild(site::kConfig);
    const std::string url =
        config ? std::string(Trim(config->GetAttribute(site::kUrlAttr).View())) : std::string();
    // The address is the same for each feed, so the first feed either reports it or shows it fit
    // for the rest.
    for (const TPostOutput& output : outputs) {
        if (output.Kind != TPostOutput::TKind::Feed) continue;
        const std::string folder = QuotedId(output.Folder->GetId());
        if (url.empty()) {
            return "The folder " + folder +
                   " has a feed, whose links must be absolute: give the site its address "
                   "(Edit > Page Template, \"Site address\"), or turn the folder's feed off.";
        }
        if (!IsFeedBaseUrl(url)) {
            return "The site's address \"" + url +
                   "\" cannot begin the links of the feed of the "
                   "folder " +
                   folder +
                   ": give it as an http:// or https:// address without a \"?\" or \"#\" "
                   "(Edit > Page Template, \"Site address\").";
        }
    }
    return {};
}

std::vector<TTakenName> PostTopNames(const std::vector<TPostOutput>& outputs) {
    std::vector<TTakenName> names;
    bool tags = false;
    for (const TPostOutput& output : outputs) {
        if (output.Kind == TPostOutput::TKind::TagPage) {
            if (!tags) names.push_back({std::string(kTagsFolder), WhatItIs(output)});
            tags = true;
        } else if (output.FolderPath.empty()) {
            names.push_back({output.Name, WhatItIs(output)});
        }
    }
    return names;
}

std::string RenderPostOutput(TPageRenderer& renderer, const TSiteDocument& site,
                             const TSiteTree& tree, const TPostOutput& output) {
    switch (output.Kind) {
        case TPostOutput::TKind::ListPage:
            renderer.RenderListPage(output.Folder, output.Page);
            break;
        case TPostOutput::TKind::TagPage:
            renderer.RenderTagPage(*output.Tag, output.Page);
            break;
        case TPostOutput::TKind::Feed:
            // A feed's text comes back directly; the two cases above leave theirs in the renderer,
            // where the last line picks it up.
            return FolderFeedText(site, tree, renderer.Posts(), output.Folder);
    }
    return renderer.Text();
}
