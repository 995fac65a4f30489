/*
 * Builds the ready-made HTML pieces that go around a post or a list of posts: date, breadcrumb,
 * tag links, neighbour links, feed links, the list itself and the links between its pages. Of()
 * drives the work: PlacePath turns the place into the path that links start from, and that path is
 * handed to the helpers, which fill one TPostFields. Text moves between two encodings here:
 * settings, tag stems, month names and summaries are handled as UTF-8, and are converted to the
 * site's encoding before they join the HTML. Paths stay without an extension until PathLink makes
 * a link of them.
 */
#include "PostFields.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "CharacterReferences.h"
#include "HtmlEscape.h"
#include "LinkFragments.h"
#include "MarkdownText.h"
#include "PostDates.h"
#include "PostLists.h"
#include "SiteFormat.h"
#include "WebRoot.h"
#include "mekStrings.h"
#include "mekTemplate.h"

namespace {

// Gives null when the site has no such node; ConfigText turns that into an empty string.
const TmekXMLNode2* Config(const TSiteDocument& site) {
    return site.Doc().FindChild(site::kConfig);
}

// The result is UTF-8, so a caller that puts it into a page converts it back with FromUtf8 first,
// as Of does for Lang.
std::string ConfigText(const TSiteDocument& site, std::string_view name,
                       const TSiteEncoding& encoding) {
    const TmekXMLNode2* config = Config(site);
    return config ? encoding.ToUtf8(config->GetAttribute(name).View()) : std::string();
}

// Plain text (a tag, a summary) as HTML: "<", ">", "&" and '"' as
// references, the program's own references kept.
std::string TextAsHtml(std::string_view text, const TSiteEncoding& encoding) {
    std::string scratch;
    return std::string(AttributeEncoded(text, '"', scratch, &encoding));
}

// <a href="LINK" rel="REL">TEXT</a> (no rel when rel is empty); link is
// URL-encoded, text HTML.
std::string Anchor(std::string_view link, std::string_view rel, std::string_view text,
                   const TSiteEncoding& encoding) {
    // Only link is escaped here. The text goes in untouched, so plain text such as a tag's name
    // has to pass through TextAsHtml before it is handed over, and rel must need no escaping.
    std::string scratch;
    std::string html = "<a href=\"";
    html += AttributeEncoded(link, '"', scratch, &encoding);
    html += '"';
    if (!rel.empty()) html.append(" rel=\"").append(rel).append("\"");
    html += '>';
    html += text;
    html += "</a>";
    return html;
}

// The link from the place at path from to target, with its title.
std::string LinkTo(const TSiteTree& tree, std::string_view from, const TSiteTree::Node* target,
                   std::string_view rel, const TSiteEncoding& encoding) {
    // The title is passed on as it is, so it counts as HTML text already.
    return Anchor(PathLink(from, tree.NodePath(target), encoding), rel, PostTitle(target),
                  encoding);
}

// [date] and [date.iso] of a page; both empty without a date.
void DateFields(const TSiteDocument& site, const TSiteTree::Node* page,
                const TSiteEncoding& encoding, std::string& shown, std::string& iso) {
    // ListFields reuses the same two strings for all its items; without clearing them, an item
    // with no date would show the date of the item before it.
    shown.clear();
    iso.clear();
    const std::optional<TPostDate> date = DateOf(page);
    if (!date) return;
    std::string scratch;
    // Format and language are read as UTF-8 because FormatPostDate works in it; the finished text
    // is then converted to the site's encoding and escaped. The ISO text is plain ASCII digits and
    // signs, so it needs neither step.
    const std::string text =
        FormatPostDate(*date, ConfigText(site, site::kDateFormatAttr, encoding),
                       ConfigText(site, site::kLangAttr, encoding));
    shown = AttributeEncoded(encoding.FromUtf8(text), '"', scratch, &encoding);
    iso = IsoDateText(*date);
}

// Sets a field of an item, or removes its block where the item has none.
void FillItemField(TmekTemplate& item, std::string_view name, std::string_view value) {
    // The value is set even when it is empty, after the block has been removed.
    if (value.empty()) item.RemoveBlock(name);
    item.SetField(name, value);
}

}  // namespace

