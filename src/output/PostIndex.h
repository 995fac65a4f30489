#pragma once

// What the lists of a site's posts are made of, gathered from the document
// and kept while its names, attributes and shape stay as they are (see
// ShapeChanges), so that a folder of thousands of posts is sorted once, not
// for each page that shows a part of it:
//   - each folder's index page, the page named "index" in it, which stands
//     for the folder and shows its list;
//   - the pages each folder lists: in a folder listed by date
//     (folder/@list='date') the newest first, posts of the same time and
//     undated ones (last) in tree order; in any other folder in tree order;
//   - every tag of the site with the pages that carry it, newest first;
//   - the folders with a feed (folder/@feed='yes').
// A page's text plays no part in any of these, so typing keeps them.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "PostDates.h"
#include "SiteDocument.h"
#include "SiteTree.h"

// Whether the site uses dated posts: its config names a date format, a
// language or a page size, a folder is listed by date or has a feed, a page
// has a date, a summary or tags, or the page template shows a list of pages
// ("[pagelist]" or a pageitem block).
bool UsesPostFields(const TSiteDocument& site, const TSiteTree& tree);

// Whether a template text shows a list of pages: it holds the field
// [pagelist] or the start of a pageitem block.
bool ShowsPageList(std::string_view text);

// How many items a page of a list shows (config/@pagesize, see PageSizeOf).
int ListPageSize(const TSiteDocument& site);

// The date of a page (its date attribute); nullopt when it has none, or one
// that is no date.
std::optional<TPostDate> DateOf(const TSiteTree::Node* page);

// A page's title, or its id where it has none: HTML in the site's encoding.
std::string_view PostTitle(const TSiteTree::Node* page);

// Sorts pages newest first: those of the same time, and the undated ones
// after all others, keep their order.
void SortNewestFirst(std::vector<const TSiteTree::Node*>& pages);

class TPostIndex {
public:
    using Node = TSiteTree::Node;

    struct TTag {
        std::string Name;  // as the first page in tree order spells it, in the site's encoding
        std::string Stem;  // the file stem of its list, tags/STEM.html, in UTF-8
        std::vector<const Node*> Pages;  // newest first, undated ones last in tree order
    };

    TPostIndex(const TSiteDocument& site, const TSiteTree& tree) : FSite(site), FTree(tree) {}

    // UsesPostFields.
    bool Used();

    // A folder's page named "index" (the first), which stands for the
    // folder; null without one, and for anything but a folder.
    const Node* IndexPageOf(const Node* folder);
    // The pages a folder's list shows, in the order it shows them: all its
    // pages but those named "index". Empty for anything but a folder.
    const std::vector<const Node*>& ListOf(const Node* folder);
    // A page's neighbours: the pages of its parent (a folder, or a page
    // holding pages) in the order the previous comes before the next: in a
    // folder listed by date the older post before the newer (the reverse of
    // its list), else tree order. A page named "index" is none of them: it
    // has no neighbours, and Placed is false for it.
    struct TNeighbours {
        const Node* Previous = nullptr;
        const Node* Next = nullptr;
        bool Placed = false;
    };
    TNeighbours NeighboursOf(const Node* page);

    // Every tag of the site, in the order tree order first meets them; of
    // two that differ only in the case of ASCII letters, the first.
    const std::vector<TTag>& Tags();
    // The tag of that name (in the site's encoding, ASCII case ignored), or
    // null.
    const TTag* FindTag(std::string_view name);

    // The site's home page (see HomePage in NodeCommands.h), or null.
    const Node* Home();

    // The folders with a feed, in tree order.
    const std::vector<const Node*>& FeedFolders();
    // Whether folder's index.html is Quillmark's own rendering of the
    // folder: it has no index page, and it is listed by date or has a feed.
    bool WritesOwnIndex(const Node* folder);

private:
    struct TOrder {
        std::vector<const Node*> Listed;  // as ListOf gives them
        // A page's place in the previous-to-next order.
        std::unordered_map<const Node*, std::size_t> Place;
        std::vector<const Node*> Neighbours;  // previous to next
    };
    // Drops what was kept when the document changed since.
    void Current();
    const TOrder& OrderOf(const Node* parent);
    void GatherTags();

    const TSiteDocument& FSite;
    const TSiteTree& FTree;
    std::uint64_t FShape = 0;
    bool FKnown = false;  // the attributes' part of Used, the tags, the feeds
    bool FUsesAttributes = false;
    std::unordered_map<const Node*, TOrder> FOrders;
    std::unordered_map<const Node*, const Node*> FIndexPages;
    std::vector<TTag> FTags;
    std::unordered_map<std::string, std::size_t> FTagByName;  // ASCII lower case
    std::vector<const Node*> FFeeds;
    const Node* FHome = nullptr;
};
