/*
 * Checks how links between pages are built: first the relative folder path from one page to
 * another, then the menu, bullet and button HTML that uses such paths. Each fragment test parses a
 * small site, picks a page node as the starting point and passes it with the list of targets to a
 * builder. Targets are given by page id and looked up in the site tree, so the same id yields a
 * different address from a page in another folder.
 */
#include <gtest/gtest.h>

#include "LinkFragments.h"
#include "TestSite.h"

namespace {

// The result is only the folder part, without the file name, so two pages in one folder give an
// empty string. From "site/a/b/page1" to "site/c/d/page2" only "site" is shared: two steps up
// leave b and a, then "c/d/" leads down. Folder names are compared with case, but " a " and "a"
// count as the same folder.
TEST(LinkFragments, RelativePath) {
    const char* const cases[][3] = {
        {"site/index", "site/contact", ""},
        {"site/index", "site/index", ""},
        {"site/index", "site/about/team", "about/"},
        {"site/about/team", "site/index", "../"},
        {"site/about/team", "site/news/today", "../news/"},
        {"site/a/b/page1", "site/a/page2", "../"},
        {"site/a/page1", "site/a/b/c/page2", "b/c/"},
        {"site/a/b/page1", "site/c/d/page2", "../../c/d/"},
        {"site/About/x", "site/about/y", "../about/"},
        {"site", "site/a/b", ""},
        {"site/ a /x", "site/a/y", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(RelativePath(c[0], c[1]), c[2]) << c[0] << " -> " << c[1];
    }
}

// The links of index mix good targets with an id that no page has ("gone"), a link without href
// and a repeated one. Pages here have no title, so labels are ids.
const char* const kSite =
    "<page id='index'><links><link href='index'/><link href='gone'/><link href='team'/>"
    "<link/><link href='index'/></links>"
    "<bullets><bullet href='team'/><bullet href='my page'/></bullets>"
    "<form><buttons><button href='team'/></buttons></form></page>"
    "<page id='my page'/>"
    "<folder id='about'><page id='team'><links><link href='index'/></links>"
    "<bullets><bullet href='gone'/></bullets></page></folder>";

TEST(LinkFragments, MenuBulletsAndButtons) {
    TTestSite s(kSite);
    const TSiteTree::Node* index = s.Node("index");
    const TmekXMLNode2* links = index->FindChild("links");
    // Five links give three entries: the unknown id and the missing href are dropped without a
    // separator, while the repeated index stays.
    EXPECT_EQ(BuildLinkMenu(s.tree, index, links, ""),
              "<a href=\"index.html\" class=\"link\">index</a>&nbsp;"
              "<a href=\"about/team.html\" class=\"link\">team</a>&nbsp;"
              "<a href=\"index.html\" class=\"link\">index</a>&nbsp;");
    EXPECT_EQ(BuildLinkMenu(s.tree, index, links, "vertical"),
              "<a href=\"index.html\" class=\"link\">index</a><br>"
              "<a href=\"about/team.html\" class=\"link\">team</a><br>"
              "<a href=\"index.html\" class=\"link\">index</a><br>");
    // Only the exact lower-case "vertical" puts each link on its own line; other spellings fall
    // back to the horizontal form.
    EXPECT_EQ(BuildLinkMenu(s.tree, index, links, "Vertical"),
              BuildLinkMenu(s.tree, index, links, "horizontal"));

    EXPECT_EQ(BuildBulletList(s.tree, index, index->FindChild("bullets")),
              "<ul>\r\n<li><a href='about/team.html'>team</a></li>\r\n"
              "<li><a href='my page.html'>my page</a></li>\r\n</ul>\r\n");
    EXPECT_EQ(BuildButtonBar(s.tree, index, index->FindPath("form/buttons")),
              "<input type='button' onclick='nav(\"about/team.html\")' value='team'>&nbsp;");

    const TSiteTree::Node* team = s.Node("team");
    EXPECT_EQ(BuildLinkMenu(s.tree, team, team->FindChild("links"), ""),
              "<a href=\"../index.html\" class=\"link\">index</a>&nbsp;");
    // A list whose bullets all lead nowhere still gives an empty ul, whereas a list node without
    // bullets, as below, gives no markup at all.
    EXPECT_EQ(BuildBulletList(s.tree, team, team->FindChild("bullets")), "<ul>\r\n</ul>\r\n");
    TmekXMLNode2 empty("links");
    EXPECT_EQ(BuildBulletList(s.tree, team, &empty), "");
    EXPECT_EQ(BuildLinkMenu(s.tree, team, &empty, ""), "");
}

TEST(LinkFragments, TitlesInPlaceOfIds) {
    TTestSite s(
        "<page id='index' title='Home'><links><link href='team'/><link href='plain'/></links>"
        "<bullets><bullet href='team'/></bullets>"
        "<form><buttons><button href='team'/></buttons></form></page>"
        "<page id='plain'/><page id='team' title=\"Baker's &amp; Co\"/>");
    const TSiteTree::Node* index = s.Node("index");
    EXPECT_EQ(BuildLinkMenu(s.tree, index, index->FindChild("links"), "", TLinkLabel::Title),
              "<a href=\"team.html\" class=\"link\">Baker's &amp; Co</a>&nbsp;"
              "<a href=\"plain.html\" class=\"link\">plain</a>&nbsp;")
        << "the id where the title is empty; a title is HTML";
    EXPECT_EQ(BuildBulletList(s.tree, index, index->FindChild("bullets"), TLinkLabel::Title),
              "<ul>\r\n<li><a href='team.html'>Baker's &amp; Co</a></li>\r\n</ul>\r\n");
    // The value stands between single quotes, so the apostrophe must become &#39; or it would end
    // the attribute. Encoding the "&" again would show "&amp;" on the button.
    EXPECT_EQ(BuildButtonBar(s.tree, index, index->FindPath("form/buttons"), TLinkLabel::Title),
              "<input type='button' onclick='nav(\"team.html\")' "
              "value='Baker&#39;s &amp; Co'>&nbsp;")
        << "a title is HTML already: only its quote is encoded";
}

// With the id x both in the root and in folder f, the later page in the document wins: the link is
// "f/x.html", not "x.html".
TEST(LinkFragments, DuplicateIdsLeadToTheLastPage) {
    TTestSite s(
        "<page id='a'><links><link href='x'/></links></page><page id='x'/>"
        "<folder id='f'><page id='x'/></folder>");
    EXPECT_EQ(BuildLinkMenu(s.tree, s.Node("a"), s.Node("a")->FindChild("links"), ""),
              "<a href=\"f/x.html\" class=\"link\">x</a>&nbsp;");
}

}  // namespace
