/*
 * Checks the element tree in memory, with no parsing involved: attributes, text, child and path
 * lookup, moving, deleting, and the list that holds children. The cases put a root on the stack
 * and keep plain pointers to its children; the parent owns those, so a pointer is good only until
 * its element is deleted. Lookups that find nothing give nullptr, an empty string or -1, while a
 * list position out of range throws EmekError.
 */
#include <gtest/gtest.h>

#include "mekXMLNode2.h"

namespace {

std::unique_ptr<TmekXMLNode2> Element(const char* name) {
    return std::make_unique<TmekXMLNode2>(name);
}

TEST(Node, Attributes) {
    TmekXMLNode2 e;
    EXPECT_EQ(e.GetAttribute("title"), "");
    // A missing attribute reads as an empty string, so only the index tells it from one that was
    // set empty, like homepage below.
    EXPECT_EQ(e.AttributeIndex("title"), -1);
    e.SetAttribute("homepage", "");
    EXPECT_EQ(e.Attributes().Count(), 1);
    e.SetId("a");
    e.SetAttribute("title", "T");
    e.SetAttribute("id", "b");  // keeps its place
    ASSERT_EQ(e.Attributes().Count(), 3);
    // The order is homepage, id, title: SetId writes the ordinary id attribute, and setting that
    // again replaces the value in place.
    EXPECT_EQ(e.Attributes().Items(1)->Name, "id");
    EXPECT_EQ(e.Attributes().Items(1)->Value, "b");
    EXPECT_EQ(e.GetId(), "b");
    EXPECT_EQ(e.AttributeIndex("title"), 2);
    EXPECT_EQ(e.GetAttribute("Title"), "");
}

TEST(Node, SetTextDecidesCData) {
    TmekXMLNode2 e;
    e.SetText("a<b");
    EXPECT_TRUE(e.WriteAsCData());
    e.SetText("a>b");
    EXPECT_TRUE(e.WriteAsCData());
    e.SetText("a&amp;b 'q' \"q\"");
    EXPECT_FALSE(e.WriteAsCData());
    // Each SetText decides anew, so the flag that "<" turns on must go off again with the empty
    // text.
    e.SetText("<");
    e.SetText("");
    EXPECT_FALSE(e.WriteAsCData());
}

TEST(Node, ChildLookups) {
    TmekXMLNode2 page("page");
    EXPECT_EQ(page.FindChildByAttribute("href", "x"), nullptr);
    TmekXMLNode2* links1 = page.AddNewChild("links");
    links1->SetText("first");
    TmekXMLNode2* links2 = page.AddNewChild("links");
    EXPECT_NE(links1, links2);
    EXPECT_EQ(page.FindChild("links"), links1);
    EXPECT_EQ(page.EnsureChild("links"), links1);
    EXPECT_EQ(page.ChildText("links"), "first");
    EXPECT_EQ(page.ChildText("none"), "");
    EXPECT_EQ(page.FindChild("Links"), nullptr);
    EXPECT_EQ(page.Children().Count(), 2);
    EXPECT_EQ(links1->Parent(), &page);

    links2->SetAttribute("href", "x");
    EXPECT_EQ(page.FindChildByAttribute("href", "x"), links2);
    // links1 has no href and comes first, so it is the match although links2 has the attribute.
    EXPECT_EQ(page.FindChildByAttribute("href", ""), links1)
        << "a missing attribute reads as empty";
}

TEST(Node, Paths) {
    TmekXMLNode2 root("quillmark");
    TmekXMLNode2* site = root.AddNewChild("site");
    TmekXMLNode2* folder = site->AddNewChild("folder");
    TmekXMLNode2* config = root.AddNewChild("config");

    EXPECT_EQ(root.FindPath("site/folder"), folder);
    EXPECT_EQ(root.FindPath("site/folder/"), folder);
    // An empty step ends the walk at the element reached so far, here site. With a leading slash
    // nothing has been reached yet, hence nullptr.
    EXPECT_EQ(root.FindPath("site//folder"), site);
    EXPECT_EQ(root.FindPath("/site"), nullptr);
    EXPECT_EQ(root.FindPath("site"), site);
    EXPECT_EQ(root.FindPath("site/none"), nullptr);
    EXPECT_EQ(root.FindPath("site\\folder"), nullptr);

    EXPECT_EQ(root.EnsurePath("/x"), nullptr);
    EXPECT_EQ(root.Children().Count(), 2);
    TmekXMLNode2* templ = root.EnsurePath("config/template");
    EXPECT_EQ(templ->Parent(), config);
    EXPECT_EQ(root.EnsurePath("config/template"), templ);
    // A backslash does not separate steps, so the whole string becomes the name of one child of
    // the root.
    TmekXMLNode2* odd = root.EnsurePath("site\\folder");
    EXPECT_EQ(odd->Name(), "site\\folder");
    EXPECT_EQ(odd->Parent(), &root);
    EXPECT_EQ(root.EnsurePath("site\\folder"), odd);
}

TEST(Node, MoveAndDelete) {
    TmekXMLNode2 root("root");
    TmekXMLNode2* a = root.AddNewChild("a");
    TmekXMLNode2* b = root.AddNewChild("b");
    TmekXMLNode2* a1 = a->AddNewChild("a1");
    a1->AddNewChild("deep")->AddNewChild("deeper");

    EXPECT_FALSE(root.MoveToParent(a)) << "the root has no parent";
    TmekXMLNode2 loose("loose");
    EXPECT_FALSE(loose.MoveToParent(a));
    EXPECT_FALSE(a->MoveToParent(a1)) << "an element cannot move below itself";
    EXPECT_FALSE(a->MoveToParent(a));

    EXPECT_TRUE(a1->MoveToParent(b));
    EXPECT_EQ(a1->Parent(), b);
    EXPECT_EQ(a->Children().Count(), 0);
    EXPECT_EQ(b->Children().Last(), a1);

    root.DeleteChild(b);  // frees b with a1 and below
    // b and a1 dangle from here on, so only counts are checked.
    EXPECT_EQ(root.Children().Count(), 1);
    root.DeleteChild(&loose);  // not a child: nothing happens
    EXPECT_EQ(root.Children().Count(), 1);
}

TEST(NodeList, PositionsAndOwnership) {
    TmekXMLNodes list;
    TmekXMLNode2* a = list.Add(Element("a"));
    TmekXMLNode2* b = list.Add(Element("b"));
    TmekXMLNode2* c = list.Insert(0, Element("c"));
    EXPECT_EQ(list.IndexOf(c), 0);
    EXPECT_EQ(list.IndexOf(a), 1);
    // The list is c, a, b before the exchange and b, a, c after it.
    list.Exchange(0, 2);
    EXPECT_EQ(list.Items(0), b);
    EXPECT_EQ(list.Items(2), c);

    std::unique_ptr<TmekXMLNode2> detached = list.Extract(1);
    EXPECT_EQ(detached.get(), a);
    EXPECT_EQ(list.IndexOf(a), -1);
    EXPECT_EQ(list.Count(), 2);

    for (int bad : {-1, 2}) {
        try {
            list.Items(bad);
            ADD_FAILURE() << "no error for " << bad;
        } catch (const EmekError& e) {
            EXPECT_EQ(std::string(e.what()),
                      "List index out of bounds (" + std::to_string(bad) + ")");
        }
    }
    // With two elements, position 2 appends and 3 is refused. The refusal has to be tried first,
    // as the append would make 3 a valid place.
    EXPECT_THROW(list.Insert(3, Element("x")), EmekError);
    EXPECT_NO_THROW(list.Insert(2, Element("x")));
    EXPECT_THROW(list.Exchange(0, 3), EmekError);
}

TEST(Node, WritableNames) {
    for (const char* ok : {"a", "page", "a:b", "x-1", "\xE9t\xE9", "!--", "?x", "CDATA"}) {
        EXPECT_TRUE(IsWritableXMLName(ok)) << ok;
    }
    // Blanks, a control character, markup characters and the empty name are refused. The last
    // entry would open a CDATA section once "<" is written before it, while CDATA alone is an
    // ordinary name.
    for (const char* bad :
         {"", "a b", "a/b", "a=b", "a'b", "a\"b", "a<b", "a>b", "a\tb", "\x01", "![CDATA[x"}) {
        EXPECT_FALSE(IsWritableXMLName(bad)) << bad;
    }
}

}  // namespace
