/*
 * Works out which posts the site's lists, tags and feeds hold and in what order, and keeps the
 * answers until the document's shape counter moves. Current compares that counter, drops the
 * caches when it differs and gathers the feeds, the tags and the home page in one go; a folder's
 * page order and index page are worked out when first asked for. Queries hand out references into
 * the caches, so a result is to be used before the document changes and the index is asked again.
 */
#include "PostIndex.h"

#include <algorithm>

#include "CharacterReferences.h"
#include "NodeCommands.h"
#include "PostLists.h"
#include "SiteFormat.h"
#include "mekStrings.h"

namespace {

bool HasAny(const TmekXMLNode2* element, std::initializer_list<std::string_view> attributes) {
    return element && std::any_of(attributes.begin(), attributes.end(), [&](std::string_view name) {
               return !element->GetAttribute(name).empty();
           });
}

// Looks at whether an attribute has a value, not at what it says: a date that does not parse
// counts as use, and so does a feed attribute with another value than the one that turns a feed
// on.
bool UsesPostAttributes(const TSiteDocument& site, const TSiteTree& tree) {
    if (HasAny(site.Doc().FindChild(site::kConfig),
               {site::kDateFormatAttr, site::kLangAttr, site::kPageSizeAttr})) {
        return true;
    }
    bool uses = false;
    tree.ForEach([&](const TSiteTree::Node* node) {
        // The walk goes on after a hit, so without this return a later node lacking the attributes
        // would set the answer back to false.
        if (uses) return;
        uses = TSiteTree::IsFolder(node)
                   ? HasAny(node, {site::kListAttr, site::kFeedAttr})
                   : HasAny(node, {site::kDateAttr, site::kSummaryAttr, site::kTagsAttr});
    });
    return uses;
}

bool ListedByDate(const TSiteTree::Node* folder) {
    return TSiteTree::IsFolder(folder) && folder->GetAttribute(site::kListAttr) == site::kListByDate;
}

// ListOf returns a reference, so its empty answer needs a vector that outlives the call.
const std::vector<const TSiteTree::Node*> kNoPages;

}  // namespace

bool ShowsPageList(std::string_view text) {
    return text.find("[pagelist]") != std::string_view::npos ||
           text.find("<!--psbob:pageitem-->") != std::string_view::npos;
}

bool UsesPostFields(const TSiteDocument& site, const TSiteTree& tree) {
    return ShowsPageList(site.PageTemplate()) || UsesPostAttributes(site, tree);
}

int ListPageSize(const TSiteDocument& site) {
    const TmekXMLNode2* config = site.Doc().FindChild(site::kConfig);
    return PageSizeOf(config ? config->GetAttribute(site::kPageSizeAttr).View()
                             : std::string_view());
}

std::optional<TPostDate> DateOf(const TSiteTree::Node* page) {
    return ParsePostDate(page->GetAttribute(site::kDateAttr).View());
}

std::string_view PostTitle(const TSiteTree::Node* page) {
    const std::string_view title = page->GetAttribute(site::kTitleAttr);
    return title.empty() ? TSiteTree::Text(page).View() : title;
}

void SortNewestFirst(std::vector<const TSiteTree::Node*>& pages) {
    std::vector<std::pair<std::optional<TPostDate>, const TSiteTree::Node*>> dated;
    dated.reserve(pages.size());
    for (const TSiteTree::Node* page : pages) dated.emplace_back(DateOf(page), page);
    // An empty optional compares less than any date, so the descending order puts undated pages
    // last without a case of their own. Undated A, then B and C of the same time, then a later D
    // come out as D, B, C, A. The dates are parsed once beforehand, not at each comparison.
    std::stable_sort(dated.begin(), dated.end(),
                     [](const auto& a, const auto& b) { return a.first > b.first; });
    for (std::size_t i = 0; i < pages.size(); ++i) pages[i] = dated[i].second;
}

void TPostIndex::Current() {
    const std::uint64_t shape = FSite.Doc().ShapeChanges();
    // FShape starts at 0, which the document's counter may hold as well, so FKnown tells a first
    // call from an unchanged document.
    if (shape == FShape && FKnown) return;
    FOrders.clear();
    FIndexPages.clear();
    FTags.clear();
    FTagByName.clear();
    FFeeds.clear();
    FShape = shape;
    FKnown = true;
    FUsesAttributes = UsesPostAttributes(FSite, FTree);
    // Looked up once: every page's breadcrumb and feed links ask for it.
    FHome = HomePage(FTree);
    FTree.ForEach([&](const Node* node) {
        if (TSiteTree::IsFolder(node) && node->GetAttribute(site::kFeedAttr) == site::kYes) {
            FFeeds.push_back(node);
        }
    });
    GatherTags();
}

bool TPostIndex::Used() {
    Current();
    // The template is no part of the document's shape: it is looked at
    // every time.
    return FUsesAttributes || ShowsPageList(FSite.PageTemplate());
}

