// The bundled journal template with dated posts: its list of posts made of
// its own item block, and the date, tags, neighbours and feed of a post, each
// gone from a page that has none; and a site without any of them.

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "PageRenderer.h"
#include "TestSite.h"
#include "mekStrings.h"

namespace {

std::string Journal() {
    return FileToString(QUILLMARK_TEMPLATES "/journal.html");
}

// A home page and a folder of posts with a feed, listed by date: a dated one
// with a summary of its own and tags, a dated one whose list shows its first
// paragraph, and one with neither a date nor a text.
const char* const kBlog =
    "<page id='home' title='Home'/>"
    "<folder id='news' list='date' feed='yes'>"
    "<page id='index' title='News'/>"
    "<page id='winter' title='Winter' date='2026-01-10'>"
    "<description><![CDATA[<p>Frost on the beds.</p><p>More.</p>]]></description></page>"
    "<page id='notes' title='Notes'/>"
    "<page id='spring' title='Spring' date='2026-03-02T09:30' summary='Seeds & soil'"
    " tags='Garden, Seeds'/>"
    "</folder>";

// What a page shows: its text after the head with the style sheet.
std::string BodyOf(const std::string& page) {
    const std::size_t body = page.find("<body>");
    EXPECT_NE(body, std::string::npos);
    return body == std::string::npos ? page : page.substr(body);
}

class JournalTemplate : public ::testing::Test {
protected:
    JournalTemplate() : s(kBlog, Journal(), "", " homepage='home'") {
        TmekXMLNode2* config = s.site.Doc().FindChild("config");
        config->SetAttribute("dateformat", "d MMMM yyyy");
        config->SetAttribute("url", "https://example.com/");
    }
    std::string Render(const char* id) {
        TPageRenderer renderer(s.site, s.tree);
        renderer.RenderPage(s.Node(id));
        return WithoutBlockMarkers(renderer.Text());
    }

