#include "PostFields.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "HtmlEscape.h"
#include "LinkFragments.h"
#include "PostDates.h"
#include "SiteFormat.h"

namespace {

bool HasAny(const TmekXMLNode2* element, std::initializer_list<std::string_view> attributes) {
    return element && std::any_of(attributes.begin(), attributes.end(), [&](std::string_view name) {
               return !element->GetAttribute(name).empty();
           });
}

const TmekXMLNode2* Config(const TSiteDocument& site) {
    return site.Doc().FindChild(site::kConfig);
}

std::optional<TPostDate> DateOf(const TSiteTree::Node* page) {
    return ParsePostDate(page->GetAttribute(site::kDateAttr).View());
}

std::string_view TitleOf(const TSiteTree::Node* page) {
    const std::string_view title = page->GetAttribute(site::kTitleAttr);
    return title.empty() ? TSiteTree::Text(page).View() : title;
}

// <a href="LINK" rel="REL">TITLE</a> from page to target (no rel when
// rel is empty).
std::string LinkTo(const TSiteTree& tree, const TSiteTree::Node* page,
                   const TSiteTree::Node* target, std::string_view rel,
                   const TSiteEncoding& encoding) {
    std::string scratch;
    const std::string link = PageLink(tree, page, target, encoding);
    std::string html = "<a href=\"";
    html += AttributeEncoded(link, '"', scratch, &encoding);
    html += '"';
    if (!rel.empty()) {
        html += " rel=\"";
        html += rel;
        html += '"';
    }
    html += '>';
    html += TitleOf(target);
    html += "</a>";
    return html;
}

}  // namespace

bool UsesPostFields(const TSiteDocument& site, const TSiteTree& tree) {
    if (HasAny(Config(site), {site::kDateFormatAttr, site::kLangAttr, site::kPageSizeAttr})) {
        return true;
    }
    bool uses = false;
    tree.ForEach([&](const TSiteTree::Node* node) {
        if (uses) return;
        uses = TSiteTree::IsFolder(node)
                   ? HasAny(node, {site::kListAttr, site::kFeedAttr})
                   : HasAny(node, {site::kDateAttr, site::kSummaryAttr, site::kTagsAttr});
    });
    return uses;
}

void TPostFieldsMaker::Current() {
    const std::uint64_t shape = FSite.Doc().ShapeChanges();
    if (shape != FShape) {
        FOrders.clear();
        FIndexPages.clear();
        FUsedKnown = false;
        FShape = shape;
    }
}

bool TPostFieldsMaker::Used() {
    Current();
    if (!FUsedKnown) {
        FUsed = UsesPostFields(FSite, FTree);
        FUsedKnown = true;
    }
    return FUsed;
}

const TSiteTree::Node* TPostFieldsMaker::IndexPageOf(const TSiteTree::Node* folder) {
    Current();
    const auto known = FIndexPages.find(folder);
    if (known != FIndexPages.end()) return known->second;
    const TSiteTree::Node* index = nullptr;
    for (const TmekXMLNode2* child : folder->Children()) {
        if (TSiteTree::IsPage(child) && TSiteTree::Text(child) == "index") {
            index = child;
            break;
        }
    }
    FIndexPages.emplace(folder, index);
    return index;
}

