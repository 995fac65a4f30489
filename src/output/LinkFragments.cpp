/*
 * Builds relative links between pages of the site tree, and the menus, bullet lists and button
 * rows made of them. A link starts as the way from one page's folders to the other's, then gets
 * the target's name and extension, and is URL-encoded as a whole. The three builders walk a list's
 * entries through ForEachEntryFrom, which drops those that name no page, and wrap each link in
 * their own HTML. They encode the link again for the attribute it lands in, after the URL encoding
 * and never before it.
 */
#include "LinkFragments.h"

#include <vector>

#include "HtmlEscape.h"
#include "SiteFormat.h"
#include "mekStrings.h"

namespace {

// The folder list of a page path: its pieces, trimmed, without the last one.
void FolderList(std::string_view path, std::vector<std::string_view>& pieces) {
    // "a/b/team" leaves "a" and "b"; a path without "/" leaves nothing. The pieces are views, so
    // the text behind path must outlive them.
    SplitViews(path, "/", pieces);
    if (!pieces.empty()) pieces.pop_back();
}

// Appends the relative path from the folders in from to the folder of the
// page at toPath.
void AppendRelativePath(const std::vector<std::string_view>& from, std::string_view toPath,
                        std::vector<std::string_view>& to, std::string& out) {
    // to is a buffer lent by the caller, so that a loop over many targets can use one vector
    // again.
    FolderList(toPath, to);
    std::size_t common = 0;
    while (common < from.size() && common < to.size() && from[common] == to[common]) ++common;
    // One step up for each folder the two do not share: from "a", "b" to the page "a/c/team", "a"
    // is common, and the result is "../c/".
    for (std::size_t i = common; i < from.size(); ++i) out += "../";
    for (std::size_t i = common; i < to.size(); ++i) {
        out += to[i];
        out += '/';
    }
}

// Appends the link from the page at pagePath (in the folders pageFolders)
// to the page at targetPath, whose id is id ("../about/team.html"), not yet
// URL-encoded.
void AppendPageLink(std::string_view pagePath, bool pageHasFolders,
                    const std::vector<std::string_view>& pageFolders, std::string_view targetPath,
                    std::string_view id, std::vector<std::string_view>& targetFolders,
                    std::string& link, std::string_view extension = ".html") {
    // A page linking to itself, or a path without "/" on either side, gets the bare file name with
    // no folders before it.
    if (pagePath != targetPath && pageHasFolders &&
        targetPath.find('/') != std::string_view::npos) {
        AppendRelativePath(pageFolders, targetPath, targetFolders, link);
    }
    link += id;
    link += extension;
}

// Calls add(label, link) for every entry of list whose href names a page,
// with what the entry shows and the link from page to that page
// ("../about/team.html"), URL-encoded.
template <class Add>
void ForEachEntryFrom(const TSiteTree& tree, std::string_view pagePath, const TmekXMLNode2* list,
                      TLinkLabel label, const TSiteEncoding& encoding, Add add) {
    // Declared outside the loop so that the entries share their storage. The link handed to add
    // may be a view of these, so add has to use or copy it before the next entry overwrites it.
    std::string targetScratch, link, encodedLink;
    const bool pageHasFolders = pagePath.find('/') != std::string_view::npos;
    std::vector<std::string_view> pageFolders, targetFolders;
    // The page's own folders are the same for all entries, so they are split once.
    FolderList(pagePath, pageFolders);
    for (const TmekXMLNode2* entry : list->Children()) {
        const std::string_view id = entry->GetAttribute(site::kHrefAttr);
        std::string_view targetPath;
        const TSiteTree::Node* target = tree.FindPageNode(id, targetScratch, targetPath);
        // An href without a page in the tree is left out without a message.
        if (!target) continue;
        // AppendPageLink only appends, so the link of the entry before must go first.
        link.clear();
        AppendPageLink(pagePath, pageHasFolders, pageFolders, targetPath, id, targetFolders, link);
        const std::string_view title =
            label == TLinkLabel::Title ? target->GetAttribute(site::kTitleAttr).View() : id;
        // A page with an empty title is shown by its id, so that its link never has an empty label
        // because of the title.
        add(title.empty() ? id : title, UrlPathEncoded(link, encodedLink, &encoding));
    }
}

template <class Add>
void ForEachEntry(const TSiteTree& tree, const TSiteTree::Node* page, const TmekXMLNode2* list,
                  TLinkLabel label, const TSiteEncoding& encoding, Add add) {
    // Must live until the walk is over, since the path may be a view of it.
    std::string pageScratch;
    ForEachEntryFrom(tree, tree.NodePathView(page, pageScratch), list, label, encoding, add);
}

}  // namespace

// The way from one page's folder to the other's, ending in "/" when it is not empty and not
// URL-encoded. Empty for the same page, for pages in the same folder, and when either path has no
// "/".
std::string RelativePath(std::string_view fromPath, std::string_view toPath) {
    std::string result;
    if (fromPath == toPath || fromPath.find('/') == std::string_view::npos ||
        toPath.find('/') == std::string_view::npos) {
        return result;
    }
    std::vector<std::string_view> from, to;
    FolderList(fromPath, from);
    AppendRelativePath(from, toPath, to, result);
    return result;
}