const TSiteTree::Node* TPostIndex::IndexPageOf(const Node* folder) {
    Current();
    if (!TSiteTree::IsFolder(folder)) return nullptr;
    const auto known = FIndexPages.find(folder);
    if (known != FIndexPages.end()) return known->second;
    const Node* index = nullptr;
    for (const TmekXMLNode2* child : folder->Children()) {
        if (TSiteTree::IsPage(child) && TSiteTree::Text(child) == "index") {
            index = child;
            break;
        }
    }
    // A null is kept too, so a folder without an index page is not searched again.
    FIndexPages.emplace(folder, index);
    return index;
}

const TPostIndex::TOrder& TPostIndex::OrderOf(const Node* parent) {
    Current();
    const auto known = FOrders.find(parent);
    if (known != FOrders.end()) return known->second;
    TOrder order;
    for (const TmekXMLNode2* child : parent->Children()) {
        if (TSiteTree::IsPage(child) && TSiteTree::Text(child) != "index") {
            order.Listed.push_back(child);
        }
    }
    order.Neighbours = order.Listed;
    if (ListedByDate(parent)) {
        SortNewestFirst(order.Listed);
        // A list that runs C, B, A from newest to oldest gives the neighbours A, B, C: for B the
        // previous is the older A and the next the newer C.
        order.Neighbours.assign(order.Listed.rbegin(), order.Listed.rend());
    }
    for (std::size_t i = 0; i < order.Neighbours.size(); ++i) {
        order.Place.emplace(order.Neighbours[i], i);
    }
    // Later insertions into an unordered_map leave references to its elements intact, so the
    // orders of several folders may be held at once, until Current clears them.
    return FOrders.emplace(parent, std::move(order)).first->second;
}

const std::vector<const TSiteTree::Node*>& TPostIndex::ListOf(const Node* folder) {
    if (!TSiteTree::IsFolder(folder)) return kNoPages;
    return OrderOf(folder).Listed;
}

TPostIndex::TNeighbours TPostIndex::NeighboursOf(const Node* page) {
    TNeighbours neighbours;
    const Node* parent = FTree.ParentNode(page);
    if (!parent) return neighbours;
    const TOrder& order = OrderOf(parent);
    const auto at = order.Place.find(page);
    if (at == order.Place.end()) return neighbours;
    neighbours.Placed = true;
    const std::size_t place = at->second;
    if (place > 0) neighbours.Previous = order.Neighbours[place - 1];
    if (place + 1 < order.Neighbours.size()) neighbours.Next = order.Neighbours[place + 1];
    return neighbours;
}

// Stems are given out only after the walk, because a tag's stem depends on the names of the
// others. The vector names runs parallel to FTags, so stem i belongs to tag i.
void TPostIndex::GatherTags() {
    const TSiteEncoding encoding(FSite.Doc().Declaration().GetAttribute("encoding"));
    std::vector<std::string> names;  // in UTF-8, for the stems
    FTree.ForEach([&](const Node* node) {
        if (!TSiteTree::IsPage(node)) return;
        const std::string_view tags = node->GetAttribute(site::kTagsAttr);
        if (tags.empty()) return;
        for (std::string& name : ParseTags(tags)) {
            // FTags.size() is the place a new tag is about to take; for a known one try_emplace
            // leaves the old place alone. ParseTags gives no name twice, whatever its case, so a
            // page enters a tag's list once.
            auto [at, added] = FTagByName.try_emplace(AsciiLowered(name), FTags.size());
            if (added) {
                names.push_back(SiteTextToUtf8(name, encoding));
                FTags.push_back({std::move(name), {}, {}});
            }
            FTags[at->second].Pages.push_back(node);
        }
    });
    const std::vector<std::string> stems = TagFileStems(names);
    for (std::size_t i = 0; i < FTags.size(); ++i) {
        FTags[i].Stem = stems[i];
        SortNewestFirst(FTags[i].Pages);
    }
}

const std::vector<TPostIndex::TTag>& TPostIndex::Tags() {
    Current();
    return FTags;
}

const TPostIndex::TTag* TPostIndex::FindTag(std::string_view name) {
    Current();
    const auto at = FTagByName.find(AsciiLowered(name));
    return at == FTagByName.end() ? nullptr : &FTags[at->second];
}

const TSiteTree::Node* TPostIndex::Home() {
    Current();
    return FHome;
}

const std::vector<const TSiteTree::Node*>& TPostIndex::FeedFolders() {
    Current();
    return FFeeds;
}

bool TPostIndex::WritesOwnIndex(const Node* folder) {
    return TSiteTree::IsFolder(folder) && !IndexPageOf(folder) &&
           (ListedByDate(folder) || folder->GetAttribute(site::kFeedAttr) == site::kYes);
}
