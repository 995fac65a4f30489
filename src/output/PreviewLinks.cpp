/*
 * Resolves links clicked in the preview to a page or to a page of a list, and renders such a list
 * page on request. PreviewLinkTarget follows a relative address step by step through
 * FollowedSteps, tries the tag pages, then walks the tree, and falls back to a lookup by id
 * through LinkTargetId. RenderListTarget takes the list targets it gives, checks them against the
 * current tree and index, and renders them. The steps are compared in the site's bytes, so a tag's
 * UTF-8 stem is converted first.
 */
#include "PreviewLinks.h"

#include <algorithm>
#include <vector>

#include "HtmlEscape.h"
#include "OutputNames.h"
#include "PageRenderer.h"
#include "PostLists.h"
#include "mekStrings.h"

namespace {

// The text after the last "/" that is not the last character.
std::string_view LastStep(std::string_view text) {
    // The position counts from 1, so it is also the offset of the character after the slash: in
    // "a/b" it is 2 and the step is "b". Zero means that no slash qualifies, and the whole text is
    // the step.
    const StrPos slash = PosBefore("/", text, static_cast<StrPos>(text.size()));
    return slash > 0 ? text.substr(static_cast<std::size_t>(slash)) : text;
}

// The id a link's last step names: the step with its percent escapes decoded.
std::string DecodedId(std::string step) {
    DecodeUrlPath(step);
    return step;
}

}  // namespace

std::string LinkTargetId(std::string_view href) {
    // The step is cut out before its escapes are decoded, so an escaped slash stays part of the
    // id: "x/a%2Fb.html" gives "a/b", not "b".
    return DecodedId(ReplaceAllNoCase(LastStep(href), ".html", ""));
}

std::string ButtonTargetId(std::string_view onclick) {
    const auto first = onclick.find('"');
    if (first == std::string_view::npos) return {};
    std::string script;
    for (std::size_t i = first + 1; i < onclick.size(); ++i) {
        char c = onclick[i];
        if (c == '"') {
            const std::string target = ReplaceAllNoCase(script, ".html", "");
            return DecodedId(std::string(LastStep(target)));
        }
        // The character after a backslash is taken here, past the test for a quote above, so an
        // escaped quote cannot end the string. A backslash that ends the text has nothing to
        // escape and is kept.
        if (c == '\\' && i + 1 < onclick.size()) c = onclick[++i];
        script += c;
    }
    return {};
}

namespace {

// "index-N" (N from 2 on) gives N, "index" 1; anything else 0.
int ListPageNumber(std::string_view stem, std::string_view base, char separator) {
    if (stem == base) return 1;
    // The two extra characters are the separator and at least one digit, which also makes the
    // index of the separator valid.
    if (stem.size() < base.size() + 2 || stem.substr(0, base.size()) != base ||
        stem[base.size()] != separator) {
        return 0;
    }
    int number = 0;
    for (const char c : stem.substr(base.size() + 1)) {
        // The bound is tested before multiplying: the largest number let through, 100000000,
        // becomes at most 1000000009, which still fits an int. A further digit then gives 0.
        if (c < '0' || c > '9' || number > 100000000) return 0;
        number = number * 10 + (c - '0');
    }
    return number >= 2 ? number : 0;
}

// The steps of the path that href leads to from the folder of fromPath, the
// last one the file's name without ".html"; empty when href is no relative
// link to an .html file inside the site's paths.
std::vector<std::string> FollowedSteps(std::string_view fromPath, std::string_view href) {
    href = href.substr(0, href.find_first_of("?#"));
    // A missing character is found at npos, the largest value, so "mailto:x" counts as having a
    // scheme (6 < npos) while "a/b:c.html" does not, its slash coming first.
    if (href.empty() || href.front() == '/' ||
        href.find(':') < href.find('/')) {  // an address with a scheme
        return {};
    }
    std::vector<std::string> steps;
    std::vector<std::string_view> from;
    SplitViews(fromPath, "/", from);
    // The last step of fromPath is the file itself and is left out. From "site/news/first", the
    // link "../about.html" starts with site, news, drops news, and ends as site, about.
    for (std::size_t i = 0; i + 1 < from.size(); ++i) steps.emplace_back(from[i]);
    std::size_t at = 0;
    for (;;) {
        const std::size_t slash = href.find('/', at);
        std::string step(href.substr(at, slash == std::string_view::npos ? href.npos : slash - at));
        // Decoded only after the split at slashes, so an escaped slash cannot make a new step,
        // while an escaped ".." still counts as one.
        DecodeUrlPath(step);
        const bool last = slash == std::string_view::npos;
        if (last && step.empty()) step = "index.html";  // a folder's address
        if (step == "..") {
            // A link that climbs above the start of the path leads outside the site's paths, so it
            // is not followed.
            if (steps.empty()) return {};
            steps.pop_back();
        } else if (step != "." && !step.empty()) {
            steps.push_back(std::move(step));
        }
        if (last) break;
        at = slash + 1;
    }
    if (steps.empty()) return {};
    std::string& file = steps.back();
    // A file named just ".html" would leave an empty name, hence the test for more than five
    // characters. The ending must be in lower case here, unlike in LinkTargetId.
    if (file.size() <= 5 || file.compare(file.size() - 5, 5, ".html") != 0) return {};
    file.resize(file.size() - 5);
    return steps;
}

}  // namespace

