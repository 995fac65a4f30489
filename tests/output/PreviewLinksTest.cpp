#include <gtest/gtest.h>

#include "PreviewLinks.h"
#include "TestSite.h"

namespace {

TEST(PreviewLinks, LinkTargets) {
    const char* const cases[][2] = {
        {"../about/team.html", "team"},
        {"Team.HTML", "Team"},
        {"team.html", "team"},
        {"a/b/", "b/"},
        {"#anchor", "#anchor"},
        {"https://example.org/index.html", "index"},
        {"x.html.html", "x"},
        {"", ""},
        // Valid percent escapes are decoded once the last step is taken.
        {"../f/FAQ%3F.html", "FAQ?"},
        {"C%23.html", "C#"},
        {"100%25.html", "100%"},
        {"a%2fb%20c.html", "a/b c"},
        {"100%.html", "100%"},
        {"%zz%4.html", "%zz%4"},
        {"%2541.html", "%41"},
    };
    for (const auto& c : cases) EXPECT_EQ(LinkTargetId(c[0]), c[1]) << c[0];
}

TEST(PreviewLinks, ButtonTargets) {
    const char* const cases[][2] = {
        {"nav(\"../about/team.html\")", "team"},
        {"nav(\"next.HTML\")", "next"},
        {"nav('x.html')", ""},
        {"nav(\"only one", ""},
        {"", ""},
        {"a\"b/c.html/d\"e", "d"},
        // Backslash escapes are undone; an escaped quote does not end the string.
        {"nav(\"f/x\\\" y=\\\"1.html\")", "x\" y=\"1"},
        {"nav(\"a\\\\b.html\")", "a\\b"},
        {"nav(\"f/FAQ%3F.html\")", "FAQ?"},
        {"nav(\"100%25.html\")", "100%"},
        {"nav(\"a\\\")", ""},
        {"nav(\"a\\", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(ButtonTargetId(c[0]), c[1]) << c[0];
}

// A link in the preview leads where the generated site's link leads: to a
// list's further page, a tag's page, or the page whose file it names, even
// where another page has the same id; else to the first page of the id its
// last step names.
TEST(PreviewLinks, LinksLeadWhereTheGeneratedSitesLinksLead) {
    TTestSite s(
        "<page id='index'/><page id='home'/>"
        "<folder id='news' list='date'><page id='index'/><page id='a' date='2026-01-01' "
        "tags='Bread'/><page id='home'/></folder>"
        "<folder id='events' feed='yes'><page id='b'/></folder>"
        "<page id='about'><page id='team'/></page>");
    TPostIndex index(s.site, s.tree);
    struct Case {
        const char* from;
        const char* href;
        const char* page;  // its path; or a list's page below
        const char* folder;
        const char* tag;
        int listPage;
    } cases[] = {
        {"site/news/a", "index.html", "site/news/index", nullptr, nullptr, 0},
        {"site/news/a", "index-2.html", nullptr, "site/news", nullptr, 2},
        {"site/news/index", "../index.html", "site/index", nullptr, nullptr, 0},
        {"site/news/a", "home.html", "site/news/home", nullptr, nullptr, 0},
        {"site/news/a", "../home.html", "site/home", nullptr, nullptr, 0},
        {"site/news/a", "./../news/a.html#top", "site/news/a", nullptr, nullptr, 0},
        {"site/news/a", "../../tags/bread.html", nullptr, nullptr, "bread", 1},
        {"tags/bread", "bread.3.html?x", nullptr, nullptr, "bread", 3},
        {"tags/bread", "../site/news/a.html", "site/news/a", nullptr, nullptr, 0},
        // A folder without an index page writes its own.
        {"site/index", "events/index.html", nullptr, "site/events", nullptr, 1},
        {"site/index", "events/", nullptr, "site/events", nullptr, 1},
        {"site/index", "about/team.html", "site/about/team", nullptr, nullptr, 0},
        // Nothing of that name there: the first page of the id.
        {"site/news/a", "../../../home.html", "site/home", nullptr, nullptr, 0},
        {"site/news/a", "https://example.com/news/a.html", "site/news/a", nullptr, nullptr, 0},
        {"site/news/a", "index-1.html", nullptr, nullptr, nullptr, 0},
        {"site/news/a", "nowhere/b.html", "site/events/b", nullptr, nullptr, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.from) + " -> " + c.href);
        const TPreviewTarget target =
            PreviewLinkTarget(s.tree, index, c.from, c.href, "tags", TSiteEncoding("UTF-8"));
        EXPECT_EQ(target.Page ? s.tree.NodePath(target.Page) : "", c.page ? c.page : "");
        EXPECT_EQ(target.ListFolder ? s.tree.NodePath(target.ListFolder) : "",
                  c.folder ? c.folder : "");
        EXPECT_EQ(target.TagStem, c.tag ? c.tag : "");
        EXPECT_EQ(target.ListPage, c.listPage);
    }
}

}  // namespace
