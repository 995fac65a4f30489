/*
 * Checks the commands on tree nodes: which ones are enabled for a node, and what adding, renaming,
 * deleting and choosing the homepage do to the site. Pages refer to each other by id in link,
 * button and bullet items, and the root names the homepage the same way, so renaming or deleting a
 * page must also update those places. The tests read the tree back through Outline and the
 * references through Hrefs.
 */
#include <gtest/gtest.h>

#include "NodeCommands.h"
#include "SiteFormat.h"
#include "TestCommon.h"
#include "TestSite.h"

namespace {

std::string Hrefs(const TmekXMLNode2* collection) {
    std::string hrefs;
    // A missing collection gives a text of its own, so that it can't be mistaken for one that is
    // there but empty, which gives an empty string.
    if (!collection) return "(none)";
    for (const TmekXMLNode2* item : collection->Children())
        hrefs += item->GetAttribute("href") + " ";
    return hrefs;
}

TEST(NodeCommands, PopupEnabling) {
    TTestSite s("<folder id='empty'/><folder id='noted'><notes>n</notes></folder><page id='p'/>");
    struct Case {
        const char* node;
        bool addPage, addFolder, rename, del, homepage;
    };
    // Delete is off for the root and for a folder with any child element, even if that is just its
    // notes. Homepage is on for pages only, and a page offers AddPage but not AddFolder.
    const Case cases[] = {{"site", true, true, true, false, false},
                          {"empty", true, true, true, true, false},
                          {"noted", true, true, true, false, false},
                          {"p", true, false, true, true, true}};
    for (const auto& c : cases) {
        const TNodeCommandState state = NodeCommandState(s.tree, s.Node(c.node));
        EXPECT_EQ(state.AddPage, c.addPage) << c.node;
        EXPECT_EQ(state.AddFolder, c.addFolder) << c.node;
        EXPECT_EQ(state.Rename, c.rename) << c.node;
        EXPECT_EQ(state.Delete, c.del) << c.node;
        EXPECT_EQ(state.Homepage, c.homepage) << c.node;
    }
    const TNodeCommandState none = NodeCommandState(s.tree, nullptr);
    EXPECT_FALSE(none.AddPage || none.AddFolder || none.Rename || none.Delete || none.Homepage);
}

TEST(NodeCommands, AddTakesAnyNonEmptyName) {
    TTestSite s("<folder id='f'/>");
    EXPECT_EQ(AddPage(s.Node("f"), ""), nullptr);
    TSiteTree::Node* p1 = AddPage(s.Node("f"), " dup ");
    TSiteTree::Node* p2 = AddPage(s.Node("f"), " dup ");
    TSiteTree::Node* g = AddFolder(s.tree.Root(), "g");
    // Ids are stored with their spaces: two pages named " dup " joined by one space show three
    // spaces in the middle.
    EXPECT_EQ(s.Outline(), "site[f[ dup   dup ] g]");
    EXPECT_EQ(p1->Name(), "page");
    EXPECT_EQ(g->Name(), "folder");
    // With two pages of the same id, the lookup gives the one added last.
    EXPECT_EQ(s.tree.FindPageNode(" dup "), p2);
}

TEST(NodeCommands, APageTakesTheNewPageRightAfterItInItsFolder) {
    TTestSite s("<folder id='f'><page id='a'><description>d</description></page><page id='b'/>"
                "</folder><page id='c'/>");
    TSiteTree::Node* x = AddPageAfter(s.Node("a"), "x");
    ASSERT_NE(x, nullptr);
    EXPECT_EQ(s.Outline(), "site[f[a x b] c]");
    EXPECT_EQ(x->Name(), "page");
    // After the one just added, and after the last page of the root folder.
    AddPageAfter(x, "y");
    AddPageAfter(s.Node("c"), "z");
    EXPECT_EQ(s.Outline(), "site[f[a x y b] c z]");
    EXPECT_EQ(s.Node("a")->FindChild("description")->Text(), "d") << "the page's own content stays";

    EXPECT_EQ(AddPageAfter(s.Node("b"), ""), nullptr);
    EXPECT_EQ(AddPageAfter(s.Node("f"), "w"), nullptr) << "a folder takes its pages inside";
    EXPECT_EQ(AddPageAfter(nullptr, "w"), nullptr);
    EXPECT_EQ(s.Outline(), "site[f[a x y b] c z]");
}

TEST(NodeCommands, RenamePageRewritesEveryReference) {
    TTestSite s(
        "<page id='a' links='a; b ;a' buttons='x' bullets=''>"
        "<links><link href='b'/><link href='a'/><link href='a'/></links>"
        "<form><buttons><button href='a'/></buttons></form>"
        "<bullets><bullet href='a'/></bullets></page>"
        "<folder id='f'><page id='b'/></folder>",
        "", "", " homepage='a'");
    TSiteTree::Node* a = s.Node("a");

    // The new name is refused if a folder or a page already has it. The message says page in both
    // cases.
    EXPECT_EQ(ErrorMessage([&] { RenameNode(s.tree, a, "f"); }), "A page named f allready exists.");
    EXPECT_EQ(ErrorMessage([&] { RenameNode(s.tree, a, "b"); }), "A page named b allready exists.");
    // An unchanged or empty name is no error: the call returns false and leaves the node alone.
    EXPECT_FALSE(RenameNode(s.tree, a, "a"));
    EXPECT_FALSE(RenameNode(s.tree, a, ""));
    EXPECT_EQ(a->GetId(), "a");

    EXPECT_TRUE(RenameNode(s.tree, a, "c"));
    EXPECT_EQ(a->GetId(), "c");
    EXPECT_EQ(s.tree.Root()->GetAttribute("homepage"), "c");
    EXPECT_EQ(Hrefs(a->FindChild("links")), "b c a ") << "the first matching link only";
    EXPECT_EQ(Hrefs(a->FindPath("form/buttons")), "c ");
    EXPECT_EQ(Hrefs(a->FindChild("bullets")), "c ");
    // The list in the attribute is handled differently from the link elements: both entries for a
    // are renamed, and the spaces around b are dropped as the list is written again.
    EXPECT_EQ(a->GetAttribute("links"), "c;b;c");
    EXPECT_EQ(a->GetAttribute("buttons"), "x");
    // Index 3 is the place after id, links and buttons, so the attribute is still there and has
    // not moved.
    EXPECT_EQ(a->AttributeIndex("bullets"), 3) << "an empty list stays as it is";

    // The page is now named c, so C counts as a new name and the rename is carried out.
    EXPECT_TRUE(RenameNode(s.tree, a, "C")) << "names compare with case";
}

TEST(NodeCommands, RenameFolderTouchesNoReference) {
    TTestSite s("<folder id='f'/><page id='p'><links><link href='f'/></links></page>", "", "",
                " homepage='f'");
    // A folder may take the name of an existing page, unlike a page, which is refused any name in
    // use. The homepage and the link keep the old id, as they refer to pages.
    EXPECT_TRUE(RenameNode(s.tree, s.Node("f"), "p"));
    EXPECT_EQ(s.Outline(), "site[p p]");
    EXPECT_EQ(s.tree.Root()->GetAttribute("homepage"), "f");
    EXPECT_EQ(Hrefs(s.tree.FindPageNode("p")->FindChild("links")), "f ");
    EXPECT_TRUE(RenameNode(s.tree, s.tree.Root(), "root"));
}

TEST(NodeCommands, DeleteRemovesReferencesAndHomepage) {
    TTestSite s(
        "<page id='home'/>"
        "<page id='p'><links><link href='home'/><link href='home'/></links>"
        "<form><buttons><button href='home'/></buttons></form>"
        "<bullets><bullet href='home'/><bullet href='p'/></bullets></page>"
        "<folder id='f'><page id='q'/></folder>",
        "", "", " homepage='home'");

    EXPECT_EQ(ErrorMessage([&] { DeleteNode(s.tree, s.tree.Root()); }),
              "You can not delete the site (root) folder.");
    EXPECT_EQ(DeleteNode(s.tree, s.Node("f")), nullptr) << "a folder with nodes stays";
    EXPECT_EQ(s.Outline(), "site[home p f[q]]");

    // A successful delete returns the parent of the deleted node, while a refused one returns
    // null.
    EXPECT_EQ(DeleteNode(s.tree, s.Node("home")), s.tree.Root());
    EXPECT_EQ(s.Outline(), "site[p f[q]]");
    EXPECT_EQ(s.tree.Root()->AttributeIndex("homepage"), 1) << "present, after id";
    // The attribute is emptied rather than removed, so it keeps its index.
    EXPECT_EQ(s.tree.Root()->GetAttribute("homepage"), "");
    TSiteTree::Node* p = s.Node("p");
    EXPECT_EQ(Hrefs(p->FindChild("links")), "home ") << "one of each kind per page";
    EXPECT_EQ(Hrefs(p->FindPath("form/buttons")), "");
    EXPECT_EQ(Hrefs(p->FindChild("bullets")), "p ");

    TSiteTree::Node* f = s.Node("f");
    // Deleting q empties the folder, which is what lets the next call delete f.
    EXPECT_EQ(DeleteNode(s.tree, s.Node("q")), f);
    EXPECT_EQ(DeleteNode(s.tree, f), s.tree.Root());
    EXPECT_EQ(s.Outline(), "site[p]");
}

TEST(NodeCommands, Homepage) {
    TTestSite s("<folder id='f'><page id='p'/></folder>");
    // Setting a folder as homepage does nothing: the attribute is not even created.
    SetHomePage(s.tree, s.tree.Root());
    EXPECT_EQ(s.tree.Root()->AttributeIndex("homepage"), -1);
    SetHomePage(s.tree, s.Node("p"));
    EXPECT_EQ(s.tree.Root()->GetAttribute("homepage"), "p");
}

}  // namespace
