// The lists of posts as pages show them: [pagelist] with its items, the
// pages of a long list and the links between them, tag pages and [tags],
// and [feedlink].

#include <gtest/gtest.h>

#include "PageRenderer.h"
#include "TestSite.h"

namespace {

// The node at a path such as "site/news/index".
const TSiteTree::Node* At(const TTestSite& s, const std::string& path) {
    // The walk goes over the whole tree and cannot stop early, so the first match is kept by hand.
    const TSiteTree::Node* found = nullptr;
    s.tree.ForEach([&](const TSiteTree::Node* node) {
        if (!found && s.tree.NodePath(node) == path) found = node;
    });
    // An EXPECT and not an ASSERT, because an ASSERT returns without a value and so cannot stand
    // in a function that gives one back. After a failure the caller gets null.
    EXPECT_NE(found, nullptr) << "no node at " << path;
    return found;
}

// A folder of n dated posts p1 (the oldest) .. pn, with an index page.
std::string Posts(int n, bool index = true) {
    // Each date is the post's number as a day of January 2026, so n may go up to 31. The pages are
    // written oldest first, the reverse of the order a list shows them in. With n of 0 only the
    // index page is left, and without that an empty folder.
    std::string xml = "<folder id='news' list='date'>";
    if (index) xml += "<page id='index' title='News'/>";
    for (int i = 1; i <= n; ++i) {
        char date[32];
        std::snprintf(date, sizeof date, "2026-01-%02d", i);
        xml += "<page id='p" + std::to_string(i) + "' date='" + date + "' summary='S" +
               std::to_string(i) + "'/>";
    }
    return xml + "</folder>";
}

// The list item expected for post i of Posts, with no item block in the template and seen from a
// page of the same folder. The posts have no title, so the id serves as one. Any change to the
// dates or summaries there has to be made here too.
std::string Item(int i) {
    char date[32];
    std::snprintf(date, sizeof date, "2026-01-%02d", i);
    const std::string n = std::to_string(i);
    return "<li><a href=\"p" + n + ".html\">p" + n + "</a> <time datetime=\"" + date + "\">" +
           date + "</time><p>S" + n + "</p></li>\r\n";
}

TEST(PostListsRender, APageOfTheListAtTheBoundaries) {
    // pagesize 3: 0, 1, 3 and 4 posts.
    struct Case {
        // The last row asks for page 3 where four posts fill only two pages: it has no items, and
        // no link back either.
        int posts;
        int page;
        std::vector<int> items;  // newest first
        bool newer, older;
    } cases[] = {
        {0, 1, {}, false, false},       {1, 1, {1}, false, false}, {3, 1, {3, 2, 1}, false, false},
        {4, 1, {4, 3, 2}, false, true}, {4, 2, {1}, true, false},  {4, 3, {}, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.posts << " posts, page " << c.page);
        // The L: stands inside the block, so an empty list has to take it away as well.
        TTestSite s(Posts(c.posts),
                    "<!--psbob:pagelist-->L:[pagelist]<!--pseob:pagelist-->|[newer]|[older]");
        s.site.Doc().FindChild("config")->SetAttribute("pagesize", "3");
        TPageRenderer renderer(s.site, s.tree);
        // The list is asked for by its folder, not by the index page.
        renderer.RenderListPage(At(s, "site/news"), c.page);
        std::string list;
        if (!c.items.empty()) {
            list = "L:<ul class=\"pagelist\">\r\n";
            for (int i : c.items) list += Item(i);
            list += "</ul>\r\n";
        }
        // Page 2 leads back to index.html, since the first page has no number in its name; a later
        // page would lead to index-2.html.
        const std::string newer = c.newer ? std::string("<a href=\"") +
                                                (c.page == 2 ? "index.html" : "index-2.html") +
                                                "\" rel=\"prev\">Newer</a>"
                                          : "";
        // Page 1 leads on to index-2.html, one more than its own number.
        const std::string older = c.older ? "<a href=\"index-" + std::to_string(c.page + 1) +
                                                ".html\" rel=\"next\">Older</a>"
                                          : "";
        EXPECT_EQ(WithoutBlockMarkers(renderer.Text()), list + "|" + newer + "|" + older);
        if (c.page == 1) {
            // The index page's own render is the list's first page.
            renderer.RenderPage(At(s, "site/news/index"));
            EXPECT_EQ(WithoutBlockMarkers(renderer.Text()), list + "|" + newer + "|" + older);
        }
    }
}

TEST(PostListsRender, TheTemplatesItemBlockMakesEachItem) {
    // The three posts cover the ways an item is filled. The first has a title to escape and a
    // time; the second takes its id as title, and its summary from the first paragraph of the
    // description, without the heading or the tags; the third has an apostrophe in its id, which
    // must be escaped inside the quoted link.
    TTestSite s(
        "<folder id='news'><page id='index'/>"
        "<page id='a' title='A &amp; B' date='2026-03-02T09:30'/>"
        "<page id='b'><description><![CDATA[<h1>Head</h1><p>First <b>words</b> here.</p>"
        "<p>More.</p>]]></description></page>"
        "<page id=\"it's\" date='2026-03-01'/></folder>",
        "<ul>[pagelist]</ul><!--psbob:pageitem--><li><a href='[item.link]'>[item.title]</a>"
        "<!--psbob:item.date--> on <time datetime=\"[item.date.iso]\">[item.date]</time>"
        "<!--pseob:item.date-->: [item.summary]</li><!--pseob:pageitem-->[page.title]");
    // Only [item.date] follows this format. The iso field keeps the date as the page gives it,
    // with its time.
    s.site.Doc().FindChild("config")->SetAttribute("dateformat", "d MMMM yyyy");
    TPageRenderer renderer(s.site, s.tree);
    renderer.RenderPage(At(s, "site/news/index"));
    // Tree order in a folder not listed by date; the block is gone where it
    // stood; an item without a date loses its date block.
    EXPECT_EQ(WithoutBlockMarkers(renderer.Text()),
              "<ul><li><a href='a.html'>A &amp; B</a> on <time datetime=\"2026-03-02T09:30\">2 "
              "March 2026</time>: </li>"
              "<li><a href='b.html'>b</a>: First words here.</li>"
              "<li><a href='it&#39;s.html'>it's</a> on <time datetime=\"2026-03-01\">1 March "
              "2026</time>: </li></ul>index");
    // Not an index page: no list, and still no block.
    renderer.RenderPage(At(s, "site/news/a"));
    EXPECT_EQ(renderer.Text(), "<ul></ul>A &amp; B");
}

TEST(PostListsRender, AFolderWithoutAnIndexPageListsInItsOwnRendering) {
    // There is no index page here, so the folder itself has to supply the title and the first page
    // of the list.
    TTestSite s(Posts(3, false), "[page.title]|[menuclass]|[pagelist]|[older]|[breadcrumb]");
    s.site.Doc().FindChild("config")->SetAttribute("pagesize", "2");
    TPageRenderer renderer(s.site, s.tree);
    // This is what tells a folder that must write its own index from one whose index page does it.
    EXPECT_TRUE(renderer.Posts().WritesOwnIndex(At(s, "site/news")));
    renderer.RenderFolder(At(s, "site/news"));
    // Three posts at two to a page put the two newest here. The title is the folder's id, and the
    // trail is that one name, without a link.
    EXPECT_EQ(renderer.Text(), "news|menu|<ul class=\"pagelist\">\r\n" + Item(3) + Item(2) +
                                   "</ul>\r\n|<a href=\"index-2.html\" rel=\"next\">Older</a>|"
                                   "<nav class=\"breadcrumb\">news</nav>");
    // The second page holds the oldest post alone, so the field for older posts is empty. The
    // title and the trail are the same as on the first page.
    renderer.RenderListPage(At(s, "site/news"), 2);
    EXPECT_EQ(renderer.Text(), "news|menu|<ul class=\"pagelist\">\r\n" + Item(1) +
                                   "</ul>\r\n||<nav class=\"breadcrumb\">news</nav>");
    // A post's way up leads to that index.
    renderer.RenderPage(At(s, "site/news/p1"));
    EXPECT_EQ(renderer.Text(),
              "p1|menu|||<nav class=\"breadcrumb\"><a "
              "href=\"index.html\">news</a> &#8250; p1</nav>");
}

TEST(PostListsRender, TagsLinkToTheirPagesAndEachTagPageListsItsPosts) {
    // Both layouts are run, since every link from a tag page to a post depends on whether the
    // folder site lies between them.
    for (const bool webRoot : {false, true}) {
        SCOPED_TRACE(webRoot ? "web root" : "below the root folder");
        TTestSite s(
            "<page id='home' title='Home'/>"
            "<folder id='news' list='date'>"
            "<page id='a' date='2026-01-01' tags='Bread, C#'/>"
            "<page id='b' date='2026-02-01' tags='bread , cakes'/>"
            "<page id='c' tags='C++'/></folder>",
            "[page.title]|[tags]|[pagelist]|[siteroot]|[breadcrumb]", "", " homepage='home'");
        if (webRoot) s.site.Doc().FindChild("config")->SetAttribute("webroot", "yes");
        s.site.Doc().FindChild("config")->SetAttribute("assets", "files");
        TPageRenderer renderer(s.site, s.tree);
        const auto& tags = renderer.Posts().Tags();
        // An ASSERT, because the lines below read the tags by index. The tag bread of page b,
        // written with a space before the comma, counts as Bread and adds none.
        ASSERT_EQ(tags.size(), 4u);
        EXPECT_EQ(tags[0].Name, "Bread");
        EXPECT_EQ(tags[1].Stem, "c");
        EXPECT_EQ(tags[2].Stem, "cakes");
        // C# and C++ both come down to the stem c. The first in the tree keeps it, and the second
        // gets a number.
        EXPECT_EQ(tags[3].Stem, "c-2");

        // The way from a post to the top of the output: one folder up from news, two from
        // site/news. [siteroot] has the same value.
        const std::string up = webRoot ? "../" : "../../";
        renderer.RenderPage(At(s, "site/news/a"));
        EXPECT_EQ(renderer.Text(),
                  "a|<a href=\"" + up + "tags/bread.html\" rel=\"tag\">Bread</a>, <a href=\"" + up +
                      "tags/c.html\" rel=\"tag\">C#</a>||" + up +
                      "|<nav class=\"breadcrumb\"><a href=\"../home.html\">Home</a> &#8250; <a "
                      "href=\"index.html\">news</a> &#8250; a</nav>");

        // The tag's own page: newest first, links from tags/ to the posts.
        renderer.RenderTagPage(tags[0], 1);
        // The tags folder stands at the top of the output in both layouts, so only the part after
        // the first step up differs.
        const std::string posts = webRoot ? "../news/" : "../site/news/";
        // The post b is listed first as the newer one, though a comes first in the tree.
        // [siteroot] is one step up in both layouts, unlike on the posts.
        EXPECT_EQ(renderer.Text(),
                  "Bread||<ul class=\"pagelist\">\r\n<li><a href=\"" + posts +
                      "b.html\">b</a> <time datetime=\"2026-02-01\">2026-02-01</time></li>\r\n"
                      "<li><a href=\"" +
                      posts +
                      "a.html\">a</a> <time datetime=\"2026-01-01\">2026-01-01</time></li>\r\n"
                      "</ul>\r\n|../|<nav class=\"breadcrumb\"><a href=\"" +
                      (webRoot ? "../home.html" : "../site/home.html") +
                      "\">Home</a> &#8250; Bread</nav>");
    }
}

// A page Quillmark makes itself has the home page's menu, leading from
// where it stands; without a menu on the home page, the block goes.
TEST(PostListsRender, PagesQuillmarkMakesShowTheHomePagesMenu) {
    // The home page's menu links to a page beside it and to one in a folder, so both kinds of link
    // have to be worked out anew for each place it is shown.
    TTestSite s(
        "<page id='home'><links><link href='home'/><link href='a'/></links></page>"
        "<folder id='news' list='date'><page id='a' date='2026-01-01' tags='x'/></folder>",
        "<!--psbob:links-->M:[links]<!--pseob:links-->|[page.title]", "", " homepage='home'");
    TPageRenderer renderer(s.site, s.tree);
    // The folder has no index page, so its list page is one of those made without a page in the
    // tree. From there a is in the same folder and home is one up.
    renderer.RenderListPage(At(s, "site/news"), 1);
    EXPECT_EQ(WithoutBlockMarkers(renderer.Text()),
              "M:<a href=\"../home.html\" class=\"link\">home</a>&nbsp;<a href=\"a.html\" "
              "class=\"link\">a</a>&nbsp;|news");
    // The same menu from the tags folder, where both links first leave it and then go down into
    // site.
    renderer.RenderTagPage(renderer.Posts().Tags().at(0), 1);
    EXPECT_EQ(WithoutBlockMarkers(renderer.Text()),
              "M:<a href=\"../site/home.html\" class=\"link\">home</a>&nbsp;<a "
              "href=\"../site/news/a.html\" class=\"link\">a</a>&nbsp;|x");
    // The menu is removed while the renderer lives on, so the next render must not show the links
    // it found before.
    s.Node("home")->DeleteChild(s.Node("home")->FindChild("links"));
    renderer.RenderTagPage(renderer.Posts().Tags().at(0), 1);
    // The text is compared with the markers still in, as a block that goes leaves none.
    EXPECT_EQ(renderer.Text(), "|x");
}

// A list that would grow past the render's bound stops before it is built
// whole, as any field does, and names the page.
TEST(PostListsRender, AListPastTheBoundStops) {
    TTestSite s(Posts(5), "[pagelist]");
    // The index and the maker are used directly, because the bound is then the caller's to choose.
    TPostIndex index(s.site, s.tree);
    TPostFieldsMaker maker(s.site, s.tree, index);
    // An item block without any fields, so each item is exactly 100 characters long.
    const std::string item(100, 'x');
    TPostPlace place;
    place.Page = At(s, "site/news/index");
    // Five posts of 100 characters make 500, well within the bound of 1000.
    EXPECT_EQ(maker.Of(place, TSiteEncoding("UTF-8"), &item, 1000).PageList.size(), 500u);
    try {
        // Two items make 200 and fit; the third would make 300 and pass the bound of 250.
        maker.Of(place, TSiteEncoding("UTF-8"), &item, 250);
        // Reached only if nothing was thrown, which would otherwise let the test pass.
        ADD_FAILURE() << "no error";
    } catch (const ETemplateTooLong& e) {
        EXPECT_EQ(e.Field, "pagelist");
    }
}

TEST(PostListsRender, ALongTagListIsPagedWithNamesNoTagHas) {
    // The pages stand in the root folder and in no list by date, so the tag alone brings them
    // together. Three posts at two to a page need a second page.
    TTestSite s(
        "<page id='a' date='2026-01-01' tags='x'/><page id='b' date='2026-01-02' tags='x'/>"
        "<page id='c' date='2026-01-03' tags='x'/>",
        "[pagelist]|[newer]|[older]");
    s.site.Doc().FindChild("config")->SetAttribute("pagesize", "2");
    TPageRenderer renderer(s.site, s.tree);
    const auto& tag = renderer.Posts().Tags().at(0);
    EXPECT_EQ(TagPageFile(tag.Stem, 1), "x.html");
    // A dot and not a hyphen before the number, since a hyphen and a number are what a tag gets
    // when its stem is already taken. A tag page x-2.html could therefore belong to another tag.
    EXPECT_EQ(TagPageFile(tag.Stem, 2), "x.2.html");
    renderer.RenderTagPage(tag, 1);
    EXPECT_NE(renderer.Text().find("|<a href=\"x.2.html\" rel=\"next\">Older</a>"),
              std::string::npos)
        << renderer.Text();
    // The last page has the oldest post and a link back to x.html, which has no number.
    renderer.RenderTagPage(tag, 2);
    EXPECT_NE(renderer.Text().find("</ul>\r\n|<a href=\"x.html\" rel=\"prev\">Newer</a>|"),
              std::string::npos)
        << renderer.Text();
}

TEST(PostListsRender, TheFeedLinkStandsOnTheFeedsPagesAndTheHomePage) {
    TTestSite s(
        "<page id='home'/><folder id='news' feed='yes'><page id='index'/><page id='a'/>"
        "<folder id='old'><page id='b'/></folder></folder>"
        "<folder id='events' feed='yes'><page id='c'/></folder><page id='other'/>",
        "[feedlink]", "", " homepage='home'");
    TPageRenderer renderer(s.site, s.tree);
    // Used for both feeds in spite of its name: it stops at the opening quote, and each case adds
    // the path from its own page.
    const std::string news = "<link rel=\"alternate\" type=\"application/atom+xml\" href=\"";
    // The home page links to both feeds in the order of the tree, one to a line. A post links only
    // to the feed of the folder it stands in directly, so b, a folder deeper, has none, although
    // the folder above has a feed.
    struct Case {
        const char* path;
        std::string expected;
    } cases[] = {
        {"site/home", news + "news/feed.xml\">\r\n" + news + "events/feed.xml\">"},
        {"site/news/index", news + "feed.xml\">"},
        {"site/news/a", news + "feed.xml\">"},
        {"site/news/old/b", ""},
        {"site/events/c", news + "feed.xml\">"},
        {"site/other", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        renderer.RenderPage(At(s, c.path));
        EXPECT_EQ(renderer.Text(), c.expected);
    }
    // The events folder has no index page: its own rendering is its index.
    renderer.RenderListPage(At(s, "site/events"), 1);
    EXPECT_EQ(renderer.Text(), news + "feed.xml\">");
}

TEST(PostListsRender, ATemplateThatShowsAListMakesASiteOfPosts) {
    // No attribute of dated posts anywhere: the template's list is enough.
    TTestSite s("<folder id='f'><page id='index'/><page id='a'/></folder>", "[pagelist][next]");
    TPageRenderer renderer(s.site, s.tree);
    renderer.RenderPage(At(s, "site/f/index"));
    // The index page has no neighbours, so [next] is empty, but it has become a field and no
    // longer stands there as a word. The one post has no date, and its item has no time element.
    EXPECT_EQ(renderer.Text(),
              "<ul class=\"pagelist\">\r\n<li><a href=\"a.html\">a</a></li>\r\n</ul>\r\n");
}

TEST(PostListsRender, ListWordsFollowTheSitesLanguageAndEncoding) {
    TTestSite s(Posts(2), "[newer][older]");
    // One post to a page, so that two posts are enough for a link to older ones.
    s.site.Doc().FindChild("config")->SetAttribute("pagesize", "1");
    // A language with a region, for which the German words are used.
    s.site.Doc().FindChild("config")->SetAttribute("lang", "de-AT");
    TPageRenderer renderer(s.site, s.tree);
    renderer.RenderListPage(At(s, "site/news"), 1);
    // ISO-8859-1: the A with diaeresis is one byte.
    EXPECT_EQ(renderer.Text(), "<a href=\"index-2.html\" rel=\"next\">\xc4lter</a>");
}

}  // namespace
