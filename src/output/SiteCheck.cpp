#include "SiteCheck.h"

#include <map>

#include "OutputNames.h"
#include "SiteFormat.h"
#include "SiteLinks.h"

namespace {

std::string_view Describe(TLinkKind kind) {
    switch (kind) {
        case TLinkKind::Link:
            return "a link";
        case TLinkKind::Button:
            return "a button";
        case TLinkKind::Bullet:
            break;
    }
    return "a bullet";
}

}  // namespace

TStringList CheckSite(TSiteTree& tree, std::string_view encoding, bool webRoot) {
    TStringList problems;
    std::map<std::string, int> pageIds;
    const TSiteTree::FrozenIndex index(tree);  // every reference is looked up in it
    for (const TOutputName& name : OutputNames(tree, encoding, 0, webRoot)) {
        const TSiteTree::Node* node = name.Node;
        if (!name.Problem.empty()) problems.push_back(name.Problem);
        if (!TSiteTree::IsPage(node)) continue;
        ++pageIds[node->GetId()];
        for (TLinkKind kind : kLinkKinds) {
            const TmekXMLNode2* collection = FindLinkCollection(node, kind);
            if (!collection) continue;
            for (const TmekXMLNode2* item : collection->Children()) {
                const TmekXMLString& href = item->GetAttribute(site::kHrefAttr);
                if (!tree.FindPageNode(href)) {
                    problems.push_back("The page \"" + node->GetId() + "\" has " +
                                       std::string(Describe(kind)) + " to \"" + href +
                                       "\", which names no page.");
                }
            }
        }
    }
    for (const auto& [id, count] : pageIds) {
        if (count > 1) {
            problems.push_back("The page id \"" + id + "\" is used by " + std::to_string(count) +
                               " pages.");
        }
    }
    if (tree.Root()) {
        const TmekXMLString& home = tree.Root()->GetAttribute(site::kHomePageAttr);
        if (home.empty()) {
            problems.push_back("No homepage is set.");
        } else if (!tree.FindPageNode(home)) {
            problems.push_back("The homepage \"" + home + "\" names no page.");
        }
    }
    return problems;
}
