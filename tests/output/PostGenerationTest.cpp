// Generation of a site with dated posts: the list pages, tag pages and feeds
// it writes beside the tree's pages, what a later run rewrites of them, and
// what stops a run before anything is written.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <set>

#include "FeedReader.h"
#include "NodeCommands.h"
#include "SiteGenerator.h"
#include "TestCommon.h"
#include "TestSite.h"

namespace fs = std::filesystem;

namespace {

// Bars part the six fields, so a field that is empty shows as two bars side by side and the
// expected texts can be read off by position.
const char* const kTemplate = "[page.title]|[pagelist]|[newer]|[older]|[tags]|[feedlink]";

// A blog at the web root: a home page and a folder of four posts listed by
// date, with a feed and tags, two posts to a list page.
std::string Blog() {
    // By date the posts run D, C, B, A, which at two to a page puts D and C on the first list page
    // and B and A on the second. Bread and bread differ only in case and are meant to share one
    // tag page. A summary comes from the attribute for C and from the description for A and B,
    // while D has neither.
    return "<page id='home' title='Home'/>"
           "<folder id='news' list='date' feed='yes'>"
           "<page id='index' title='News'/>"
           "<page id='a' title='A' date='2026-01-01' tags='Bread'>"
           "<description><![CDATA[<p>The first.</p>]]></description></page>"
           "<page id='b' title='B' date='2026-02-01T10:00' tags='bread, Cakes'>"
           "<description><![CDATA[<p>See <img src=\"[siteroot]b.png\"></p>]]></description></page>"
           "<page id='c' title='C' date='2026-03-01' summary='Third'/>"
           "<page id='d' title='D' date='2026-04-01' tags='Cakes'/>"
           "</folder>";
}

// Gives each test an output folder inside a temporary one, and the steps to set up a site,
// generate it and read back what was written.
class PostGenerationTest : public TTempDirTest {
protected:
    // Without webRoot the tree's pages are written below a folder named site. The address is
    // needed because the links of a feed must be absolute. A test that wants another page size, or
    // no address, has to change it after this call.
    void Configure(TTestSite& s, bool webRoot = true) {
        TmekXMLNode2* config = s.site.Doc().FindChild("config");
        if (webRoot) config->SetAttribute("webroot", "yes");
        config->SetAttribute("url", "https://example.com/");
        config->SetAttribute("pagesize", "2");
    }
    // The renderer and the generator live for one run only. What a second run can go by is the
    // site and what the first left in the output folder, as with two separate runs of the program.
    TGenerationReport Generate(TTestSite& s) {
        TPageRenderer renderer(s.site, s.tree);
        TSiteGenerator generator(s.site, s.tree, renderer);
        return generator.Generate(OutDir());
    }
    // Ends in a slash, so a relative name can be appended as it is.
    std::string OutDir() const { return dir.string() + "/out/"; }
    std::string Read(const std::string& relative) const {
        return FileToString(OutDir() + relative);
    }
    // Every file below the output folder but Quillmark's own lists, with
    // its inode: a file written again is a new one.
    std::map<std::string, ino_t> Files() const {
        std::map<std::string, ino_t> files;
        for (const auto& entry : fs::recursive_directory_iterator(OutDir())) {
            const std::string name = entry.path().filename().string();
            // Quillmark's own lists have names that begin with a dot and are left out. Folders are
            // skipped here too, though the walk still goes down into them.
            if (!entry.is_regular_file() || name.front() == '.') continue;
            struct stat info;
            EXPECT_EQ(::stat(entry.path().c_str(), &info), 0);
            // The key is the path below the output folder, such as news/a.html, so two runs can be
            // compared name by name.
            files[fs::relative(entry.path(), OutDir()).string()] = info.st_ino;
        }
        return files;
    }
};

TEST_F(PostGenerationTest, ABlogWritesItsListPagesTagPagesAndFeed) {
    TTestSite s(Blog(), kTemplate, "", " homepage='home'");
    Configure(s);
    Generate(s);

    std::set<std::string> names;
    // Only the names matter here; the inodes serve the test of a later run.
    for (const auto& [name, inode] : Files()) names.insert(name);
    EXPECT_EQ(names, (std::set<std::string>{"home.html", "news/index.html", "news/index-2.html",
                                            "news/a.html", "news/b.html", "news/c.html",
                                            "news/d.html", "news/feed.xml", "tags/bread.html",
                                            "tags/cakes.html", "robots.txt", "sitemap.xml"}));
    const std::string feedLink =
        "<link rel=\"alternate\" type=\"application/atom+xml\" href=\"feed.xml\">";
    // The first list page takes the place of the index page's own file. No link to newer posts is
    // there, and the index page has no tags.
    EXPECT_EQ(
        Read("news/index.html"),
        "News|<ul class=\"pagelist\">\r\n"
        "<li><a href=\"d.html\">D</a> <time datetime=\"2026-04-01\">2026-04-01</time></li>\r\n"
        "<li><a href=\"c.html\">C</a> <time datetime=\"2026-03-01\">2026-03-01</time>"
        "<p>Third</p></li>\r\n</ul>\r\n"
        "||<a href=\"index-2.html\" rel=\"next\">Older</a>||" +
            feedLink);
    // The way back from page 2 leads to index.html, as the first page carries no number. B's
    // summary is the bare word See, since the image in its description is not text.
    EXPECT_EQ(Read("news/index-2.html"),
              "News|<ul class=\"pagelist\">\r\n"
              "<li><a href=\"b.html\">B</a> <time datetime=\"2026-02-01T10:00\">2026-02-01T10:00"
              "</time><p>See</p></li>\r\n"
              "<li><a href=\"a.html\">A</a> <time datetime=\"2026-01-01\">2026-01-01</time>"
              "<p>The first.</p></li>\r\n</ul>\r\n"
              "|<a href=\"index.html\" rel=\"prev\">Newer</a>|||" +
                  feedLink);
    // A post has no list, so the three fields after the title are empty. B writes its tag as
    // bread, but the link shows Bread, the spelling of A, which comes first in the tree.
    EXPECT_EQ(Read("news/b.html"),
              "B||||<a href=\"../tags/bread.html\" rel=\"tag\">Bread</a>, "
              "<a href=\"../tags/cakes.html\" rel=\"tag\">Cakes</a>|" +
                  feedLink);
    // The home page is in no folder with a feed, yet it links to the feed of news, by a path from
    // where it stands.
    EXPECT_EQ(Read("home.html"),
              "Home|||||<link rel=\"alternate\" type=\"application/atom+xml\" "
              "href=\"news/feed.xml\">");
    // A tag page is titled with the tag and lists its posts newest first, with links that lead out
    // of the tags folder. It has no feed link, so the text ends in bare bars.
    EXPECT_EQ(Read("tags/cakes.html"),
              "Cakes|<ul class=\"pagelist\">\r\n"
              "<li><a href=\"../news/d.html\">D</a> <time datetime=\"2026-04-01\">2026-04-01"
              "</time></li>\r\n"
              "<li><a href=\"../news/b.html\">B</a> <time datetime=\"2026-02-01T10:00\">"
              "2026-02-01T10:00</time><p>See</p></li>\r\n</ul>\r\n"
              "||||");

    // The sitemap lists the lists' pages, but not the feed.
    const std::string sitemap = Read("sitemap.xml");
    for (const char* page : {"news/index-2.html", "tags/bread.html", "tags/cakes.html"}) {
        EXPECT_NE(sitemap.find(std::string("<loc>https://example.com/") + page + "</loc>"),
                  std::string::npos)
            << page << "\n"
            << sitemap;
    }
    EXPECT_EQ(sitemap.find("feed.xml"), std::string::npos);

    // A skip leaves the test at once, so this stands after all the checks that need no feed
    // reader.
    if (!HaveFeedReader()) {
        GTEST_SKIP() << "/usr/bin/python3 cannot import feedparser (Debian's python3-feedparser)";
    }
    // The feed's own time is that of D, its newest entry, and its page is given as news/ without
    // index.html. Dates without a time are read as midnight UTC. The [siteroot] in B's image has
    // become the absolute address, as a feed is read away from the site. A dash stands for a
    // summary or content the entry lacks.
    EXPECT_EQ(ReadFeed(OutDir() + "news/feed.xml", Path("read.py")),
              "bozo False \n"
              "feed News 2026-04-01T00:00:00Z https://example.com/news/\n"
              "link alternate https://example.com/news/\n"
              "link self https://example.com/news/feed.xml\n"
              "entry D https://example.com/news/d.html https://example.com/news/d.html "
              "2026-04-01T00:00:00Z\n"
              "  summary -\n"
              "  content -\n"
              "entry C https://example.com/news/c.html https://example.com/news/c.html "
              "2026-03-01T00:00:00Z\n"
              "  summary Third\n"
              "  content -\n"
              "entry B https://example.com/news/b.html https://example.com/news/b.html "
              "2026-02-01T10:00:00Z\n"
              "  summary See\n"
              "  content <p>See <img src=\"https://example.com/b.png\" /></p>\n"
              "entry A https://example.com/news/a.html https://example.com/news/a.html "
              "2026-01-01T00:00:00Z\n"
              "  summary The first.\n"
              "  content <p>The first.</p>\n");
}

// Posts written in different zones: the lists and the feed follow their
// instants, each page shows its date as written, and the feed keeps each
// one's offset. The post whose date cannot be read is still written, last
// in the list and without a date, and the run says why.
TEST_F(PostGenerationTest, DatesWithAZoneAreReadAndOnesThatCannotBeAreReported) {
    // As instants the readable dates run A 07:30, C 08:00, E 08:15 and then B a day later, while
    // the times as written would put A after C and E. C has no zone and is taken as UTC.
    TTestSite s(
        "<page id='home' title='Home'/>"
        "<folder id='news' list='date' feed='yes'>"
        "<page id='index' title='News'/>"
        "<page id='a' title='A' date='2026-03-02T09:30+02:00'/>"  // 07:30 in UTC
        "<page id='b' title='B' date='2026-03-03T09:30Z'/>"
        "<page id='c' title='C' date='2026-03-02T08:00'/>"
        "<page id='d' title='D' date='2026-02-30'/>"
        "<page id='e' title='E' date='2026-03-02T03:15-05:00'/>"  // 08:15 in UTC
        "</folder>",
        "[page.title]|[date]|[date.iso]|[pagelist]", "", " homepage='home'");
    Configure(s);
    // Replaces the 2 that Configure has set, so all five posts stand on one list page and their
    // whole order can be seen.
    s.site.Doc().FindChild("config")->SetAttribute("pagesize", "10");
    s.site.Doc().FindChild("config")->SetAttribute("dateformat", "d MMMM yyyy HH:mm");
    const TGenerationReport report = Generate(s);
    EXPECT_EQ(report.DateProblems,
              TStringList{"The page \"d\" has the date \"2026-02-30\", which cannot be read: "
                          "February 2026 has 28 days."});
    // The eight are the home page, the index page of news, the five posts and the feed.
    EXPECT_EQ(report.Written, 8) << "every page, the list's and the feed too";

    // Taking 32 from a lower-case ASCII letter gives its capital, so id b, code 98, yields title
    // B, code 66. This holds only because each id here is one letter and each title its capital.
    auto item = [](const char* id, const char* shown, const char* iso) {
        return std::string("<li><a href=\"") + id + ".html\">" + static_cast<char>(id[0] - 32) +
               "</a> <time datetime=\"" + iso + "\">" + shown + "</time></li>\r\n";
    };
    // Newest instant first: E at 08:15 UTC stands above C at 08:00 and A at 07:30, although it
    // shows 03:15. D has no readable date, so it comes last and has no time element.
    EXPECT_EQ(Read("news/index.html"),
              "News|||<ul class=\"pagelist\">\r\n" +
                  item("b", "3 March 2026 09:30", "2026-03-03T09:30Z") +
                  item("e", "2 March 2026 03:15", "2026-03-02T03:15-05:00") +
                  item("c", "2 March 2026 08:00", "2026-03-02T08:00") +
                  item("a", "2 March 2026 09:30", "2026-03-02T09:30+02:00") +
                  "<li><a href=\"d.html\">D</a></li>\r\n</ul>\r\n");
    EXPECT_EQ(Read("news/a.html"), "A|2 March 2026 09:30|2026-03-02T09:30+02:00|");
    // D's page is written with both date fields empty, and does not show the text that could not
    // be read.
    EXPECT_EQ(Read("news/d.html"), "D|||");

    const std::string feed = Read("news/feed.xml");
    std::vector<std::string> entries;
    // Each search starts one character past the last find, or it would find the same entry again.
    for (std::size_t at = feed.find("<entry>"); at != std::string::npos;
         at = feed.find("<entry>", at + 1)) {
        // The 19 is the length of the opening title tag, and the 9 below that of the opening
        // updated tag, so both positions point at the text after the tag. Searching from the
        // entry's start passes over the title and time of the feed itself.
        const std::size_t title = feed.find("<title type=\"html\">", at) + 19;
        const std::size_t updated = feed.find("<updated>", at) + 9;
        // One character is enough for the title, as the posts are named by single letters.
        entries.push_back(feed.substr(title, 1) + " " +
                          feed.substr(updated, feed.find("</updated>", updated) - updated));
    }
    // D is missing here, as it has no date to give. The offsets of E and A are kept as written,
    // and C's time gets a Z.
    EXPECT_EQ(entries,
              (std::vector<std::string>{"B 2026-03-03T09:30:00Z", "E 2026-03-02T03:15:00-05:00",
                                        "C 2026-03-02T08:00:00Z", "A 2026-03-02T09:30:00+02:00"}));
    // The feed's own time is the newest instant among its entries, which is B's.
    EXPECT_NE(feed.find("  <updated>2026-03-03T09:30:00Z</updated>\n  <link"), std::string::npos)
        << feed;
}

TEST_F(PostGenerationTest, ALaterRunRewritesOnlyWhatShowsAChange) {
    // The neighbour fields are added so that a post shows the titles of the posts before and after
    // it, which makes a change on one page reach two others.
    TTestSite s(Blog(), kTemplate + std::string("|[previous]|[next]"), "", " homepage='home'");
    Configure(s);
    Generate(s);
    const std::map<std::string, ino_t> first = Files();
    // Nothing has changed since the first run, so nothing is written, and the equal inodes below
    // confirm it apart from the report's own count.
    EXPECT_EQ(Generate(s).Written, 0);
    EXPECT_EQ(Files(), first);

    // C's new title shows on C, on its neighbours B and D, on the list page
    // that holds it and in the feed; the sitemap has C's new time. C has no
    // tags, so no tag page changes.
    s.Node("c")->SetAttribute("title", "C, again");
    Generate(s);
    std::set<std::string> rewritten;
    for (const auto& [name, inode] : Files()) {
        // Looking up by at throws for a name the first run did not have, so a new file would fail
        // the test rather than pass unseen.
        if (first.at(name) != inode) rewritten.insert(name);
    }
    // The second list page holds only B and A and is left alone, as are the home page and A's own
    // page.
    EXPECT_EQ(rewritten,
              (std::set<std::string>{"news/c.html", "news/b.html", "news/d.html", "news/index.html",
                                     "news/feed.xml", "sitemap.xml"}));
}

TEST_F(PostGenerationTest, AShorterListLeavesNoPageOrTagBehind) {
    TTestSite s(Blog(), kTemplate, "", " homepage='home'");
    Configure(s);
    Generate(s);
    // Without this file from the first run, its absence after the second would prove nothing.
    ASSERT_TRUE(fs::exists(OutDir() + "news/index-2.html"));
    // Without B and D, two posts fit one page and no page has the tag Cakes.
    DeleteNode(s.tree, s.Node("b"));
    DeleteNode(s.tree, s.Node("d"));
    // The same output folder is used again, so this run has to find and remove what the first one
    // wrote and the site no longer has. A still has the tag Bread, which keeps that page.
    const TGenerationReport report = Generate(s);
    EXPECT_FALSE(fs::exists(OutDir() + "news/index-2.html"));
    EXPECT_FALSE(fs::exists(OutDir() + "tags/cakes.html"));
    EXPECT_TRUE(fs::exists(OutDir() + "tags/bread.html"));
    EXPECT_EQ(report.Removed, 4) << "b.html, d.html, index-2.html and cakes.html";
}

TEST_F(PostGenerationTest, WhatTheListsCannotWriteStopsTheRunBeforeAnythingIsWritten) {
    // With url false the site's address is taken away. The message is compared whole, so it must
    // name the right page or folder and the right list.
    struct Case {
        std::string xml;
        bool url;
        std::string message;
    } cases[] = {
        {Blog() + "<folder id='x' feed='yes'/>", false,
         "The folder \"news\" has a feed, whose links must be absolute: give the site its "
         "address (Edit > Page Template, \"Site address\"), or turn the folder's feed off."},
        {"<folder id='news' list='date'><page id='index' title='[pagelist]'/>"
         "<page id='a' date='2026-01-01'/><page id='b' date='2026-01-02'/>"
         "<page id='c' date='2026-01-03'/><page id='index-2'/></folder>",
         true,
         "The page \"index-2\" and the list page index-2.html of the folder \"news\" would "
         "have the same name in the output folder."},
        {"<folder id='news' feed='yes'><folder id='feed.xml'/></folder>", true,
         "The folder \"feed.xml\" and the feed of the folder \"news\" would have the same name "
         "in the output folder."},
        {"<folder id='news' list='date'><folder id='index.html'/></folder>", true,
         "The folder \"index.html\" and the list page index.html of the folder \"news\" would "
         "have the same name in the output folder."},
        {"<folder id='tags'/><page id='p' tags='x'/>", true,
         "The folder \"tags\" and the folder of tag pages \"tags\" would have the same name in "
         "the output folder."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        TTestSite s(c.xml, kTemplate);
        Configure(s);
        // Configure sets the address for every site, so it can only be removed afterwards.
        if (!c.url) s.site.Doc().FindChild("config")->RemoveAttribute("url");
        EXPECT_EQ(ErrorMessage([&] { Generate(s); }), c.message);
        std::error_code ec;
        // The folder may be missing or empty; either way nothing was written. The forms with an
        // error code return false on failure instead of throwing.
        EXPECT_TRUE(!fs::exists(OutDir(), ec) || fs::is_empty(OutDir(), ec))
            << "nothing is written";
    }
}

TEST_F(PostGenerationTest, TagPagesNeverGoThroughALinkOrOverAFileOfSomeoneElse) {
    TTestSite s("<page id='p' tags='x'/>", kTemplate);
    Configure(s);
    // A link where the folder of tag pages goes, to a folder outside.
    fs::create_directories(OutDir());
    fs::create_directories(dir / "outside");
    // The file has the name the tag page would get, so a page written through the link would
    // replace its text.
    StringToFile(Path("outside/x.html"), "canary");
    fs::create_directory_symlink(dir / "outside", OutDir() + "tags");
    EXPECT_EQ(ErrorMessage([&] { Generate(s); }),
              "The folder " + OutDir() + "tags is a symbolic link; nothing is written into it.");
    EXPECT_EQ(FileToString(Path("outside/x.html")), "canary");
    // The page p has nothing to do with the link, and its absence shows that the run stopped
    // before the tree's pages were written.
    EXPECT_FALSE(fs::exists(OutDir() + "p.html"));

    // A file of the tag page's name that no run wrote.
    fs::remove(OutDir() + "tags");
    // Only the link itself was removed above, not the folder it led to. A real folder now takes
    // its place, which leaves the strange file as the one obstacle.
    fs::create_directories(OutDir() + "tags");
    StringToFile(OutDir() + "tags/x.html", "canary");
    EXPECT_EQ(ErrorMessage([&] { Generate(s); }),
              "The output folder already holds tags/x.html, which Quillmark did not write: move "
              "it, or put it in the site's files folder.");
    EXPECT_EQ(Read("tags/x.html"), "canary");
}

TEST_F(PostGenerationTest, BelowTheRootFolderTheTagPagesStandBesideIt) {
    TTestSite s(Blog(), kTemplate, "", " homepage='home'");
    // False leaves the webroot attribute off, so the posts stand in site/news while the tag pages
    // stay in a folder at the top of the output.
    Configure(s, false);
    Generate(s);
    EXPECT_TRUE(fs::exists(OutDir() + "site/news/index-2.html"));
    EXPECT_TRUE(fs::exists(OutDir() + "site/news/feed.xml"));
    // From site/news the way to the tag pages goes up two folders, against one when the site is at
    // the web root.
    EXPECT_EQ(
        Read("site/news/a.html"),
        "A||||<a href=\"../../tags/bread.html\" rel=\"tag\">Bread</a>|<link rel=\"alternate\" "
        "type=\"application/atom+xml\" href=\"feed.xml\">");
    EXPECT_NE(Read("tags/bread.html").find("<a href=\"../site/news/b.html\">B</a>"),
              std::string::npos);
}

}  // namespace
