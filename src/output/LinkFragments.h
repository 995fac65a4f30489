#pragma once

// Links between pages: the relative path from one page's folder to another's,
// and the HTML of a page's link menu, bullet list and button row. An entry
// whose href names no page is left out. In the HTML a link is URL-encoded and
// then encoded for its attribute (HtmlEscape.h), so any id leads to its page;
// an id shown as the text of a link stays as it is, HTML like a page's text.

#include <string>
#include <string_view>

#include "Encoding.h"
#include "SiteTree.h"

// The prefix ("", or a run of "../" and folder names each followed by "/")
// that leads from the folder of the page at fromPath to the folder of the
// page at toPath. Paths are ids joined by "/", from the root folder down.
// The folder names stand as they are, not URL-encoded.
std::string RelativePath(std::string_view fromPath, std::string_view toPath);

// What an entry shows: the target page's id, or with Title its title (its
// id where the title is empty).
enum class TLinkLabel { Id, Title };

// The encoding of a site file whose declaration names none.
inline const TSiteEncoding kDefaultSiteEncoding{"ISO-8859-1"};

// The builders take the site's encoding: a page named with a character
// the encoding lacks is stored with the program's own reference for it
// ("&#10003;") and its file is named with the character, so a link keeps
// that reference whole for the browser to read the character from.

// The link from page to target ("../news/post.html"), URL-encoded, not yet
// encoded for an attribute.
std::string PageLink(const TSiteTree& tree, const TSiteTree::Node* page,
                     const TSiteTree::Node* target, const TSiteEncoding& encoding);
// The same between paths as a page's path is written (ids from the root
// folder down, joined by "/"), for files that stand where a page of that
// path would: the link from fromPath to the file named by toPath's last
// step with extension after it, in the folder of toPath.
std::string PathLink(std::string_view fromPath, std::string_view toPath,
                     const TSiteEncoding& encoding, std::string_view extension = ".html");

// Menu entries <a href="..." class="link">label</a>, each followed by "<br>"
// when menuStyle is "vertical" and by "&nbsp;" otherwise.
std::string BuildLinkMenu(const TSiteTree& tree, const TSiteTree::Node* page,
                          const TmekXMLNode2* list, std::string_view menuStyle,
                          TLinkLabel label = TLinkLabel::Id,
                          const TSiteEncoding& encoding = kDefaultSiteEncoding);
// The same menu for what stands at fromPath as a page of that path would
// (a page Quillmark makes itself, see TPostFieldsMaker::PlacePath).
std::string BuildLinkMenuFrom(const TSiteTree& tree, std::string_view fromPath,
                              const TmekXMLNode2* list, std::string_view menuStyle,
                              TLinkLabel label = TLinkLabel::Id,
                              const TSiteEncoding& encoding = kDefaultSiteEncoding);
// <ul> with one <li><a href='...'>label</a></li> per entry; empty when the
// list has no entries at all.
std::string BuildBulletList(const TSiteTree& tree, const TSiteTree::Node* page,
                            const TmekXMLNode2* list, TLinkLabel label = TLinkLabel::Id,
                            const TSiteEncoding& encoding = kDefaultSiteEncoding);
// Buttons <input type='button' onclick='nav("...")' value='label'>&nbsp;
// that call the template's script function nav with the link, escaped for
// the script string before it is encoded for the attribute.
std::string BuildButtonBar(const TSiteTree& tree, const TSiteTree::Node* page,
                           const TmekXMLNode2* list, TLinkLabel label = TLinkLabel::Id,
                           const TSiteEncoding& encoding = kDefaultSiteEncoding);