    TTestSite s;
};

// The items of the page's list, each from its start to the next one's.
std::vector<std::string> Items(const std::string& page) {
    const std::string start = "<article class=\"item\">";
    std::vector<std::string> items;
    for (std::size_t at = page.find(start); at != std::string::npos;) {
        const std::size_t next = page.find(start, at + start.size());
        const std::size_t end = page.find("</article>", at);
        items.push_back(page.substr(at, (end == std::string::npos ? page.size() : end) - at));
        at = next;
    }
    return items;
}

// The fields that no render filled.
std::vector<std::string> Unfilled(const std::string& page) {
    static const std::regex field(R"(\[[a-z][a-z.]*\])");
    std::vector<std::string> found;
    for (std::sregex_iterator it(page.begin(), page.end(), field), end; it != end; ++it) {
        found.push_back(it->str());
    }
    return found;
}

TEST_F(JournalTemplate, TheListShowsEachPostInTheItemBlockNewestFirst) {
    const std::string index = Render("index");
    EXPECT_EQ(Unfilled(index), std::vector<std::string>{});
    const std::size_t section = index.find("<section class=\"pagelist\">");
    ASSERT_NE(section, std::string::npos);
    const std::vector<std::string> items = Items(index);
    ASSERT_EQ(items.size(), 3u) << index;
    EXPECT_LT(section, index.find("<article class=\"item\">")) << "the items stand in the list";

    const struct {
        const char* link;
        const char* title;
        const char* date;     // the time element, or null without one
        const char* summary;  // the paragraph, or null without one
    } expected[] = {
        {"spring.html", "Spring", "<time datetime=\"2026-03-02T09:30\">2 March 2026</time>",
         "<p>Seeds &amp; soil</p>"},
        {"winter.html", "Winter", "<time datetime=\"2026-01-10\">10 January 2026</time>",
         "<p>Frost on the beds.</p>"},
        {"notes.html", "Notes", nullptr, nullptr},  // undated ones last
    };
    for (std::size_t i = 0; i < items.size(); ++i) {
        SCOPED_TRACE(items[i]);
        const auto& e = expected[i];
        EXPECT_NE(
            items[i].find(std::string("<h2><a href=\"") + e.link + "\">" + e.title + "</a></h2>"),
            std::string::npos);
        if (e.date) {
            EXPECT_NE(items[i].find(e.date), std::string::npos);
        } else {
            EXPECT_EQ(items[i].find("<time"), std::string::npos);
        }
        if (e.summary) {
            EXPECT_NE(items[i].find(e.summary), std::string::npos);
        } else {
            EXPECT_EQ(items[i].find("<p>"), std::string::npos) << "no empty paragraph";
        }
    }
}

TEST_F(JournalTemplate, APostShowsWhatItHasAndAPageWithoutItShowsNothingOfIt) {
    const std::string spring = Render("spring");
    for (const char* shown : {
             "<p class=\"dateline\"><time datetime=\"2026-03-02T09:30\">2 March 2026</time></p>",
             "<p class=\"tags\">Filed under <a href=\"../../tags/garden.html\" rel=\"tag\">Garden"
             "</a>, <a href=\"../../tags/seeds.html\" rel=\"tag\">Seeds</a></p>",
             "<span class=\"previous\">&larr; <a href=\"winter.html\" rel=\"prev\">Winter</a>"
             "</span>",
             "<nav class=\"breadcrumb\"><a href=\"../home.html\">Home</a> &#8250; "
             "<a href=\"index.html\">News</a> &#8250; Spring</nav>",
             "<link rel=\"alternate\" type=\"application/atom+xml\" href=\"feed.xml\">",
         }) {
        EXPECT_NE(spring.find(shown), std::string::npos) << shown;
    }
    EXPECT_EQ(spring.find("<span class=\"next\">"), std::string::npos) << "the newest post";
    EXPECT_EQ(spring.find("class=\"item\""), std::string::npos) << "a post has no list";

    // No date, no tags, no text: none of their markup, not even empty.
    const std::string notes = BodyOf(Render("notes"));
    EXPECT_EQ(Unfilled(notes), std::vector<std::string>{});
    for (const char* left : {"dateline", "<time", "Filed under", "class=\"content\"",
                             "<section class=\"pagelist\">", "<span class=\"previous\">"}) {
        EXPECT_EQ(notes.find(left), std::string::npos) << left;
    }
    EXPECT_NE(notes.find("<nav class=\"pages\"></nav>"), std::string::npos)
        << "empty, so that the style sheet hides it";
}

TEST(JournalTemplateWithoutPosts, ASiteWithoutDatesOrTagsStillReadsAsBefore) {
    TTestSite s(
        "<page id='index' title='Home'>"
        "<description><![CDATA[<p>Welcome.</p>]]></description></page>"
        "<page id='about' title='About us'>"
        "<description><![CDATA[<p>Who we are.</p>]]></description></page>",
        Journal(), "", " homepage='index'");
    TPageRenderer renderer(s.site, s.tree);
    renderer.RenderPage(s.Node("about"));
    const std::string page = WithoutBlockMarkers(renderer.Text()), about = BodyOf(page);
    EXPECT_EQ(Unfilled(page), std::vector<std::string>{});
    // The template's own language stays: the site names none.
    EXPECT_NE(page.find("<html lang=\"en\">"), std::string::npos);
    EXPECT_EQ(page.find("application/atom+xml"), std::string::npos);
    for (const char* left :
         {"<time", "Filed under", "rel=\"next\"", "<section class=\"pagelist\">"}) {
        EXPECT_EQ(about.find(left), std::string::npos) << left;
    }
    // The home page, the root folder's page named index, lists its pages.
    renderer.RenderPage(s.Node("index"));
    const std::vector<std::string> items = Items(WithoutBlockMarkers(renderer.Text()));
    ASSERT_EQ(items.size(), 1u);
    EXPECT_NE(items[0].find("<a href=\"about.html\">About us</a>"), std::string::npos);
    EXPECT_NE(items[0].find("<p>Who we are.</p>"), std::string::npos);
    EXPECT_EQ(items[0].find("<time"), std::string::npos);
}

}  // namespace
