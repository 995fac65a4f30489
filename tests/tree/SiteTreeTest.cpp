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
