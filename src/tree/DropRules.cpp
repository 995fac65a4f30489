/*
 * Turns a drop in the site tree into a plan, and a plan into a change of the document. PlanDrop
 * only reads the tree: it starts from a plan that does nothing and returns that plan as soon as a
 * rule excludes the drop. ApplyDrop follows the plan without checking it again, so the nodes it
 * points to must still stand in the tree as they did.
 */
#include "DropRules.h"

#include "SiteFormat.h"
#include "SiteLinks.h"

namespace {

TLinkKind KindOf(TDropMode mode) {
    switch (mode) {
        case TDropMode::Button:
            return TLinkKind::Button;
        case TDropMode::Bullet:
            return TLinkKind::Bullet;
        // Organise would end up here too, but PlanDrop never pairs it with Toggle, the only kind
        // that asks.
        default:
            return TLinkKind::Link;
    }
}

}  // namespace

TDropAction PlanDrop(const TSiteTree& tree, TDropMode mode, TSiteTree::Node* source,
                     TSiteTree::Node* target) {
    using Kind = TDropAction::Kind;
    TDropAction action;
    action.mode = mode;
    action.source = source;
    action.target = target;
    if (!source || source == tree.Root() || !target) return action;
    if (!tree.Contains(source) || !tree.Contains(target)) return action;
    // A node dropped on its own folder would otherwise move to that folder's end.
    if (target == source->Parent()) return action;

    const bool sourceIsPage = TSiteTree::IsPage(source);
    const bool targetIsPage = TSiteTree::IsPage(target);

    if (mode != TDropMode::Organise) {
        if (sourceIsPage && targetIsPage) action.kind = Kind::Toggle;
        return action;
    }

    if (!targetIsPage) {
        // Into a folder, at its end; never into the source itself or below it.
        if (source->Contains(target)) return action;
        action.kind = Kind::MoveInto;
        action.newParent = target;
        return action;
    }
    if (!sourceIsPage) return action;  // a folder onto a page

    // A page just before another page.
    TSiteTree::Node* parent = target->Parent();
    if (source->Contains(parent)) return action;  // a page nested in the source
    if (parent == source->Parent()) {
        const int i = parent->Children().IndexOf(source);
        const int j = parent->Children().IndexOf(target);
        // Among children A, B, C, dropping A on B gives i 0 and j 1: A already stands just before
        // B. Dropping C on B gives 2 and 1, and C moves. Equal indexes are a page dropped on
        // itself.
        if (i == j || i + 1 == j) return action;  // already there
    }
    action.kind = Kind::MoveBefore;
    action.newParent = parent;
    return action;
}

void ApplyDrop(const TDropAction& action) {
    using Kind = TDropAction::Kind;
    TSiteTree::Node* source = action.source;
    switch (action.kind) {
        case Kind::None:
            return;
        case Kind::Toggle: {
            const TLinkKind kind = KindOf(action.mode);
            const std::string_view id = action.target->GetId();
            TmekXMLNode2* collection = EnsureLinkCollection(source, kind);
            if (TmekXMLNode2* item = collection->FindChildByAttribute(site::kHrefAttr, id)) {
                collection->DeleteChild(item);
            } else {
                collection->AddNewChild(LinkItemName(kind))->SetAttribute(site::kHrefAttr, id);
            }
            return;
        }
        case Kind::MoveInto:
            source->MoveToParent(action.newParent);
            return;
        case Kind::MoveBefore:
            source->MoveBefore(action.target);
            return;
    }
}
