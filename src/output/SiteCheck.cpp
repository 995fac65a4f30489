#include "SiteCheck.h"

#include <map>

#include "SiteFormat.h"
#include "SiteGenerator.h"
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

TStringList CheckSite(const TSiteTree& tree) {
    TStringList problems;
    std::map<std::string, int> pageIds;
    tree.ForEach([&](const TSiteTree::Node* node) {
        const std::string problem = FileNameProblem(node);
        if (!problem.empty()) problems.push_back(problem);
        if (!TSiteTree::IsPage(node)) return;
        ++pageIds[node->GetId()];
        for (TLinkKind kind : kLinkKinds) {
            const TmekXMLNode2* collection = FindLinkCollection(node, kind);
            if (!collection) continue;
            for (const TmekXMLNode2* item : collection->Children()) {
                const std::string& href = item->GetAttribute(site::kHrefAttr);
                if (!tree.FindPageNode(href)) {
                    problems.push_back("The page \"" + node->GetId() + "\" has " +
                                       std::string(Describe(kind)) + " to \"" + href +
                                       "\", which names no page.");
                }
            }
        }
    });
    for (const auto& [id, count] : pageIds) {
        if (count > 1) {
            problems.push_back("The page id \"" + id + "\" is used by " + std::to_string(count) +
                               " pages.");
        }
    }
    if (tree.Root()) {
        const std::string& home = tree.Root()->GetAttribute(site::kHomePageAttr);
        if (home.empty()) {
            problems.push_back("No homepage is set.");
        } else if (!tree.FindPageNode(home)) {
            problems.push_back("The homepage \"" + home + "\" names no page.");
        }
    }
    return problems;
}
