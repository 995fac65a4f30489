/*
 * Turns the site's page template into the finished text of a page, a folder or a tag's list, by a
 * sequence of replacements in the one text FEngine holds. A render adds up the length of the
 * node's own values, and Render sets the growth limit from it before the filling starts. Filling
 * loads the template afresh, cuts out the list's item template before any field is set where the
 * site has posts, then sets or removes field after field and ends with [siteroot]. The result
 * stays in FEngine until the next render replaces it, so a caller takes Text() before rendering
 * again.
 */
#include "PageRenderer.h"

#include <algorithm>

#include "FormFragments.h"
#include "HtmlEscape.h"
#include "LinkFragments.h"
#include "MarkdownText.h"
#include "PostFields.h"
#include "SiteFormat.h"
#include "WebRoot.h"

namespace {

// A render may grow to this, or to a few times what the template and the
// node's own values come to together, whichever is more: without fields
// that fill each other, no page comes near it.
constexpr std::size_t kMinLengthLimit = std::size_t{64} << 20;
// A template of 10 MB with values of 20 MB gives a limit of 4 * 30 = 120 MB; anything up to 16 MB
// together stays at the 64 MB floor.
constexpr std::size_t kValuesFactor = 4;

}  // namespace

// The limit has to be in FEngine before fill runs, because FillPage and FillPostFields read
// MaxLength themselves. fill is run before Render returns, so the lambdas passed in may hold
// references to their caller's locals.
template <class Fill>
void TPageRenderer::Render(std::string_view what, std::string_view name, std::size_t valuesLength,
                           Fill fill) {
    const std::size_t limit =
        std::max(kMinLengthLimit, kValuesFactor * (FSite.PageTemplate().size() + valuesLength));
    FEngine.MaxLength = limit;
    try {
        fill();
    } catch (const ETemplateTooLong& e) {
        // Drops the half-filled text, so that Text() cannot hand it out as a result after the
        // error.
        FEngine.Text.clear();
        throw EmekError(std::string(what) + " \"" + std::string(name) + "\" grows past " +
                        std::to_string(limit >> 20) + " MB while its fields are filled (at [" +
                        e.Field +
                        "]): a value that holds its own field, directly or through other "
                        "fields, makes it grow without end.");
    }
}

// An empty value takes the whole block with it, so the template's markup around the field goes
// too, instead of framing nothing.
void TPageRenderer::SetOrRemove(std::string_view name, std::string_view value) {
    if (value.empty()) {
        FEngine.RemoveBlock(name);
    } else {
        FEngine.SetField(name, value);
    }
}

// A site without a config element, or with any other value in the attribute, gets Id.
TLinkLabel TPageRenderer::MenuLabel() const {
    const TmekXMLNode2* config = FSite.Doc().FindChild(site::kConfig);
    return config && config->GetAttribute(site::kMenuLabelsAttr) == site::kTitleLabels
               ? TLinkLabel::Title
               : TLinkLabel::Id;
}

TStringList TPageRenderer::CustomFields() const {
    const TmekXMLNode2* templ = FSite.Doc().FindPath(site::kTemplatePath);
    return templ ? CustomFieldNames(templ->GetAttribute(site::kCustomFieldsAttr)) : TStringList{};
}

void TPageRenderer::RenderPage(const TSiteTree::Node* page) {
    RenderPage(page, 1);
}

// The sum covers the values taken straight from the page. Menus, form and lists are not counted;
// they have to fit in the room that the factor and the floor leave.
void TPageRenderer::RenderPage(const TSiteTree::Node* page, int listPage) {
    const TStringList customFields = CustomFields();
    std::size_t valuesLength = page->GetAttribute(site::kTitleAttr).size() +
                               page->ChildText(site::kDescription).size() +
                               page->ChildText(site::kNotes).size();
    for (const std::string& name : customFields) valuesLength += page->ChildText(name).size();
    Render("The page", TSiteTree::Text(page), valuesLength,
           [&] { FillPage(page, customFields, listPage); });
}