// Page 1, or any lower number, has no number in its name: stem "news" gives "news.html" for page 1
// and "news.3.html" for page 3. The links built by pageLink in ListFields use the same "." for
// tags, so the two must change together.
std::string TagPageFile(std::string_view stem, int page) {
    std::string file(stem);
    if (page > 1) file.append(".").append(std::to_string(page));
    return file + ".html";
}

std::string PageTextHtml(const TSiteTree::Node* page, const TSiteEncoding& encoding) {
    // Markdown is converted; text of any other format is taken to be HTML and returned unchanged.
    const std::string_view text = page->ChildText(site::kDescription);
    if (page->GetAttribute(site::kFormatAttr) == site::kMarkdown) {
        return MarkdownToHtml(text, encoding);
    }
    return std::string(text);
}

std::string PostSummary(const TSiteTree::Node* page, const TSiteEncoding& encoding) {
    const std::string_view own = page->GetAttribute(site::kSummaryAttr);
    // A summary of blanks only counts as none. The page's own summary is plain text and is escaped
    // here, while FirstParagraphSummary already returns HTML, which a second escaping could spoil.
    if (!Trim(own).empty()) return TextAsHtml(Trim(own), encoding);
    return encoding.FromUtf8(
        FirstParagraphSummary(SiteTextToUtf8(PageTextHtml(page, encoding), encoding)));
}

std::string TPostFieldsMaker::TagsFolderPath() const {
    std::string path;
    // For a web root the path begins with the root's id, as in "ID/" and then the tags folder;
    // otherwise it is the tags folder alone.
    if (IsWebRoot(FSite)) path.append(FTree.Root()->GetId().View()).append("/");
    return path.append(kTagsFolder);
}

std::string TPostFieldsMaker::TagPath(const TPostIndex::TTag& tag) const {
    const TSiteEncoding encoding(FSite.Doc().Declaration().GetAttribute("encoding"));
    return TagsFolderPath() + "/" + encoding.FromUtf8(tag.Stem);
}

std::string TPostFieldsMaker::PlacePath(const TPostPlace& place) const {
    // The order decides which member counts when several are set. Tag is read without a test, so a
    // place must have at least one of the three.
    if (place.Page) return FTree.NodePath(place.Page);
    if (place.Folder) return FTree.NodePath(place.Folder) + "/index";
    return TagPath(*place.Tag);
}

// <nav class="breadcrumb">: the home page, the folders (and pages holding
// pages) from the root folder down to the place's own, each a link to the
// page that stands for it where there is one, then the place's title. A
// folder's index page stands for the folder, so it ends the way there.
std::string TPostFieldsMaker::Breadcrumb(const TPostPlace& place, std::string_view from,
                                         const TSiteEncoding& encoding) {
    constexpr std::string_view kSeparator = " &#8250; ";
    const TSiteTree::Node* page = place.Page;
    const TSiteTree::Node* start = page ? page : place.Folder;
    std::vector<const TSiteTree::Node*> above;
    if (start) {
        // Climbs from the place's parent, so the place itself is not collected, and stops before
        // the root. The nodes come innermost first, hence the reversal below.
        for (const TSiteTree::Node* node = FTree.ParentNode(start); node && node != FTree.Root();
             node = FTree.ParentNode(node)) {
            above.push_back(node);
        }
    }
    std::reverse(above.begin(), above.end());
    if (page) {
        const TSiteTree::Node* parent = FTree.ParentNode(page);
        // For the index page of a folder "News" the last entry would be "News" itself; dropping it
        // lets the way end with the page's own title instead of naming the folder twice.
        if (parent && FIndex.IndexPageOf(parent) == page && !above.empty()) above.pop_back();
    }
    const TSiteTree::Node* home = FIndex.Home();
    // The way that starts and ends on the home page says nothing.
    if (page && home == page) return {};
    std::string html = "<nav class=\"breadcrumb\">";
    if (home && home != page)
        html.append(LinkTo(FTree, from, home, "", encoding)).append(kSeparator);
    for (const TSiteTree::Node* node : above) {
        const TSiteTree::Node* standsFor =
            TSiteTree::IsFolder(node) ? FIndex.IndexPageOf(node) : node;
        if (standsFor && standsFor != home) {
            html += LinkTo(FTree, from, standsFor, "", encoding);
        } else if (standsFor) {
            // Skips the separator below as well, so no empty step is left in the way.
            continue;  // the home page, shown first already
        } else if (FIndex.WritesOwnIndex(node)) {
            // Its own rendering is its index page.
            html += Anchor(PathLink(from, FTree.NodePath(node) + "/index", encoding), "",
                           TSiteTree::Text(node).View(), encoding);
        } else {
            // Nothing stands for this folder, so its title appears without a link.
            html += TSiteTree::Text(node).View();
        }
        html += kSeparator;
    }
    if (page) {
        html += PostTitle(page);
    } else if (place.Folder) {
        html += TSiteTree::Text(place.Folder).View();
    } else {
        html += TextAsHtml(place.Tag->Name, encoding);
    }
    html += "</nav>";
    return html;
}

