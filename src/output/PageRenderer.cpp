#include "PageRenderer.h"

#include "FormFragments.h"
#include "LinkFragments.h"
#include "SiteFormat.h"

void TPageRenderer::SetOrRemove(std::string_view name, std::string_view value) {
    if (value.empty()) {
        FEngine.RemoveBlock(name);
    } else {
        FEngine.SetField(name, value);
    }
}

TStringList TPageRenderer::CustomFields() const {
    const TmekXMLNode2* templ = FSite.Doc().FindPath(site::kTemplatePath);
    return templ ? CustomFieldNames(templ->GetAttribute(site::kCustomFieldsAttr)) : TStringList{};
}

void TPageRenderer::RenderPage(const TSiteTree::Node* page) {
    FEngine.SetTemplate(FSite.PageTemplate());

    const std::string& title = page->GetAttribute(site::kTitleAttr);
    FEngine.SetField("page.title", title.empty() ? TSiteTree::Text(page) : title);
    SetOrRemove("content", page->ChildText(site::kDescription));
    SetOrRemove("form", BuildPageForm(FTree, page));

    // A links or bullets element sets its field even when nothing in it
    // leads anywhere; only a page without one loses the block.
    if (const TmekXMLNode2* links = page->FindChild(site::kLinks)) {
        FEngine.SetField("links", BuildLinkMenu(FTree, page, links, FSite.MenuStyle()));
    } else {
        FEngine.RemoveBlock("links");
    }
    if (const TmekXMLNode2* bullets = page->FindChild(site::kBullets)) {
        FEngine.SetField("bullets", BuildBulletList(FTree, page, bullets));
    } else {
        FEngine.RemoveBlock("bullets");
    }
    if (const TmekXMLNode2* notes = page->FindChild(site::kNotes)) {
        FEngine.SetField("notes", notes->Text());
    } else {
        FEngine.RemoveBlock("notes");
    }

    FEngine.SetField("menuclass",
                     page->GetAttribute(site::kProcessAttr) == site::kYes ? "menuprocess" : "menu");
    SetOrRemove("formresults", BuildFormResults(SubmittedValues));
    for (const std::string& name : CustomFields()) FillCustomField(page, name);
}

void TPageRenderer::FillCustomField(const TSiteTree::Node* page, std::string_view name) {
    SetOrRemove(name, page->ChildText(name));
}

void TPageRenderer::RenderFolder(const TSiteTree::Node* folder) {
    FEngine.SetTemplate(FSite.PageTemplate());
    SetOrRemove("notes", folder->ChildText(site::kNotes));
    FEngine.SetField("page.title", TSiteTree::Text(folder));
    SetOrRemove("content", folder->ChildText(site::kDescription));
    for (const char* block : {"links", "bullets", "form", "formresults"})
        FEngine.RemoveBlock(block);
    for (const std::string& name : CustomFields()) FEngine.RemoveBlock(name);
}