TPreviewTarget PreviewLinkTarget(const TSiteTree& tree, TPostIndex& index,
                                 std::string_view fromPath, std::string_view href,
                                 std::string_view tagsPath, const TSiteEncoding& encoding) {
    TPreviewTarget target;
    const std::vector<std::string> steps = FollowedSteps(fromPath, href);
    if (!steps.empty() && tree.Root()) {
        const std::string& file = steps.back();
        // A tag's page: tags/STEM, tags/STEM.N.
        std::vector<std::string_view> tags;
        SplitViews(tagsPath, "/", tags);
        // A tag page stands directly in the tag folder, so the path must be exactly one step
        // longer than tagsPath. This test also keeps std::equal from reading past the end of
        // steps.
        if (steps.size() == tags.size() + 1 &&
            std::equal(tags.begin(), tags.end(), steps.begin())) {
            for (const TPostIndex::TTag& tag : index.Tags()) {
                const std::string stem = encoding.FromUtf8(tag.Stem);
                if (const int page = ListPageNumber(file, stem, '.')) {
                    target.TagStem = tag.Stem;
                    target.ListPage = page;
                    return target;
                }
            }
        }
        // Down the tree from the root folder, through folders and pages that
        // hold pages.
        const TSiteTree::Node* node = steps.front() == TSiteTree::Text(tree.Root()).View()
                                          ? tree.Root()
                                          : nullptr;
        auto childNamed = [](const TSiteTree::Node* parent, std::string_view id,
                             bool pagesOnly) -> const TSiteTree::Node* {
            for (const TmekXMLNode2* child : parent->Children()) {
                if ((pagesOnly ? TSiteTree::IsPage(child) : TSiteTree::IsNode(child)) &&
                    TSiteTree::Text(child).View() == id) {
                    return child;
                }
            }
            return nullptr;
        };
        // Stops before the last step, which is the file's name. An unknown step makes node null,
        // which ends the loop and skips both lookups below.
        for (std::size_t i = 1; node && i + 1 < steps.size(); ++i) {
            node = childNamed(node, steps[i], false);
        }
        if (node && TSiteTree::IsFolder(node)) {
            const TSiteTree::Node* indexPage = index.IndexPageOf(node);
            const int page = ListPageNumber(file, "index", '-');
            // Page 1 of a folder that has an index page is that page itself, so it is left to the
            // page lookup below. Only further pages, or the first page of an index the folder
            // writes itself, become list targets.
            if (page > 0 && (indexPage || index.WritesOwnIndex(node)) && (page > 1 || !indexPage)) {
                target.ListFolder = node;
                target.ListPage = page;
                return target;
            }
        }
        if (const TSiteTree::Node* page = node ? childNamed(node, file, true) : nullptr) {
            target.Page = page;
            return target;
        }
    }
    // Reached when the link could not be followed or the followed path matched nothing; only the
    // last step of the link counts now.
    target.Page = tree.FindFirstPage(LinkTargetId(href));
    return target;
}

TPreviewPlace NodePreviewPlace(const TPageRenderer& renderer, const TSiteTree& tree,
                               const TSiteTree::Node* node, std::string_view encoding,
                               bool webRoot) {
    TPreviewPlace place;
    const bool folder = TSiteTree::IsFolder(node);
    place.OutputPath = NodeOutputPath(tree, node, encoding, webRoot) + (folder ? "/" : ".html");
    TPostPlace post;
    if (folder) {
        post.Folder = node;
    } else {
        post.Page = node;
    }
    place.LinksFrom = renderer.PostFields().PlacePath(post);
    return place;
}

bool RenderListTarget(TPageRenderer& renderer, const TSiteTree& tree,
                      const TPreviewTarget& target, std::string_view encoding, bool webRoot,
                      TPreviewPlace& place) {
    // A target that names no list has ListPage 0 and stops here. Each false return comes before
    // any rendering and leaves place as it was.
    if (target.ListPage < 1) return false;
    TPostIndex& index = renderer.Posts();
    if (target.ListFolder) {
        // The target holds a bare node pointer, so it is looked up in the tree before anything
        // reads the folder through it.
        if (!tree.Contains(target.ListFolder)) return false;
        const TSiteTree::Node* indexPage = index.IndexPageOf(target.ListFolder);
        if (!indexPage && !index.WritesOwnIndex(target.ListFolder)) return false;
        renderer.RenderListPage(target.ListFolder, target.ListPage);
        place.OutputPath = NodeOutputPath(tree, target.ListFolder, encoding, webRoot);
        // An empty path stands for the output folder itself and must not gain a leading slash.
        if (!place.OutputPath.empty()) place.OutputPath += '/';
        place.OutputPath += ListPageFile("index", target.ListPage);
        TPostPlace post;
        // The links of a list page go from the folder's index page when there is one, otherwise
        // from the folder, as for an index it writes itself.
        if (indexPage) {
            post.Page = indexPage;
        } else {
            post.Folder = target.ListFolder;
        }
        place.LinksFrom = renderer.PostFields().PlacePath(post);
        return true;
    }
    for (const TPostIndex::TTag& tag : index.Tags()) {
        // Tags are matched by stem, not by address, so a target stays usable when the index holds
        // its tags anew.
        if (tag.Stem != target.TagStem) continue;
        renderer.RenderTagPage(tag, target.ListPage);
        place.OutputPath = std::string(kTagsFolder) + "/" + TagPageFile(tag.Stem, target.ListPage);
        TPostPlace post;
        post.Tag = &tag;
        place.LinksFrom = renderer.PostFields().PlacePath(post);
        return true;
    }
    return false;
}