std::string TPostFieldsMaker::TagLinks(const TSiteTree::Node* page, std::string_view from,
                                       const TSiteEncoding& encoding) {
    std::string html;
    for (const std::string& name : ParseTags(page->GetAttribute(site::kTagsAttr))) {
        const TPostIndex::TTag* tag = FIndex.FindTag(name);
        // A tag the index doesn't know has no page to link to and is left out. The text shown is
        // the index's form of the name, not the one written on this page.
        if (!tag) continue;
        if (!html.empty()) html += ", ";
        html += Anchor(PathLink(from, TagPath(*tag), encoding), "tag",
                       TextAsHtml(tag->Name, encoding), encoding);
    }
    return html;
}

std::string TPostFieldsMaker::FeedLinks(const TPostPlace& place, std::string_view from,
                                        const TSiteEncoding& encoding) {
    const std::vector<const TSiteTree::Node*>& feeds = FIndex.FeedFolders();
    // A tag's page names no feed. Leaving here also means that, below, a place without a folder
    // has a page whose parent can be looked up.
    if (feeds.empty() || place.Tag) return {};
    const TSiteTree::Node* folder = place.Folder ? place.Folder : FTree.ParentNode(place.Page);
    bool home = false;
    if (place.Page) home = FIndex.Home() == place.Page;
    std::string html, scratch;
    for (const TSiteTree::Node* feed : feeds) {
        // The home page names all the feeds; any other place names only the feed of its own
        // folder, if that folder has one.
        if (!home && feed != folder) continue;
        if (!html.empty()) html += "\r\n";
        const std::string link = PathLink(from, FTree.NodePath(feed) + "/feed", encoding, ".xml");
        html += "<link rel=\"alternate\" type=\"application/atom+xml\" href=\"";
        html += AttributeEncoded(link, '"', scratch, &encoding);
        html += "\">";
    }
    return html;
}

