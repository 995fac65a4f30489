#pragma once

// How the preview turns what the user clicked into a page id: the page is
// found by the last step of the link, so every link of a generated page, and
// one written by hand, leads to the page of that id whatever folders it names.
// Both take the attribute's value with its character references decoded, as
// the browser gives it, and undo the percent escapes the generator puts into
// links (HtmlEscape.h).

#include <string>
#include <string_view>

#include "Encoding.h"
#include "PostIndex.h"
#include "SiteTree.h"

// A link's address: the text after its last "/" that is not its last
// character, with every ".html" removed, letter case ignored, and then every
// valid %XX escape decoded ("FAQ%3F.html" gives "FAQ?"; a "%" without two hex
// digits after it stays).
std::string LinkTargetId(std::string_view href);

// A navigation button's onclick text (nav("../about/team.html")): the script
// string from its first double quote to the next double quote that has no
// backslash before it, each backslash escape (\" or \\) giving the character
// after the backslash; in that string every ".html" removed, letter case
// ignored, then the text after its last "/" that is not its last character,
// with its %XX escapes decoded as for a link. Empty when the string is not
// closed.
std::string ButtonTargetId(std::string_view onclick);

// ---- Links that lead to a page of the site or of its lists ----

// What a link clicked in the preview leads to: a page of the tree, or a page
// of a list that generation writes (a folder's further list pages or its own
// index, a tag's pages). Neither: the link leads nowhere in the site.
struct TPreviewTarget {
    const TSiteTree::Node* Page = nullptr;
    // A list's page: the folder's list (ListFolder), or the tag's whose file
    // stem, in UTF-8, is TagStem; ListPage counts from 1.
    const TSiteTree::Node* ListFolder = nullptr;
    std::string TagStem;
    int ListPage = 0;
    bool IsList() const { return ListFolder || !TagStem.empty(); }
};

// The target of href (as the browser gives it, in the site's bytes) on what
// stands at fromPath (a page's path, or the path a list's page takes as if
// it were one, see TPostFieldsMaker::PlacePath). A relative link to an .html
// file is followed from there, as the generated site follows it: to a page
// of a list, or to the page whose file it names. Any other link, or one that
// names no such file, leads to the first page whose id is its last step
// (LinkTargetId). tagsPath: the path of the folder of tag pages, written
// the same way ("tags", or "site/tags" at the web root).
TPreviewTarget PreviewLinkTarget(const TSiteTree& tree, TPostIndex& index,
                                 std::string_view fromPath, std::string_view href,
                                 std::string_view tagsPath, const TSiteEncoding& encoding);

class TPageRenderer;

// What the preview shows: its file's path below the output folder (UTF-8),
// for the page's own addresses, and the path its links go from (see
// PreviewLinkTarget).
struct TPreviewPlace {
    std::string OutputPath;
    std::string LinksFrom;
};

// The place of a page or folder of the tree: a folder's file path is its
// folder's, ending with "/", and its links go from where its own index page
// would stand.
TPreviewPlace NodePreviewPlace(const TPageRenderer& renderer, const TSiteTree& tree,
                               const TSiteTree::Node* node, std::string_view encoding,
                               bool webRoot);

// Renders the list's page a target names (IsList) with renderer and gives
// its place; false, with nothing rendered, when the site has no such page
// (a tag no page carries any longer).
bool RenderListTarget(TPageRenderer& renderer, const TSiteTree& tree,
                      const TPreviewTarget& target, std::string_view encoding, bool webRoot,
                      TPreviewPlace& place);
