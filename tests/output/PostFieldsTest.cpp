// The fields of dated posts and of a page's neighbours, filled by the page
// renderer only for a site that uses dated posts.

#include <gtest/gtest.h>

#include "PageRenderer.h"
#include "TestCommon.h"
#include "TestSite.h"

namespace {

// The letters P: and N: stand inside their blocks, so a block that goes takes its letter with it,
// while a field that is merely empty would leave the letter behind. A page with neither neighbour
// therefore ends in two bare bars.
const std::string kTemplate =
    "<html lang=\"[lang]\">[date]|[date.iso]|<!--psbob:previous-->P:[previous]"
    "<!--pseob:previous-->|<!--psbob:next-->N:[next]<!--pseob:next-->";

// A new renderer for each call, so nothing one render worked out can reach the next. The tests
// that change a site between two renders keep a renderer of their own instead.
std::string Render(TTestSite& s, const char* id) {
    TPageRenderer renderer(s.site, s.tree);
    renderer.RenderPage(s.Node(id));
    return WithoutBlockMarkers(renderer.Text());
}

void SetConfig(TTestSite& s, const char* name, const char* value) {
    // The config element must already be in the document, as the result of the search is used
    // without a check. The tests call this before they make a renderer.
    s.site.Doc().FindChild("config")->SetAttribute(name, value);
}

// A site made before dated posts keeps these words as they stand, as it
// always generated them.
TEST(PostFields, ASiteWithoutDatedPostsKeepsTheWordsAsTheyStand) {
    TTestSite s("<page id='a'/><page id='b'/>",
                "<script>x = list[next] + list[previous] + [date]; [lang]</script>");
    // The words look like fields but are here plain script text, and [lang] is kept along with the
    // others.
    EXPECT_EQ(Render(s, "a"), "<script>x = list[next] + list[previous] + [date]; [lang]</script>");
    // One page with a date makes them fields, looked up again after the change.
    TPageRenderer renderer(s.site, s.tree);
    // Rendered once before the change, so that this renderer has already met the site as one
    // without dated posts.
    renderer.RenderPage(s.Node("a"));
    // The date goes on b and not on a, which shows that one dated page turns the words into fields
    // on the other pages too.
    s.Node("b")->SetAttribute("date", "2026-03-02");
    renderer.RenderPage(s.Node("a"));
    // Page a is first, so [next] is a link to b and [previous] is empty. Its own [date] is empty
    // because only b has one, and [lang] is empty because the config names no language.
    EXPECT_EQ(renderer.Text(),
              "<script>x = list<a href=\"b.html\" rel=\"next\">b</a> + list + ; </script>")
        << "each field a page lacks is empty";
}

TEST(PostFields, TheDateInTheSitesFormatAndLanguage) {
    // An empty format, lang or encoding means the attribute is left off, so the first row shows
    // the defaults, where the date appears just as it was written. The German a with diaeresis is
    // the single byte E4 by default. The Polish s with acute has no byte there and becomes &#347;,
    // but is two bytes in UTF-8. Text quoted in the format is escaped like any other, so its angle
    // brackets come out as entities.
    struct Case {
        const char* date;
        const char* format;
        const char* lang;
        const char* encoding;
        std::string shown;  // in the site's encoding
        std::string iso;
    } cases[] = {
        {"2026-03-02", "", "", "", "2026-03-02", "2026-03-02"},
        {"2026-03-02T09:30", "d MMMM yyyy, HH:mm", "de", "", "2 M\xe4rz 2026, 09:30",
         "2026-03-02T09:30"},
        {"2026-09-05", "d MMMM yyyy", "pl", "", "5 wrze&#347;nia 2026", "2026-09-05"},
        {"2026-09-05", "d MMMM yyyy", "pl", "UTF-8", "5 wrze\xc5\x9bnia 2026", "2026-09-05"},
        {"2026-03-02", "'<b>'d.M.yy", "", "", "&lt;b&gt;2.3.26", "2026-03-02"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        TTestSite s(std::string("<page id='p' date='") + c.date + "'/>", kTemplate);
        if (*c.format) SetConfig(s, "dateformat", c.format);
        if (*c.lang) SetConfig(s, "lang", c.lang);
        if (*c.encoding) s.site.Doc().Declaration().SetAttribute("encoding", c.encoding);
        // The site has one page, so both neighbour blocks are gone and only their bars remain at
        // the end.
        EXPECT_EQ(Render(s, "p"),
                  "<html lang=\"" + std::string(c.lang) + "\">" + c.shown + "|" + c.iso + "||");
    }
    // Not a date: no date, and the block around it goes.
    TTestSite s("<page id='p' date='2 March'/><page id='q' date='2026-02-30'/>",
                "<!--psbob:date--><time datetime=\"[date.iso]\">[date]</time><!--pseob:date-->|");
    // The first value is not in the form of a date at all; the second has the form but names a day
    // February lacks. Both leave only the bar that stands outside the block.
    EXPECT_EQ(Render(s, "p"), "|");
    EXPECT_EQ(Render(s, "q"), "|");
}

TEST(PostFields, NeighboursInTreeOrderOrByDate) {
    // In notes the order is that of the tree, and the index page and the folder between b and c
    // are passed over. In news the tree order is mid, new, old, same day, which differs from the
    // order by date, so the two cannot be mistaken for each other. The date without a time comes
    // before 08:00 of the same day.
    TTestSite s(
        "<folder id='notes'><page id='a' title='First &amp; foremost'/><page id='index'/>"
        "<page id='b'/><folder id='deep'/><page id='c'/></folder>"
        "<folder id='news' list='date'><page id='index'/>"
        "<page id='mid' date='2026-02-01'/><page id='new' date='2026-03-01T08:00'/>"
        "<page id='old' date='2025-12-24'/><page id='same day' date='2026-03-01'/></folder>",
        kTemplate);
    struct Case {
        const char* page;
        std::string previous, next;
    } cases[] = {
        {"a", "", "<a href=\"b.html\" rel=\"next\">b</a>"},
        {"b", "<a href=\"a.html\" rel=\"prev\">First &amp; foremost</a>",
         "<a href=\"c.html\" rel=\"next\">c</a>"},
        {"c", "<a href=\"b.html\" rel=\"prev\">b</a>", ""},
        {"index", "", ""},
        // By date: the older post before, the newer after.
        {"old", "", "<a href=\"mid.html\" rel=\"next\">mid</a>"},
        {"mid", "<a href=\"old.html\" rel=\"prev\">old</a>",
         "<a href=\"same day.html\" rel=\"next\">same day</a>"},
        {"same day", "<a href=\"mid.html\" rel=\"prev\">mid</a>",
         "<a href=\"new.html\" rel=\"next\">new</a>"},
        {"new", "<a href=\"same day.html\" rel=\"prev\">same day</a>", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.page);
        const std::string text = Render(s, c.page);
        // The letter is expected only with a link, since the block goes as a whole when there is
        // no neighbour.
        const std::string previous = c.previous.empty() ? "" : "P:" + c.previous;
        const std::string next = c.next.empty() ? "" : "N:" + c.next;
        // Only the tail of the template is searched for, because the date fields before it differ
        // from page to page.
        EXPECT_NE(text.find("|" + previous + "|" + next), std::string::npos) << text;
    }
    // A date changed: the same renderer orders the folder again.
    TPageRenderer renderer(s.site, s.tree);
    // This first render makes the renderer order the folder while new is still the newest post and
    // has nothing after it.
    renderer.RenderPage(s.Node("new"));
    EXPECT_EQ(renderer.Text().find("rel=\"next\""), std::string::npos);
    // With a date in 2027 the oldest post becomes the newest, so it now follows new.
    s.Node("old")->SetAttribute("date", "2027-01-01");
    renderer.RenderPage(s.Node("new"));
    EXPECT_NE(renderer.Text().find("<a href=\"old.html\" rel=\"next\">old</a>"), std::string::npos)
        << renderer.Text();
}

TEST(PostFields, TheBreadcrumbLeadsFromTheHomePageDownToThePage) {
    TTestSite s(
        "<page id='home' title='Home'/><page id='about'><page id='team' title='Our &amp; team'/>"
        "</page><folder id='news'><page id='index' title='News'/><page id='post' title='Post'/>"
        "<folder id='old'><page id='first'/></folder></folder>"
        "<folder id='notes'><page id='note'/></folder>",
        "[breadcrumb]", "", " homepage='home'");
    SetConfig(s, "lang", "en");
    // The start of the trail for a page one folder below the home page. The pages directly in the
    // root folder, and the one two folders down, spell out their own.
    const std::string home = "<a href=\"../home.html\">Home</a> &#8250; ";
    struct Case {
        const char* path;
        std::string shown;
    } cases[] = {
        {"site/home", ""},
        {"site/about", "<a href=\"home.html\">Home</a> &#8250; about"},
        {"site/about/team", home + "<a href=\"../about.html\">about</a> &#8250; Our &amp; team"},
        {"site/news/index", home + "News"},
        {"site/news/post", home + "<a href=\"index.html\">News</a> &#8250; Post"},
        {"site/news/old/first",
         "<a href=\"../../home.html\">Home</a> &#8250; <a href=\"../index.html\">News</a> "
         "&#8250; old &#8250; first"},
        {"site/notes/note", home + "notes &#8250; note"},
    };
    TPageRenderer renderer(s.site, s.tree);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const TSiteTree::Node* page = nullptr;
        // Pages are found by path rather than by id, since the path also says which folder an
        // index page belongs to.
        s.tree.ForEach([&](TSiteTree::Node* node) {
            if (s.tree.NodePath(node) == c.path) page = node;
        });
        ASSERT_NE(page, nullptr);
        renderer.RenderPage(page);
        // The home page has no nav element at all, not an empty one. A folder with an index page
        // is one linked step under that page's title; old and notes have none and appear as plain
        // words. The last step is the page itself and is never a link.
        EXPECT_EQ(renderer.Text(),
                  c.shown.empty() ? "" : "<nav class=\"breadcrumb\">" + c.shown + "</nav>");
    }
}

// The home page named index is the root folder's, not a folder's index page
// after it in the tree, though links by id lead to the last of an id.
TEST(PostFields, TheHomePageIsTheRootFoldersPageOfItsId) {
    TTestSite s(
        "<page id='index' title='Home'/><folder id='news'><page id='index' title='News'/>"
        "<page id='post' title='Post'/></folder>",
        "[breadcrumb]", "", " homepage='index'");
    SetConfig(s, "lang", "en");
    TPageRenderer renderer(s.site, s.tree);
    const TSiteTree::Node* post = s.tree.FindPageNode("post");
    renderer.RenderPage(post);
    EXPECT_EQ(renderer.Text(),
              "<nav class=\"breadcrumb\"><a href=\"../index.html\">Home</a> &#8250; <a "
              "href=\"index.html\">News</a> &#8250; Post</nav>");
    // The home page is taken by its position as the root's first child, because its id is shared
    // with the index page of news.
    renderer.RenderPage(s.tree.Root()->Children().Items(0));
    EXPECT_EQ(renderer.Text(), "") << "the way of the home page alone is none";
}

TEST(PostFields, ACustomFieldOfTheSameNameIsTheSitesOwn) {
    // The customfields attribute names date and next, and the page's child elements of those names
    // give the text. The name date.iso is not on that list, so it is still filled from the date
    // attribute.
    TTestSite s("<page id='p' date='2026-03-02'><date>on Monday</date><next>more</next></page>",
                "[date]|[next]|[date.iso]", " customfields='date;next'");
    EXPECT_EQ(Render(s, "p"), "on Monday|more|2026-03-02");
}

}  // namespace
