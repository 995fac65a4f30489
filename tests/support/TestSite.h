#pragma once

#include <string>
#include <string_view>

#include "SiteDocument.h"
#include "SiteTree.h"

// A site read from inline text (the root folder's content is enough) with
// its tree built.
class TTestSite {
public:
    // folderXml: what stands inside the root folder <folder id='site' ...>;
    // rootAttributes: more attributes of the root folder (" homepage='a'").
    explicit TTestSite(std::string_view folderXml, std::string_view pageTemplate = "",
                       std::string_view templateAttributes = "",
                       std::string_view rootAttributes = "");

    // The first node in tree order whose id is id; the test fails without one.
    TSiteTree::Node* Node(std::string_view id) const;
    // The tree's shape: ids, with children in brackets: "site[a b[c]]".
    std::string Outline() const;

    TSiteDocument site;
    TSiteTree tree{site.Doc()};
};

// A rendered text without the markers of the blocks that stayed (they are
// HTML comments and do not show).
std::string WithoutBlockMarkers(std::string text);