// The list page number travels with the index page, so page 3 of a folder's list is its index page
// rendered with the third part of the list.
void TPageRenderer::RenderListPage(const TSiteTree::Node* folder, int page) {
    if (const TSiteTree::Node* index = FPosts.IndexPageOf(folder)) {
        RenderPage(index, page);
        return;
    }
    const std::size_t valuesLength = TSiteTree::Text(folder).size() +
                                     folder->ChildText(site::kDescription).size() +
                                     folder->ChildText(site::kNotes).size();
    Render("The folder", TSiteTree::Text(folder), valuesLength, [&] { FillFolder(folder, page); });
}

// Has to run right after SetTemplate: once values are inserted, a marker inside one of them could
// be taken for the template's own. From "<!--psbob:pageitem--><li>x</li><!--pseob:pageitem-->" it
// keeps "<li>x</li>". With no start marker, or no end marker after it, the text stays as it is and
// no item template is recorded.
void TPageRenderer::TakeItemTemplate() {
    constexpr std::string_view kStart = "<!--psbob:pageitem-->", kEnd = "<!--pseob:pageitem-->";
    FItemTemplate.clear();
    FHasItemTemplate = false;
    const std::size_t start = FEngine.Text.find(kStart);
    if (start == std::string::npos) return;
    const std::size_t inside = start + kStart.size();
    const std::size_t end = FEngine.Text.find(kEnd, inside);
    if (end == std::string::npos) return;
    FItemTemplate = FEngine.Text.substr(inside, end - inside);
    // A flag of its own, since a block with nothing inside is still an item template and differs
    // from having none.
    FHasItemTemplate = true;
    // Repeats until no block is left, since the items appear through [pagelist] and not where the
    // block stands.
    while (FEngine.RemoveBlock("pageitem")) {
    }
}

void TPageRenderer::FillPostFields(const TPostPlace& place, const TStringList& customFields) {
    const TSiteEncoding encoding(FSite.Doc().Declaration().GetAttribute("encoding"));
    const TPostFields post = FPostFields.Of(
        place, encoding, FHasItemTemplate ? &FItemTemplate : nullptr, FEngine.MaxLength);
    // The table points into post, so post has to live until the loop below is done.
    const std::pair<std::string_view, const std::string*> fields[] = {
        {"date", &post.Date},         {"date.iso", &post.DateIso},
        {"lang", &post.Lang},         {"previous", &post.Previous},
        {"next", &post.Next},         {"breadcrumb", &post.Breadcrumb},
        {"tags", &post.Tags},         {"feedlink", &post.FeedLink},
        {"pagelist", &post.PageList}, {"newer", &post.Newer},
        {"older", &post.Older},
    };
    // A field the page lacks is empty where it stands bare, and its block
    // goes.
    for (const auto& [name, value] : fields) {
        // With a custom field named "date", the post's date is passed over here and the site's own
        // value stands.
        if (std::find(customFields.begin(), customFields.end(), name) != customFields.end()) {
            continue;
        }
        if (value->empty()) FEngine.RemoveBlock(name);
        FEngine.SetField(name, *value);
    }
}