void TPostFieldsMaker::ListFields(const TPostPlace& place, std::string_view from,
                                  const TSiteEncoding& encoding, const std::string* itemTemplate,
                                  std::size_t maxLength, TPostFields& fields) {
    const std::vector<const TSiteTree::Node*>* items = nullptr;
    // The path of the list's first page without its extension, for the
    // links to the others.
    std::string first;
    if (place.Tag) {
        items = &place.Tag->Pages;
        first = TagPath(*place.Tag);
    } else {
        const TSiteTree::Node* folder = place.Folder;
        if (!folder) {
            const TSiteTree::Node* parent = FTree.ParentNode(place.Page);
            if (parent && FIndex.IndexPageOf(parent) == place.Page) folder = parent;
        }
        // A page that isn't its parent's index page shows no list, so PageList, Newer and Older
        // stay as they were.
        if (!folder) return;
        items = &FIndex.ListOf(folder);
        first = FTree.NodePath(folder) + "/index";
    }
    const int size = ListPageSize(FSite);
    const int pages = ListPageCount(items->size(), size);
    const auto [begin, count] = ListPageItems(items->size(), size, place.ListPage);

    std::string scratch, date, iso;
    // The built-in list gets its frame here and at the end; with a template the items follow one
    // another bare.
    if (count > 0 && !itemTemplate) fields.PageList = "<ul class=\"pagelist\">\r\n";
    for (std::size_t i = begin; i < begin + count; ++i) {
        // Measures the text gathered so far before adding a further item, so the exception comes
        // at the item after the one that passed maxLength.
        if (fields.PageList.size() > maxLength) throw ETemplateTooLong("pagelist");
        const TSiteTree::Node* item = (*items)[i];
        // A link may stand in double or single quotes.
        std::string link(AttributeEncoded(PathLink(from, FTree.NodePath(item), encoding), '"',
                                          scratch, &encoding));
        link = ReplaceAll(link, "'", "&#39;");
        DateFields(FSite, item, encoding, date, iso);
        const std::string summary = PostSummary(item, encoding);
        const std::string_view title = PostTitle(item);
        if (itemTemplate) {
            TmekTemplate filled;
            filled.SetTemplate(*itemTemplate);
            FillItemField(filled, "item.link", link);
            FillItemField(filled, "item.date.iso", iso);
            FillItemField(filled, "item.date", date);
            FillItemField(filled, "item.title", title);
            FillItemField(filled, "item.summary", summary);
            fields.PageList += filled.Text;
            continue;
        }
        fields.PageList.append("<li><a href=\"").append(link).append("\">").append(title);
        fields.PageList += "</a>";
        // The iso text is empty exactly when the item has no date, so it decides whether the time
        // element appears.
        if (!iso.empty()) {
            fields.PageList.append(" <time datetime=\"").append(iso).append("\">").append(date);
            fields.PageList += "</time>";
        }
        if (!summary.empty()) fields.PageList.append("<p>").append(summary).append("</p>");
        fields.PageList += "</li>\r\n";
    }
    if (count > 0 && !itemTemplate) fields.PageList += "</ul>\r\n";

    auto pageLink = [&](int page) {
        std::string path = first;
        // Page 1 is the bare path. Page 3 of a folder's list ends in "index-3", while page 3 of a
        // tag's list ends in ".3", as TagPageFile names it.
        if (page > 1) path.append(place.Tag ? "." : "-").append(std::to_string(page));
        return PathLink(from, path, encoding);
    };
    const TListWords words = ListWordsOf(ConfigText(FSite, site::kLangAttr, encoding));
    // Newer posts are on the lower page number. With 3 pages, page 1 gets only Older, page 2 both
    // and page 3 only Newer; a ListPage of 0 or 4 gets neither.
    if (place.ListPage > 1 && place.ListPage <= pages) {
        fields.Newer = Anchor(pageLink(place.ListPage - 1), "prev",
                              TextAsHtml(encoding.FromUtf8(words.Newer), encoding), encoding);
    }
    if (place.ListPage >= 1 && place.ListPage < pages) {
        fields.Older = Anchor(pageLink(place.ListPage + 1), "next",
                              TextAsHtml(encoding.FromUtf8(words.Older), encoding), encoding);
    }
}

TPostFields TPostFieldsMaker::Of(const TPostPlace& place, const TSiteEncoding& encoding,
                                 const std::string* itemTemplate, std::size_t maxLength) {
    TPostFields fields;
    // Worked out once and shared, so that all links are relative to the same place.
    const std::string from = PlacePath(place);
    fields.Lang =
        TextAsHtml(encoding.FromUtf8(ConfigText(FSite, site::kLangAttr, encoding)), encoding);
    // A folder's or tag's place has no date, neighbours or tags, so those fields keep their
    // defaults.
    if (const TSiteTree::Node* page = place.Page) {
        DateFields(FSite, page, encoding, fields.Date, fields.DateIso);
        const TPostIndex::TNeighbours neighbours = FIndex.NeighboursOf(page);
        if (neighbours.Previous) {
            fields.Previous = LinkTo(FTree, from, neighbours.Previous, "prev", encoding);
        }
        if (neighbours.Next) fields.Next = LinkTo(FTree, from, neighbours.Next, "next", encoding);
        fields.Tags = TagLinks(page, from, encoding);
    }
    fields.Breadcrumb = Breadcrumb(place, from, encoding);
    fields.FeedLink = FeedLinks(place, from, encoding);
    // May throw ETemplateTooLong, in which case the caller gets no fields at all.
    ListFields(place, from, encoding, itemTemplate, maxLength, fields);
    return fields;
}
