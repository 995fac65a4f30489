/*
 * Changes the site document for the tree's commands and keeps page ids in step with the places
 * that name them. Pages are referred to by id, not by pointer: in link collections, in list
 * attributes and in the root folder's home page attribute. For a page, RenameNode and DeleteNode
 * therefore copy the old id, change the tree, and then walk the pages to update what named it. The
 * adding functions return the new node, or nullptr when they did nothing.
 */
#include "NodeCommands.h"

#include "SiteFormat.h"
#include "SiteLinks.h"
#include "mekStrings.h"

namespace {

std::unique_ptr<TmekXMLNode2> NewNode(std::string_view kind, std::string_view name) {
    auto element = std::make_unique<TmekXMLNode2>();
    element->SetName(kind);
    element->SetId(name);
    return element;
}

TSiteTree::Node* AddNode(TSiteTree::Node* parent, std::string_view kind, std::string_view name) {
    if (!parent || name.empty()) return nullptr;
    return parent->AppendChild(NewNode(kind, name));
}

// Calls act(collection, item) for every page's first link, button and bullet
// whose href is id.
template <class Act>
void ForEachFirstReference(const TSiteTree& tree, std::string_view id, Act act) {
    tree.ForEach([&](TSiteTree::Node* node) {
        if (!TSiteTree::IsPage(node)) return;
        for (TLinkKind kind : kLinkKinds) {
            TmekXMLNode2* collection = FindLinkCollection(node, kind);
            if (!collection) continue;
            if (TmekXMLNode2* item = collection->FindChildByAttribute(site::kHrefAttr, id)) {
                act(collection, item);
            }
        }
    });
}

}  // namespace

TNodeCommandState NodeCommandState(const TSiteTree& tree, const TSiteTree::Node* selected) {
    TNodeCommandState state;
    if (!selected || !tree.Contains(selected)) return state;
    if (TSiteTree::IsFolder(selected)) {
        state.AddPage = state.AddFolder = state.Rename = true;
        // A folder has to be emptied first; DeleteNode also refuses a node that has child nodes.
        state.Delete = selected->Children().Empty();
    } else {
        // A page takes a new page after it.
        state.AddPage = state.Rename = state.Delete = state.Homepage = true;
    }
    return state;
}

TSiteTree::Node* AddPage(TSiteTree::Node* parent, std::string_view name) {
    return AddNode(parent, site::kPage, name);
}

TSiteTree::Node* AddFolder(TSiteTree::Node* parent, std::string_view name) {
    return AddNode(parent, site::kFolder, name);
}

TSiteTree::Node* AddPageAfter(TSiteTree::Node* page, std::string_view name) {
    if (!TSiteTree::IsPage(page) || !page->Parent() || name.empty()) return nullptr;
    TSiteTree::Node* folder = page->Parent();
    // A page at index 2 gets its new neighbour at 3, ahead of the siblings that followed it.
    return folder->InsertChild(folder->Children().IndexOf(page) + 1, NewNode(site::kPage, name));
}

bool RenameNode(const TSiteTree& tree, TSiteTree::Node* node, std::string_view newName) {
    if (!node || newName.empty() || newName == node->GetId()) return false;
    // Folders take any name that is not empty: the check for a taken name and the update of
    // references are for pages.
    if (TSiteTree::IsFolder(node)) {
        node->SetId(newName);
        return true;
    }
    // Thrown before anything is written, so a refused name leaves the document as it was.
    if (tree.FindNode(newName)) throw EmekError(NameTakenMessage(newName));
    // Copied because SetId replaces the id, while the references still hold the old one.
    const std::string oldId = node->GetId();
    node->SetId(newName);
    RenameReferences(tree, oldId, newName);
    return true;
}

std::string NameTakenMessage(std::string_view name) {
    return "A page named " + std::string(name) + " allready exists.";
}

void RenameReferences(const TSiteTree& tree, std::string_view oldId, std::string_view newId) {
    TSiteTree::Node* root = tree.Root();
    if (!root) return;
    if (root->GetAttribute(site::kHomePageAttr) == oldId) {
        root->SetAttribute(site::kHomePageAttr, newId);
    }
    ForEachFirstReference(tree, oldId, [&](TmekXMLNode2*, TmekXMLNode2* item) {
        item->SetAttribute(site::kHrefAttr, newId);
    });
    TStringList items;
    tree.ForEach([&](TSiteTree::Node* node) {
        if (!TSiteTree::IsPage(node)) return;
        for (std::string_view list : {site::kLinksAttr, site::kButtonsAttr, site::kBulletsAttr}) {
            const std::string_view value = node->GetAttribute(list);
            if (value.empty()) continue;
            SplitText(value, site::kListSeparator, items);
            for (std::string& item : items) {
                // Whole entries are compared: renaming "a" to "b" turns "a;ab;a" into "b;ab;b" and
                // leaves "ab" alone.
                if (item == oldId) item = newId;
            }
            node->SetAttribute(list, JoinText(site::kListSeparator, items));
        }
    });
}

TSiteTree::Node* DeleteNode(const TSiteTree& tree, TSiteTree::Node* node) {
    if (!node) return nullptr;
    if (node == tree.Root()) throw EmekError("You can not delete the site (root) folder.");
    if (tree.HasChildNodes(node)) return nullptr;
    TSiteTree::Node* parent = tree.ParentNode(node);
    const bool isPage = TSiteTree::IsPage(node);
    // Kept as a copy, since node must not be read after DeleteChild.
    const std::string id = node->GetId();
    if (tree.Root()->GetAttribute(site::kHomePageAttr) == id) {
        tree.Root()->SetAttribute(site::kHomePageAttr, "");
    }
    parent->DeleteChild(node);
    // Only for pages: a folder may share its id with a page, and links to that page must stay.
    if (isPage) RemoveReferences(tree, id);
    return parent;
}

void RemoveReferences(const TSiteTree& tree, std::string_view id) {
    ForEachFirstReference(tree, id, [](TmekXMLNode2* collection, TmekXMLNode2* item) {
        // The walk does not use item after this call, so it may be deleted here.
        collection->DeleteChild(item);
    });
}

void SetHomePage(const TSiteTree& tree, const TSiteTree::Node* node) {
    if (!node || node == tree.Root() || !tree.Root()) return;
    tree.Root()->SetAttribute(site::kHomePageAttr, node->GetId());
}

TSiteTree::Node* HomePage(const TSiteTree& tree) {
    if (!tree.Root()) return nullptr;
    const std::string_view id = tree.Root()->GetAttribute(site::kHomePageAttr);
    // Without this, a page with an empty id could pass for the home page.
    if (id.empty()) return nullptr;
    // Folders have index pages of their own: the root folder's page of the
    // id is the one the home page names.
    for (TmekXMLNode2* child : tree.Root()->Children()) {
        if (TSiteTree::IsPage(child) && child->GetId() == id) return child;
    }
    return tree.FindFirstPage(id);
}

bool IsHomePage(const TSiteTree& tree, const TSiteTree::Node* node) {
    // Compares ids only, so a page in a subfolder that has the home page's id also gets true,
    // though HomePage returns the root folder's own page.
    return TSiteTree::IsPage(node) && tree.Root() &&
           node->GetId() == tree.Root()->GetAttribute(site::kHomePageAttr);
}