// The order of the steps decides which fields a value may hold: [notes] inside the page's content
// is filled because notes come later. Moving a step changes what existing sites show.
void TPageRenderer::FillPage(const TSiteTree::Node* page, const TStringList& customFields,
                             int listPage) {
    FEngine.SetTemplate(FSite.PageTemplate());
    const bool posts = FPosts.Used();
    if (posts) TakeItemTemplate();

    const std::string_view title = page->GetAttribute(site::kTitleAttr);
    // A page without a title shows its text in the tree, so the title is not left empty.
    FEngine.SetField("page.title", title.empty() ? TSiteTree::Text(page) : title);
    const TSiteEncoding encoding(FSite.Doc().Declaration().GetAttribute("encoding"));
    // A Markdown page's text becomes HTML here; its notes and custom fields
    // are HTML as written.
    const std::string_view text = page->ChildText(site::kDescription);
    if (page->GetAttribute(site::kFormatAttr) == site::kMarkdown) {
        const std::string html = MarkdownToHtml(text, encoding);
        // Markup nested without end (a long run of ">" opens a quote in a
        // quote for each) grows the HTML far past its text.
        if (html.size() > FEngine.MaxLength) {
            // Checked before the HTML is inserted, so the message can name the nesting as the
            // cause. The page's text is part of the limit's sum, so the HTML may be at least four
            // times as long as the text, and never less than 64 MB.
            throw EmekError("The Markdown of the page \"" + std::string(TSiteTree::Text(page)) +
                            "\" makes more than " + std::to_string(FEngine.MaxLength >> 20) +
                            " MB of HTML: its quotes or lists are nested too deep (a long run "
                            "of \">\" nests a quote for each).");
        }
        SetOrRemove("content", html);
    } else {
        SetOrRemove("content", text);
    }
    const TLinkLabel label = MenuLabel();
    SetOrRemove("form", BuildPageForm(FTree, page, label, encoding));

    // A links or bullets element sets its field even when nothing in it
    // leads anywhere; only a page without one loses the block.
    if (const TmekXMLNode2* links = page->FindChild(site::kLinks)) {
        FEngine.SetField("links",
                         BuildLinkMenu(FTree, page, links, FSite.MenuStyle(), label, encoding));
    } else {
        FEngine.RemoveBlock("links");
    }
    if (const TmekXMLNode2* bullets = page->FindChild(site::kBullets)) {
        FEngine.SetField("bullets", BuildBulletList(FTree, page, bullets, label, encoding));
    } else {
        FEngine.RemoveBlock("bullets");
    }
    // Goes by the element, not its text: an empty notes element keeps the block here, while
    // FillFolder, which goes by the text, removes it.
    if (const TmekXMLNode2* notes = page->FindChild(site::kNotes)) {
        FEngine.SetField("notes", notes->Text());
    } else {
        FEngine.RemoveBlock("notes");
    }

    FEngine.SetField("menuclass",
                     page->GetAttribute(site::kProcessAttr) == site::kYes ? "menuprocess" : "menu");
    // Folder and tag renders only remove this block and leave SubmittedValues alone, so the values
    // wait for the next page render.
    SetOrRemove("formresults", BuildFormResults(SubmittedValues));
    for (const std::string& name : customFields) FillCustomField(page, name);
    // A custom field of the same name is the site's own, filled above.
    if (posts) FillPostFields(TPostPlace{page, nullptr, nullptr, listPage}, customFields);
    // The path view may point into scratch, which therefore has to outlive the call.
    std::string scratch;
    FillSiteRoot(FTree.NodePathView(page, scratch), false);
}

// The depth is the number of slashes in path: "a/b/c" gives "../../", and the folder "a/b" gives
// the same through its extra level. Where the root folder is the web root, one level less is
// climbed, so "a/b" as a page gives "".
void TPageRenderer::FillSiteRoot(std::string_view path, bool folder) {
    // Last, so that the marker is filled in inserted texts too; only for a
    // site with its own files, which it is for.
    const TmekXMLNode2* config = FSite.Doc().FindChild(site::kConfig);
    if (!config || config->GetAttribute(site::kAssetsAttr).empty()) return;
    std::size_t depth = static_cast<std::size_t>(std::count(path.begin(), path.end(), '/'));
    if (folder) ++depth;  // a folder shows as if in itself
    // The root folder's pages stand in the web root itself.
    if (IsWebRoot(FSite) && depth > 0) --depth;
    std::string up;
    for (std::size_t i = 0; i < depth; ++i) up += "../";
    FEngine.SetField("siteroot", up);
}

