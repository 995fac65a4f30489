#pragma once

// The template fields of dated posts and of a page's place among its
// neighbours:
//   [date]      the page's date in the site's format (config/@dateformat,
//               month names of config/@lang); [date.iso] the same as ISO
//               8601 text, for <time datetime="...">
//   [lang]      config/@lang, for <html lang="...">
//   [previous]  the neighbouring page before it, [next] the one after, as
//               links with their titles: in a folder listed by date
//               (folder/@list='date'), the older and the newer post; else
//               the page before and after in the tree. A folder's page named
//               "index" is its list and no post: it is skipped.
//   [breadcrumb] <nav class="breadcrumb"> with the links from the home page
//               down to the page's folder (a folder links to its index page,
//               or shows its name without one), separated by " &#8250; ",
//               then the page's title.
// Each is empty (its block removed) where the page has none.
//
// These words may stand in brackets in a template made before they were
// fields (an array index in a script, "[next]" as a label): a site fills
// them only when it uses the vocabulary of dated posts (UsesPostFields), so
// that a site made before keeps generating byte for byte.

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "Encoding.h"
#include "SiteDocument.h"
#include "SiteTree.h"

// Whether the site uses dated posts: its config names a date format, a
// language or a page size, a folder is listed by date or has a feed, or a
// page has a date, a summary or tags.
bool UsesPostFields(const TSiteDocument& site, const TSiteTree& tree);

struct TPostFields {
    std::string Date, DateIso, Lang, Previous, Next, Breadcrumb;  // HTML in the site's encoding
};

// Makes the fields of pages. The order of each folder's posts is kept while
// the document's names, attributes and shape stay as they are, so a folder
// of thousands of posts is sorted once, not for each of them.
class TPostFieldsMaker {
public:
    TPostFieldsMaker(const TSiteDocument& site, const TSiteTree& tree) : FSite(site), FTree(tree) {}
    // UsesPostFields, kept while the document's names, attributes and shape
    // stay as they are.
    bool Used();
    TPostFields Of(const TSiteTree::Node* page, const TSiteEncoding& encoding);

private:
    struct TOrder {
        std::vector<const TSiteTree::Node*> Pages;  // previous before next
        std::unordered_map<const TSiteTree::Node*, std::size_t> Place;
    };
    const TOrder& OrderOf(const TSiteTree::Node* parent);
    // A folder's page named "index", which stands for the folder; null
    // without one.
    const TSiteTree::Node* IndexPageOf(const TSiteTree::Node* folder);
    std::string Breadcrumb(const TSiteTree::Node* page, const TSiteEncoding& encoding);
    // Drops what was kept when the document changed since.
    void Current();

    const TSiteDocument& FSite;
    const TSiteTree& FTree;
    std::uint64_t FShape = 0;
    std::unordered_map<const TSiteTree::Node*, TOrder> FOrders;
    std::unordered_map<const TSiteTree::Node*, const TSiteTree::Node*> FIndexPages;
    bool FUsedKnown = false;
    bool FUsed = false;
};
