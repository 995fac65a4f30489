#pragma once

// Fills the site's page template for one tree node: each field the node can
// supply is set, each block whose content the node lacks is removed. Every
// step works on the text the steps before it produced, so a value inserted
// early is itself searched by later steps.

#include <string>
#include <string_view>

#include "PostFields.h"
#include "SiteDocument.h"
#include "SiteTree.h"
#include "mekStrings.h"
#include "mekTemplate.h"

class TPageRenderer {
public:
    TPageRenderer(const TSiteDocument& site, const TSiteTree& tree)
        : FSite(site), FTree(tree), FPostFields(site, tree) {}

    // Values submitted from a form in the preview, as name=value items. The
    // next page render shows them as its "Form Results" and empties the list.
    TStringList SubmittedValues;

    // Fills the template for the page. A render that grows past a sane
    // bound (values that fill each other's fields) stops with an error that
    // names the page, and leaves Text empty.
    void RenderPage(const TSiteTree::Node* page);
    // The simpler text a folder shows in the preview.
    void RenderFolder(const TSiteTree::Node* folder);
    // Sets one custom field of page, or removes its block when the page has
    // no value for it.
    void FillCustomField(const TSiteTree::Node* page, std::string_view name);

    // The text of the last render.
    const std::string& Text() const { return FEngine.Text; }

private:
    // Runs fill with the engine limited to a length that the node's values
    // (valuesLength in all) and the template cannot reach without fields
    // that fill each other; turns the engine's error into one that names
    // the node.
    template <class Fill>
    void Render(const TSiteTree::Node* node, std::size_t valuesLength, Fill fill);
    void FillPage(const TSiteTree::Node* page, const TStringList& customFields);
    // [siteroot]: the way from the node's folder up to the output folder's
    // root ("../", "../../"; "" for a page at the web root), where the
    // site's own files are copied.
    void FillSiteRoot(const TSiteTree::Node* node);
    TStringList CustomFields() const;
    void SetOrRemove(std::string_view name, std::string_view value);

    const TSiteDocument& FSite;
    const TSiteTree& FTree;
    TmekTemplate FEngine;
    TPostFieldsMaker FPostFields;
};