void TPageRenderer::FillCustomField(const TSiteTree::Node* page, std::string_view name) {
    SetOrRemove(name, page->ChildText(name));
}

// Shows the folder itself even when it has an index page; RenderListPage is the one that turns to
// that page.
void TPageRenderer::RenderFolder(const TSiteTree::Node* folder) {
    const std::size_t valuesLength = TSiteTree::Text(folder).size() +
                                     folder->ChildText(site::kDescription).size() +
                                     folder->ChildText(site::kNotes).size();
    Render("The folder", TSiteTree::Text(folder), valuesLength, [&] { FillFolder(folder, 1); });
}

// Notes go in before title and content here, so [content] inside a folder's notes is filled, but
// [notes] inside its content is not.
void TPageRenderer::FillFolder(const TSiteTree::Node* folder, int listPage) {
    FEngine.SetTemplate(FSite.PageTemplate());
    const bool posts = FPosts.Used();
    if (posts) TakeItemTemplate();
    SetOrRemove("notes", folder->ChildText(site::kNotes));
    FEngine.SetField("page.title", TSiteTree::Text(folder));
    SetOrRemove("content", folder->ChildText(site::kDescription));
    if (posts) {
        // FillOwnPage does the remaining steps, [siteroot] included, so nothing below may run
        // after it.
        FillOwnPage(TPostPlace{nullptr, folder, nullptr, listPage});
        return;
    }
    for (const char* block : {"links", "bullets", "form", "formresults"})
        FEngine.RemoveBlock(block);
    for (const std::string& name : CustomFields()) FEngine.RemoveBlock(name);
    std::string scratch;
    FillSiteRoot(FTree.NodePathView(folder, scratch), true);
}

// The tag's name is the only value counted, as the notes and content blocks are removed. The name
// is encoded before it goes into the title, since it is plain text and not HTML.
void TPageRenderer::RenderTagPage(const TPostIndex::TTag& tag, int page) {
    Render("The list of the tag", tag.Name, tag.Name.size(), [&] {
        const TSiteEncoding encoding(FSite.Doc().Declaration().GetAttribute("encoding"));
        FEngine.SetTemplate(FSite.PageTemplate());
        TakeItemTemplate();
        FEngine.RemoveBlock("notes");
        std::string scratch;
        FEngine.SetField("page.title", AttributeEncoded(tag.Name, '"', scratch, &encoding));
        FEngine.RemoveBlock("content");
        FillOwnPage(TPostPlace{nullptr, nullptr, &tag, page});
    });
}

// Expects the template loaded, the item template taken, and title, notes and content dealt with by
// the caller.
void TPageRenderer::FillOwnPage(const TPostPlace& place) {
    const std::string from = FPostFields.PlacePath(place);
    // The home page's menu, leading from here.
    const TSiteTree::Node* home = FPosts.Home();
    if (const TmekXMLNode2* links = home ? home->FindChild(site::kLinks) : nullptr) {
        const TSiteEncoding encoding(FSite.Doc().Declaration().GetAttribute("encoding"));
        // Built from a path and not from a node, because a tag's page has no node in the tree. The
        // same path gives [siteroot] below, so links and file references agree on where the page
        // stands.
        FEngine.SetField("links", BuildLinkMenuFrom(FTree, from, links, FSite.MenuStyle(),
                                                    MenuLabel(), encoding));
    } else {
        FEngine.RemoveBlock("links");
    }
    for (const char* block : {"bullets", "form", "formresults"}) FEngine.RemoveBlock(block);
    const TStringList customFields = CustomFields();
    for (const std::string& name : customFields) FEngine.RemoveBlock(name);
    FEngine.SetField("menuclass", "menu");
    // Gets the custom names too, so a post field does not fill a name the site has claimed, even
    // though these pages have no value for it.
    FillPostFields(place, customFields);
    // PlacePath gives a page's path even for a folder, so no extra level is added, unlike in
    // FillFolder.
    FillSiteRoot(from, false);
}
