#include <gtest/gtest.h>

#include "SiteFormat.h"
#include "TestSite.h"

namespace {

TEST(SiteTree, ShowsFoldersAndPagesInDocumentOrder) {
    TTestSite s(
        "<page id='a'><description>x</description><page id='inner'/></page>"
        "<notes>n</notes><folder id='b'><page id='c'/><links/></folder>");
    EXPECT_EQ(s.Outline(), "site[a[inner] b[c]]");
    EXPECT_EQ(s.tree.Row(s.Node("b")), 1);
    EXPECT_EQ(s.tree.ParentNode(s.Node("c")), s.Node("b"));
    EXPECT_EQ(s.tree.ParentNode(s.tree.Root()), nullptr);
    EXPECT_EQ(s.tree.ChildAt(s.tree.Root(), 2), nullptr);
    EXPECT_TRUE(s.tree.Contains(s.Node("inner")));
    EXPECT_FALSE(s.tree.Contains(s.Node("a")->FindChild("description")));

    std::string order;
    s.tree.ForEach([&](const TSiteTree::Node* node) { order += node->GetId() + " "; });
    EXPECT_EQ(order, "site a inner b c ");
}

TEST(SiteTree, PageLookupsAndPaths) {
    TTestSite s(
        "<page id='x' title='first'/><folder id='f'><page id='x' title='last'/>"
        "<folder id='x'/></folder>");
    EXPECT_EQ(s.tree.FindPageNode("x")->GetAttribute("title"), "last");
    EXPECT_EQ(s.tree.FindFirstPage("x")->GetAttribute("title"), "first");
    EXPECT_EQ(s.tree.FindPageNode("f"), nullptr) << "folders are not pages";
    EXPECT_EQ(s.tree.FindPageNode("X"), nullptr);
    EXPECT_EQ(s.tree.NodePath(s.tree.Root()), "site");
    EXPECT_EQ(s.tree.NodePath(s.tree.FindPageNode("x")), "site/f/x");
    {
        TSiteTree::FrozenIndex index(s.tree);
        EXPECT_EQ(s.tree.FindPageNode("x")->GetAttribute("title"), "last");
        EXPECT_EQ(s.tree.FindPageNode("nothing"), nullptr);
    }
}

// Look-ups outside generation come from an index made again after the
// document's names, attributes or shape changed, also by undo.
TEST(SiteTree, PageLookupsFollowEveryChangeAndUndo) {
    TTestSite s("<page id='a'/><folder id='f'><page id='b'/></folder>");
    TUndoJournal& journal = s.site.Journal();
    auto path = [&](std::string_view id) {
        const TSiteTree::Node* page = s.tree.FindPageNode(id);
        std::string scratch;
        std::string_view view;
        EXPECT_EQ(s.tree.FindPageNode(id, scratch, view), page);
        return page ? std::string(view) : std::string("-");
    };
    EXPECT_EQ(path("b"), "site/f/b");

    const std::uint64_t before = s.site.Doc().ShapeChanges();
    s.Node("a")->EnsureChild(site::kDescription)->SetText("typed");
    EXPECT_EQ(s.site.Doc().ShapeChanges(), before + 1) << "the description was added";
    s.Node("a")->FindChild(site::kDescription)->SetText("typed more");
    EXPECT_EQ(s.site.Doc().ShapeChanges(), before + 1) << "texts are not counted";

    {
        TUndoScope step(&journal, "rename");
        s.Node("b")->SetId("c");
    }
    EXPECT_EQ(path("b"), "-");
    EXPECT_EQ(path("c"), "site/f/c");
    {
        TUndoScope step(&journal, "move");
        s.Node("c")->MoveToParent(s.tree.Root());
    }
    EXPECT_EQ(path("c"), "site/c");
    {
        TUndoScope step(&journal, "delete");
        s.tree.Root()->DeleteChild(s.Node("a"));
    }
    EXPECT_EQ(path("a"), "-");
    journal.Undo();
    EXPECT_EQ(path("a"), "site/a");
    journal.Undo();
    EXPECT_EQ(path("c"), "site/f/c");
    journal.Undo();
    EXPECT_EQ(path("b"), "site/f/b");
    EXPECT_EQ(path("c"), "-");
    journal.Redo();
    EXPECT_EQ(path("c"), "site/f/c");

    s.site.LoadText("<quillmark><site><folder id='site'><page id='new'/></folder></site></quillmark>", "");
    s.tree.Build();
    EXPECT_EQ(path("new"), "site/new");
    EXPECT_EQ(path("c"), "-");
}

TEST(SiteTree, MissingRootFolder) {
    TSiteDocument site;
    site.New("");
    site.Doc().FindChild("site")->DeleteChild(site.RootFolder());
    TSiteTree tree(site.Doc());
    try {
        tree.Build();
        ADD_FAILURE() << "no error";
    } catch (const EmekError& e) {
        EXPECT_EQ(std::string(e.what()), "Missing quillmark/site/folder tag.");
    }
    EXPECT_TRUE(tree.Empty());
}

}  // namespace
