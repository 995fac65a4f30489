/*
 * Checks how TSiteTree presents the page and folder elements of a site document: their order,
 * rows, look-ups by id and paths, and what these answer after edits, undo and a reload. All tests
 * but the last build their document from an XML fragment through TTestSite, whose tree reads the
 * same document that its site holds. The edits that are to be undone each run inside a TUndoScope,
 * so one Undo on the journal takes back one block. After such edits the tree is asked straight
 * away, without a new Build; Build is called again only after LoadText has replaced the whole
 * document.
 */
#include <gtest/gtest.h>

#include "SiteFormat.h"
#include "TestSite.h"

namespace {

TEST(SiteTree, ShowsFoldersAndPagesInDocumentOrder) {
    TTestSite s(
        "<page id='a'><description>x</description><page id='inner'/></page>"
        "<notes>n</notes><folder id='b'><page id='c'/><links/></folder>");
    EXPECT_EQ(s.Outline(), "site[a[inner] b[c]]");
    // Rows count pages and folders only: notes stands between a and b in the XML, yet b is row 1
    // and not 2.
    EXPECT_EQ(s.tree.Row(s.Node("b")), 1);
    EXPECT_EQ(s.tree.ParentNode(s.Node("c")), s.Node("b"));
    EXPECT_EQ(s.tree.ParentNode(s.tree.Root()), nullptr);
    EXPECT_EQ(s.tree.ChildAt(s.tree.Root(), 2), nullptr);
    EXPECT_TRUE(s.tree.Contains(s.Node("inner")));
    // The description is an element of the document but no node of the tree, so Contains must tell
    // the two apart.
    EXPECT_FALSE(s.tree.Contains(s.Node("a")->FindChild("description")));

    std::string order;
    // ForEach visits a parent before its children and finishes a branch before the next one: inner
    // comes before b.
    s.tree.ForEach([&](const TSiteTree::Node* node) { order += node->GetId() + " "; });
    EXPECT_EQ(order, "site a inner b c ");
}

TEST(SiteTree, PageLookupsAndPaths) {
    TTestSite s(
        "<page id='x' title='first'/><folder id='f'><page id='x' title='last'/>"
        "<folder id='x'/></folder>");
    // Three elements share the id x. FindPageNode gives the last page in document order and
    // FindFirstPage the first; the folder x, later than both, is passed over.
    EXPECT_EQ(s.tree.FindPageNode("x")->GetAttribute("title"), "last");
    EXPECT_EQ(s.tree.FindFirstPage("x")->GetAttribute("title"), "first");
    EXPECT_EQ(s.tree.FindPageNode("f"), nullptr) << "folders are not pages";
    EXPECT_EQ(s.tree.FindPageNode("X"), nullptr);
    EXPECT_EQ(s.tree.NodePath(s.tree.Root()), "site");
    EXPECT_EQ(s.tree.NodePath(s.tree.FindPageNode("x")), "site/f/x");
    {
        // A living FrozenIndex must not alter the answers: still the last duplicate, and nullptr
        // for an unknown id.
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
    // Looks the id up through both overloads, which must agree, and returns the path or "-" when
    // there is no such page. The view is copied to a string before scratch goes out of scope.
    auto path = [&](std::string_view id) {
        const TSiteTree::Node* page = s.tree.FindPageNode(id);
        std::string scratch;
        std::string_view view;
        EXPECT_EQ(s.tree.FindPageNode(id, scratch, view), page);
        return page ? std::string(view) : std::string("-");
    };
    EXPECT_EQ(path("b"), "site/f/b");

    const std::uint64_t before = s.site.Doc().ShapeChanges();
    // Made outside a step, but before the first one, so no history that the undos below need is
    // lost.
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
    // The undos run backwards through delete, move and rename, and the index has to follow each of
    // them.
    journal.Undo();
    EXPECT_EQ(path("a"), "site/a");
    journal.Undo();
    EXPECT_EQ(path("c"), "site/f/c");
    journal.Undo();
    EXPECT_EQ(path("b"), "site/f/b");
    EXPECT_EQ(path("c"), "-");
    journal.Redo();
    EXPECT_EQ(path("c"), "site/f/c");

    s.site.LoadText(
        "<quillmark><site><folder id='site'><page id='new'/></folder></site></quillmark>", "");
    s.tree.Build();
    EXPECT_EQ(path("new"), "site/new");
    EXPECT_EQ(path("c"), "-");
}

// The view asks for rows in turn and for the same row again; the answers
// it is given stay true through every change of the document's shape.
TEST(SiteTree, RowsAndCountsFollowEveryChange) {
    TTestSite s(
        "<page id='a'/><notes>n</notes><folder id='f'><page id='b'/><page id='c'/></folder>");
    TUndoJournal& journal = s.site.Journal();
    // The node's children as the view sees them: "id@row" for each, the row
    // asked of the child itself; ChildAt past the end gives nothing.
    auto rows = [&](const char* id) {
        // An empty id stands for the root folder.
        const TSiteTree::Node* node = *id ? s.Node(id) : s.tree.Root();
        std::string seen;
        const int count = s.tree.ChildCount(node);
        for (int row = 0; row < count; ++row) {
            const TSiteTree::Node* child = s.tree.ChildAt(node, row);
            seen += std::string(child->GetId()) + "@" + std::to_string(s.tree.Row(child)) + " ";
            EXPECT_EQ(s.tree.Row(child), row) << "asked again";
        }
        EXPECT_EQ(s.tree.ChildAt(node, count), nullptr);
        return seen;
    };
    EXPECT_EQ(rows("f"), "b@0 c@1 ");
    EXPECT_EQ(s.tree.ChildAt(s.Node("f"), 1)->GetId(), "c") << "a row before the last one asked";
    EXPECT_EQ(s.tree.ChildAt(s.Node("f"), 0)->GetId(), "b");
    // Each change comes right after the root's rows were asked for, so that
    // an answer kept from before it would show.
    EXPECT_EQ(rows(""), "a@0 f@1 ");

    {
        TUndoScope step(&journal, "move");
        s.Node("b")->MoveToParent(s.tree.Root());
    }
    EXPECT_EQ(rows("f"), "c@0 ");
    EXPECT_EQ(rows(""), "a@0 f@1 b@2 ");
    {
        TUndoScope step(&journal, "add");
        TmekXMLNode2* page = s.tree.Root()->AddNewChild(site::kPage);
        page->SetId("z");
        // The new page is moved from the end to index 0, so every later row shifts by one. Adding,
        // naming and moving share one step, which a single Undo takes back.
        page->MoveTo(s.tree.Root(), 0);
    }
    EXPECT_EQ(rows(""), "z@0 a@1 f@2 b@3 ");
    {
        TUndoScope step(&journal, "delete");
        s.tree.Root()->DeleteChild(s.Node("a"));
    }
    EXPECT_EQ(rows(""), "z@0 f@1 b@2 ");
    journal.Undo();
    journal.Undo();
    journal.Undo();
    EXPECT_EQ(rows(""), "a@0 f@1 ");
    EXPECT_EQ(rows("f"), "b@0 c@1 ");
}

TEST(SiteTree, MissingRootFolder) {
    TSiteDocument site;
    site.New("");
    // Without its root folder the document has nothing for Build to start from. The tree's
    // constructor stays outside the try, as only Build is expected to throw.
    site.Doc().FindChild("site")->DeleteChild(site.RootFolder());
    TSiteTree tree(site.Doc());
    try {
        tree.Build();
        ADD_FAILURE() << "no error";
    } catch (const EmekError& e) {
        EXPECT_EQ(std::string(e.what()), "Missing quillmark/site/folder tag.");
    }
    // A failed Build must leave the tree empty, not half filled.
    EXPECT_TRUE(tree.Empty());
}

}  // namespace