namespace {

// The link from fromPath to the file name + extension in toPath's folder,
// URL-encoded.
std::string LinkBetween(std::string_view fromPath, std::string_view toPath, std::string_view name,
                        const TSiteEncoding& encoding, std::string_view extension) {
    std::string link, encoded;
    std::vector<std::string_view> fromFolders, toFolders;
    FolderList(fromPath, fromFolders);
    AppendPageLink(fromPath, fromPath.find('/') != std::string_view::npos, fromFolders, toPath,
                   name, toFolders, link, extension);
    // Copied into a string of its own, because the view points into link or encoded, which both
    // end with this function.
    return std::string(UrlPathEncoded(link, encoded, &encoding));
}

}  // namespace

std::string PageLink(const TSiteTree& tree, const TSiteTree::Node* page,
                     const TSiteTree::Node* target, const TSiteEncoding& encoding) {
    // Two buffers, as both paths are in use at once and the second call would otherwise overwrite
    // the first path.
    std::string pageScratch, targetScratch;
    return LinkBetween(tree.NodePathView(page, pageScratch),
                       tree.NodePathView(target, targetScratch), TSiteTree::Text(target), encoding,
                       ".html");
}

std::string PathLink(std::string_view fromPath, std::string_view toPath,
                     const TSiteEncoding& encoding, std::string_view extension) {
    // The target's name is what follows the last "/": "docs/team" with the extension ".html" ends
    // in "team.html". Without a "/" the whole path is the name.
    const std::size_t slash = toPath.rfind('/');
    return LinkBetween(fromPath, toPath,
                       slash == std::string_view::npos ? toPath : toPath.substr(slash + 1),
                       encoding, extension);
}

std::string BuildLinkMenu(const TSiteTree& tree, const TSiteTree::Node* page,
                          const TmekXMLNode2* list, std::string_view menuStyle, TLinkLabel label,
                          const TSiteEncoding& encoding) {
    std::string pageScratch;
    return BuildLinkMenuFrom(tree, tree.NodePathView(page, pageScratch), list, menuStyle, label,
                             encoding);
}

std::string BuildLinkMenuFrom(const TSiteTree& tree, std::string_view fromPath,
                              const TmekXMLNode2* list, std::string_view menuStyle,
                              TLinkLabel label, const TSiteEncoding& encoding) {
    // Any style but site::kVertical puts the links side by side. The separator follows each link,
    // the last one included.
    const std::string_view separator = menuStyle == site::kVertical ? "<br>" : "&nbsp;";
    std::string menu, attribute;
    ForEachEntryFrom(tree, fromPath, list, label, encoding, [&](std::string_view id, std::string_view link) {
        menu += "<a href=\"";
        // The second encoding is for the attribute: a "&" in a file name becomes "&amp;", while
        // the program's own references pass through both encodings whole.
        menu += AttributeEncoded(link, '"', attribute, &encoding);
        menu += "\" class=\"link\">";
        menu += id;
        menu += "</a>";
        menu += separator;
    });
    return menu;
}

std::string BuildBulletList(const TSiteTree& tree, const TSiteTree::Node* page,
                            const TmekXMLNode2* list, TLinkLabel label,
                            const TSiteEncoding& encoding) {
    // A list without entries gives no text at all, not even the list's tags.
    if (list->Children().Empty()) return {};
    std::string bullets = "<ul>\r\n", attribute;
    ForEachEntry(tree, page, list, label, encoding, [&](std::string_view id, std::string_view link) {
        bullets += "<li><a href='";
        // The quote passed has to be the one written around the attribute, here the single quote.
        bullets += AttributeEncoded(link, '\'', attribute, &encoding);
        bullets += "'>";
        bullets += id;
        bullets += "</a></li>\r\n";
    });
    bullets += "</ul>\r\n";
    return bullets;
}

std::string BuildButtonBar(const TSiteTree& tree, const TSiteTree::Node* page,
                           const TmekXMLNode2* list, TLinkLabel label,
                           const TSiteEncoding& encoding) {
    // script and attribute are separate because the attribute encoding reads a view that may lie
    // in script while it writes its own result.
    std::string buttons, script, attribute;
    ForEachEntry(tree, page, list, label, encoding, [&](std::string_view id, std::string_view link) {
        buttons += "<input type='button' onclick='nav(\"";
        // The link sits in a script string inside an attribute. A browser decodes the attribute
        // first and runs the script after that, so the script escape goes on first and the
        // attribute encoding around it. The double quotes of nav can stay, as the attribute is in
        // single quotes.
        buttons += AttributeEncoded(ScriptEscaped(link, script), '\'', attribute, &encoding);
        buttons += "\")' value='";
        // An id is text; a title is HTML already.
        buttons += label == TLinkLabel::Title ? QuoteEncoded(id, '\'', attribute)
                                              : AttributeEncoded(id, '\'', attribute, &encoding);
        buttons += "'>&nbsp;";
    });
    return buttons;
}
