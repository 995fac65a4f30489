#pragma once

// The template fields of dated posts, of a page's place among its
// neighbours, and of the lists of posts:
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
//               or to the index.html of its own rendering where it has one,
//               or shows its name), separated by " &#8250; ", then the
//               page's title; empty on the home page itself.
//   [tags]      the page's tags, each a link to its tag's list page
//               (tags/STEM.html at the web root), separated by ", ".
//   [feedlink]  <link rel="alternate" type="application/atom+xml"
//               href="..."> for the feed of the folder the page stands in,
//               and on the home page for every feed of the site.
//   [pagelist]  on a folder's index page, or its own rendering, the pages
//               the folder lists (see TPostIndex), one page of the list at a
//               time (config/@pagesize, 10 without it); on a tag's list
//               page, the pages with that tag. Each item is the template's
//               pageitem block filled with [item.title], [item.link],
//               [item.date], [item.date.iso] and [item.summary] (a page's
//               summary attribute, else the start of its first paragraph);
//               without such a block, <ul class="pagelist"> with an <li> for
//               each.
//   [newer], [older]  links to the list's page before and after this one.
// Each is empty (its block removed) where the page has none.
//
// These words may stand in brackets in a template made before they were
// fields (an array index in a script, "[next]" as a label): a site fills
// them only when it uses the vocabulary of dated posts (UsesPostFields), so
// that a site made before keeps generating byte for byte.

#include <string>
#include <string_view>

#include "Encoding.h"
#include "PostIndex.h"
#include "SiteDocument.h"
#include "SiteTree.h"

struct TPostFields {
    // HTML in the site's encoding.
    std::string Date, DateIso, Lang, Previous, Next, Breadcrumb, Tags, FeedLink, PageList, Newer,
        Older;
};

// What a render is of, for the fields: a page (a folder's index page shows
// page ListPage of the folder's list), a folder's own rendering, or a tag's
// list page. Exactly one of the three is set.
struct TPostPlace {
    const TSiteTree::Node* Page = nullptr;
    const TSiteTree::Node* Folder = nullptr;
    const TPostIndex::TTag* Tag = nullptr;
    int ListPage = 1;
};

// Where the files of the lists go, below the output folder's root for a
// tag's pages and in its folder for a folder's: "index.html" for a folder's
// first page, "index-2.html" for its second; "tags/STEM.html" for a tag's
// first, "tags/STEM.2.html" for its second (a stem never holds a ".", so no
// tag's first page has the name of another's later one).
inline constexpr std::string_view kTagsFolder = "tags";
std::string TagPageFile(std::string_view stem, int page);

// The page's text as HTML in the site's encoding: a Markdown page's text
// made HTML, any other's as written.
std::string PageTextHtml(const TSiteTree::Node* page, const TSiteEncoding& encoding);

// What a list and a feed show of a post that has no summary of its own:
// the start of its text's first paragraph, as HTML text in the site's
// encoding. With its own, that text as HTML.
std::string PostSummary(const TSiteTree::Node* page, const TSiteEncoding& encoding);

class TPostFieldsMaker {
public:
    TPostFieldsMaker(const TSiteDocument& site, const TSiteTree& tree, TPostIndex& index)
        : FSite(site), FTree(tree), FIndex(index) {}

    bool Used() { return FIndex.Used(); }
    // The fields of a render. itemTemplate: the inside of the template's
    // pageitem block, or null for the default markup of the list. A list
    // that grows past maxLength (a huge item block, many items to a page)
    // stops with ETemplateTooLong for [pagelist].
    TPostFields Of(const TPostPlace& place, const TSiteEncoding& encoding,
                   const std::string* itemTemplate,
                   std::size_t maxLength = static_cast<std::size_t>(-1));

    // The path the place's links go from, written like a page's (ids from
    // the root folder down, joined by "/", in the site's encoding): a page's
    // own; "FOLDER/index" for a folder's own rendering; "tags/STEM" beside
    // the root folder for a tag (in it at the web root).
    std::string PlacePath(const TPostPlace& place) const;
    // The path of the folder of tag pages, written the same way.
    std::string TagsFolderPath() const;

private:
    std::string Breadcrumb(const TPostPlace& place, std::string_view from,
                           const TSiteEncoding& encoding);
    std::string TagLinks(const TSiteTree::Node* page, std::string_view from,
                         const TSiteEncoding& encoding);
    std::string FeedLinks(const TPostPlace& place, std::string_view from,
                          const TSiteEncoding& encoding);
    // [pagelist], [newer] and [older] of a list's page.
    void ListFields(const TPostPlace& place, std::string_view from, const TSiteEncoding& encoding,
                    const std::string* itemTemplate, std::size_t maxLength,
                    TPostFields& fields);
    std::string TagPath(const TPostIndex::TTag& tag) const;

    const TSiteDocument& FSite;
    const TSiteTree& FTree;
    TPostIndex& FIndex;
};
