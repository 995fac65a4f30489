/*
 * Checks which drops in the site tree are accepted and what they do to it. Drop looks up the nodes
 * by id, lets PlanDrop choose an action for the mode, carries it out with ApplyDrop and returns
 * its kind, so a test can check both the decision and the changed tree. Organise mode moves nodes,
 * while the link, bullet and button modes add or remove an item in the source page.
 */
#include <gtest/gtest.h>

#include "DropRules.h"
#include "TestSite.h"

namespace {

const char* const kSite =
    "<page id='p1'/><page id='p2'/><page id='p3'/>"
    "<folder id='f'><page id='q'/><folder id='g'><page id='r'/></folder></folder>"
    "<folder id='h'/>";

TDropAction::Kind Drop(TTestSite& s, TDropMode mode, const char* source, const char* target) {
    // A null id stands for a drop without a source or a target and is handed on as a null node,
    // which PlanDrop must answer with None.
    TSiteTree::Node* from = source ? s.Node(source) : nullptr;
    TSiteTree::Node* to = target ? s.Node(target) : nullptr;
    const TDropAction action = PlanDrop(s.tree, mode, from, to);
    ApplyDrop(action);
    return action.kind;
}

TEST(DropRules, OrganiseMoves) {
    using Kind = TDropAction::Kind;
    struct Case {
        const char* source;
        const char* target;
        Kind kind;
        const char* outline;
    };
    // A drop on a page puts the source right before it, and a drop on a folder appends it there.
    // None covers drops that would change nothing (p1 is already right before p2, q is already in
    // f), a folder dropped on itself, on its own subfolder or on a page, and any move of the root.
    const Case cases[] = {
        {"p1", "p3", Kind::MoveBefore, "site[p2 p1 p3 f[q g[r]] h]"},
        {"p3", "p1", Kind::MoveBefore, "site[p3 p1 p2 f[q g[r]] h]"},
        {"p1", "p2", Kind::None, "site[p1 p2 p3 f[q g[r]] h]"},
        {"p1", "p1", Kind::None, "site[p1 p2 p3 f[q g[r]] h]"},
        {"p2", "q", Kind::MoveBefore, "site[p1 p3 f[p2 q g[r]] h]"},
        {"r", "p1", Kind::MoveBefore, "site[r p1 p2 p3 f[q g] h]"},
        {"q", "f", Kind::None, "site[p1 p2 p3 f[q g[r]] h]"},
        {"q", "h", Kind::MoveInto, "site[p1 p2 p3 f[g[r]] h[q]]"},
        {"f", "h", Kind::MoveInto, "site[p1 p2 p3 h[f[q g[r]]]]"},
        {"f", "g", Kind::None, "site[p1 p2 p3 f[q g[r]] h]"},
        {"f", "f", Kind::None, "site[p1 p2 p3 f[q g[r]] h]"},
        {"f", "p1", Kind::None, "site[p1 p2 p3 f[q g[r]] h]"},
        {"r", "site", Kind::MoveInto, "site[p1 p2 p3 f[q g] h r]"},
        {"g", "site", Kind::MoveInto, "site[p1 p2 p3 f[q] h g[r]]"},
        {"site", "h", Kind::None, "site[p1 p2 p3 f[q g[r]] h]"},
        {"p1", nullptr, Kind::None, "site[p1 p2 p3 f[q g[r]] h]"},
        {nullptr, "p1", Kind::None, "site[p1 p2 p3 f[q g[r]] h]"},
    };
    for (const auto& c : cases) {
        // Drops change the tree, so each case starts from a new site.
        TTestSite s(kSite);
        EXPECT_EQ(Drop(s, TDropMode::Organise, c.source, c.target), c.kind)
            << c.source << " onto " << c.target;
        EXPECT_EQ(s.Outline(), c.outline) << c.source << " onto " << c.target;
        // The outline shows the order of the nodes only. This loop also checks that the parent
        // links of the root's children still agree with it after a move.
        for (TSiteTree::Node* node : s.tree.Root()->Children()) {
            EXPECT_EQ(node->Parent(), s.tree.Root());
        }
    }
}

TEST(DropRules, OrganiseCountsEveryChildElement) {
    TTestSite s("<page id='p1'/><notes>n</notes><page id='p2'/>");
    // The notes element stands between the two pages, so p1 is not yet right before p2 and the
    // move goes ahead, ending as notes, p1, p2.
    EXPECT_EQ(Drop(s, TDropMode::Organise, "p1", "p2"), TDropAction::Kind::MoveBefore);
    EXPECT_EQ(s.tree.Root()->Children().Items(0)->Name(), "notes");
    EXPECT_EQ(s.tree.Root()->Children().Items(1)->GetId(), "p1");
}

TEST(DropRules, NeverMovesAPageBelowItself) {
    TTestSite s("<page id='outer'><page id='inner'/></page><page id='other'/>");
    EXPECT_EQ(Drop(s, TDropMode::Organise, "outer", "inner"), TDropAction::Kind::None);
    EXPECT_EQ(s.Outline(), "site[outer[inner] other]");
    // The opposite direction is allowed: inner leaves its parent page and becomes a child of the
    // root, right before other.
    EXPECT_EQ(Drop(s, TDropMode::Organise, "inner", "other"), TDropAction::Kind::MoveBefore);
    EXPECT_EQ(s.Outline(), "site[outer inner other]");
    EXPECT_EQ(s.Node("inner")->Parent(), s.tree.Root());
}

TEST(DropRules, LinkButtonAndBulletModesToggle) {
    struct Case {
        TDropMode mode;
        const char* path;
        const char* item;
    };
    const Case cases[] = {{TDropMode::Link, "links", "link"},
                          {TDropMode::Bullet, "bullets", "bullet"},
                          {TDropMode::Button, "form/buttons", "button"}};
    for (const auto& c : cases) {
        TTestSite s(
            "<page id='a'><description>d</description></page><page id='b'/>"
            "<folder id='f'/>");
        TSiteTree::Node* a = s.Node("a");
        EXPECT_EQ(Drop(s, c.mode, "a", "b"), TDropAction::Kind::Toggle);
        ASSERT_NE(a->FindPath(c.path), nullptr) << c.path;
        EXPECT_EQ(a->Children().Last()->Name(),
                  std::string(c.path).substr(0, 5) == "form/" ? "form" : c.path)
            << "created at the end of the page";
        const TmekXMLNode2* item = a->FindPath(c.path)->Children().First();
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(item->Name(), c.item);
        EXPECT_EQ(item->GetAttribute("href"), "b");

        EXPECT_EQ(Drop(s, c.mode, "a", "a"), TDropAction::Kind::Toggle) << "a page may link itself";
        EXPECT_EQ(a->FindPath(c.path)->Children().Count(), 2);
        // Repeating both drops removes both items again. The emptied collection element stays in
        // the page, since the count below is read through it.
        Drop(s, c.mode, "a", "b");
        Drop(s, c.mode, "a", "a");
        EXPECT_EQ(a->FindPath(c.path)->Children().Count(), 0) << "the second drop undoes the first";

        // Toggling needs a page at both ends, so a folder or the root is refused as source and as
        // target.
        EXPECT_EQ(Drop(s, c.mode, "a", "f"), TDropAction::Kind::None);
        EXPECT_EQ(Drop(s, c.mode, "f", "a"), TDropAction::Kind::None);
        EXPECT_EQ(Drop(s, c.mode, "site", "a"), TDropAction::Kind::None);
        EXPECT_EQ(Drop(s, c.mode, "a", "site"), TDropAction::Kind::None) << "the source's parent";
    }
}

}  // namespace
