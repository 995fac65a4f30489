#pragma once

// Links between pages: the relative path from one page's folder to another's,
// and the HTML of a page's link menu, bullet list and button row. An entry
// whose href names no page is left out.

#include <string>
#include <string_view>

#include "SiteTree.h"

// The prefix ("", or a run of "../" and folder names each followed by "/")
// that leads from the folder of the page at fromPath to the folder of the
// page at toPath. Paths are ids joined by "/", from the root folder down.
std::string RelativePath(std::string_view fromPath, std::string_view toPath);

// Menu entries <a href="..." class="link">id</a>, each followed by "<br>"
// when menuStyle is "vertical" and by "&nbsp;" otherwise.
std::string BuildLinkMenu(const TSiteTree& tree, const TSiteTree::Node* page,
                          const TmekXMLNode2* list, std::string_view menuStyle);
// <ul> with one <li> per entry; empty when the list has no entries at all.
std::string BuildBulletList(const TSiteTree& tree, const TSiteTree::Node* page,
                            const TmekXMLNode2* list);
// Buttons that call the template's script function nav with the link.
std::string BuildButtonBar(const TSiteTree& tree, const TSiteTree::Node* page,
                           const TmekXMLNode2* list);
