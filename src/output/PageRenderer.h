#pragma once

// Fills the site's page template for one tree node: each field the node can
// supply is set, each block whose content the node lacks is removed. Every
// step works on the text the steps before it produced, so a value inserted
// early is itself searched by later steps.

#include <string>
#include <string_view>

#include "PostFields.h"
#include "LinkFragments.h"
#include "PostIndex.h"
#include "SiteDocument.h"
#include "SiteTree.h"
#include "mekStrings.h"
#include "mekTemplate.h"

class TPageRenderer {
public:
    TPageRenderer(const TSiteDocument& site, const TSiteTree& tree)
        : FSite(site), FTree(tree), FPosts(site, tree), FPostFields(site, tree, FPosts) {}

    // Values submitted from a form in the preview, as name=value items. The
    // next page render shows them as its "Form Results" and empties the list.
    TStringList SubmittedValues;

    // Fills the template for the page. A render that grows past a sane
    // bound (values that fill each other's fields) stops with an error that
    // names the page, and leaves Text empty.
    void RenderPage(const TSiteTree::Node* page);
    // The simpler text a folder shows in the preview. In a site with dated
    // posts it is the first page of the folder's list too (see PostFields.h).
    void RenderFolder(const TSiteTree::Node* folder);
    // A page of the list a folder shows, counted from 1: its index page
    // showing that part of the list, or without one the folder's own
    // rendering (what Quillmark writes as its index.html and index-N.html).
    void RenderListPage(const TSiteTree::Node* folder, int page);
    // A page of a tag's list (tags/STEM.html and on): the template with the
    // tag as its title and the pages with the tag in [pagelist].
    void RenderTagPage(const TPostIndex::TTag& tag, int page);
    // Sets one custom field of page, or removes its block when the page has
    // no value for it.
    void FillCustomField(const TSiteTree::Node* page, std::string_view name);

    // The text of the last render.
    const std::string& Text() const { return FEngine.Text; }

    // The lists of the site's posts, as this renderer finds them.
    TPostIndex& Posts() { return FPosts; }
    const TPostFieldsMaker& PostFields() const { return FPostFields; }

private:
    // Runs fill with the engine limited to a length that the rendered
    // thing's values (valuesLength in all) and the template cannot reach
    // without fields that fill each other; turns the engine's error into
    // one that names it: what ("The page") and its name.
    template <class Fill>
    void Render(std::string_view what, std::string_view name, std::size_t valuesLength, Fill fill);
    // The page, and on an index page the page of the folder's list.
    void RenderPage(const TSiteTree::Node* page, int listPage);
    void FillPage(const TSiteTree::Node* page, const TStringList& customFields, int listPage);
    // The folder's own rendering, with the page of its list in a site with
    // dated posts.
    void FillFolder(const TSiteTree::Node* folder, int listPage);
    // The rest of a page Quillmark makes itself (a folder's own rendering in
    // a site with dated posts, a tag's page): the home page's menu as it
    // leads from there (its block removed where the home page has none),
    // no bullets, form or custom fields, the menu's class of a page, the
    // fields of posts and lists.
    void FillOwnPage(const TPostPlace& place);
    // What menus show of their pages (config/@menulabels).
    TLinkLabel MenuLabel() const;
    // In a site with dated posts: takes the inside of the template's first
    // pageitem block for the items of [pagelist], and removes every such
    // block where it stands.
    void TakeItemTemplate();
    // The fields of dated posts and lists, but those a custom field of the
    // same name fills (the site's own).
    void FillPostFields(const TPostPlace& place, const TStringList& customFields);
    // [siteroot]: the way from the folder of what stands at path (a page's
    // path, see TPostFieldsMaker::PlacePath; a folder shows as if in itself)
    // up to the output folder's root ("../", "../../"; "" for a page at the
    // web root), where the site's own files are copied.
    void FillSiteRoot(std::string_view path, bool folder);
    TStringList CustomFields() const;
    void SetOrRemove(std::string_view name, std::string_view value);

    const TSiteDocument& FSite;
    const TSiteTree& FTree;
    TmekTemplate FEngine;
    TPostIndex FPosts;
    TPostFieldsMaker FPostFields;
    // The inside of the template's pageitem block, while one is rendered.
    std::string FItemTemplate;
    bool FHasItemTemplate = false;
};