// <nav class="breadcrumb">: the home page, the folders (and pages holding
// pages) from the root folder down to the page's own, each a link to the
// page that stands for it where there is one, then the page's title. A
// folder's index page stands for the folder, so it ends the way there.
std::string TPostFieldsMaker::Breadcrumb(const TSiteTree::Node* page,
                                         const TSiteEncoding& encoding) {
    const TSiteTree& tree = FTree;
    constexpr std::string_view kSeparator = " &#8250; ";
    std::vector<const TSiteTree::Node*> above;
    for (const TSiteTree::Node* node = tree.ParentNode(page); node && node != tree.Root();
         node = tree.ParentNode(node)) {
        above.push_back(node);
    }
    std::reverse(above.begin(), above.end());
    const TSiteTree::Node* parent = tree.ParentNode(page);
    if (parent && TSiteTree::IsFolder(parent) && IndexPageOf(parent) == page && !above.empty()) {
        above.pop_back();
    }
    const std::string_view homeId = tree.Root()->GetAttribute(site::kHomePageAttr);
    const TSiteTree::Node* home = homeId.empty() ? nullptr : tree.FindPageNode(homeId);
    if (home == page) above.clear();  // the way starts and ends there
    std::string html = "<nav class=\"breadcrumb\">";
    if (home && home != page) html.append(LinkTo(tree, page, home, "", encoding)).append(kSeparator);
    for (const TSiteTree::Node* node : above) {
        const TSiteTree::Node* standsFor = TSiteTree::IsFolder(node) ? IndexPageOf(node) : node;
        if (standsFor && standsFor != home) {
            html += LinkTo(tree, page, standsFor, "", encoding);
        } else if (standsFor) {
            continue;  // the home page, shown first already
        } else {
            html += TSiteTree::Text(node).View();
        }
        html += kSeparator;
    }
    html += TitleOf(page);
    html += "</nav>";
    return html;
}

const TPostFieldsMaker::TOrder& TPostFieldsMaker::OrderOf(const TSiteTree::Node* parent) {
    Current();
    const auto known = FOrders.find(parent);
    if (known != FOrders.end()) return known->second;
    // The pages of the parent, without a folder's index page; by date,
    // oldest first, in a folder listed by date (undated posts before the
    // dated ones, in tree order), else in tree order.
    std::vector<std::pair<std::optional<TPostDate>, const TSiteTree::Node*>> pages;
    for (const TmekXMLNode2* child : parent->Children()) {
        if (TSiteTree::IsPage(child) && TSiteTree::Text(child) != "index") {
            pages.emplace_back(std::nullopt, child);
        }
    }
    if (TSiteTree::IsFolder(parent) && parent->GetAttribute(site::kListAttr) == "date") {
        for (auto& [date, page] : pages) date = DateOf(page);
        std::stable_sort(pages.begin(), pages.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
    }
    TOrder& order = FOrders[parent];
    order.Pages.reserve(pages.size());
    for (const auto& [date, page] : pages) {
        order.Place.emplace(page, order.Pages.size());
        order.Pages.push_back(page);
    }
    return order;
}

TPostFields TPostFieldsMaker::Of(const TSiteTree::Node* page, const TSiteEncoding& encoding) {
    TPostFields fields;
    const TmekXMLNode2* config = Config(FSite);
    const std::string lang =
        config ? encoding.ToUtf8(config->GetAttribute(site::kLangAttr).View()) : std::string();
    std::string scratch;
    if (const std::optional<TPostDate> date = DateOf(page)) {
        const std::string format =
            config ? encoding.ToUtf8(config->GetAttribute(site::kDateFormatAttr).View())
                   : std::string();
        fields.Date = AttributeEncoded(encoding.FromUtf8(FormatPostDate(*date, format, lang)), '"',
                                       scratch, &encoding);
        fields.DateIso = IsoDateText(*date);
    }
    fields.Lang = AttributeEncoded(encoding.FromUtf8(lang), '"', scratch, &encoding);

    fields.Breadcrumb = Breadcrumb(page, encoding);

    const TSiteTree::Node* parent = FTree.ParentNode(page);
    if (!parent) return fields;
    const TOrder& order = OrderOf(parent);
    const auto at = order.Place.find(page);
    if (at == order.Place.end()) return fields;
    const std::size_t place = at->second;
    if (place > 0) fields.Previous = LinkTo(FTree, page, order.Pages[place - 1], "prev", encoding);
    if (place + 1 < order.Pages.size()) {
        fields.Next = LinkTo(FTree, page, order.Pages[place + 1], "next", encoding);
    }
    return fields;
}
