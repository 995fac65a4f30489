// The demo site's news, a blog of dated posts, as Quillmark generates it:
// its list pages, its tag pages and its feed, each newest first, and what
// its template shows on a post and leaves out elsewhere.

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "FeedReader.h"
#include "PageRenderer.h"
#include "SiteGenerator.h"
#include "TestCommon.h"
#include "mekStrings.h"

namespace fs = std::filesystem;

namespace {

// The demo's posts, newest first, by their ids.
const std::vector<std::string> kNewestFirst = {"summer",  "easter",    "opening",
                                               "classes", "valentine", "rye"};

class DemoBlog : public TTempDirTest {
protected:
    void SetUp() override {
        TTempDirTest::SetUp();
        site.Load(QUILLMARK_DEMO, "");
        tree.Build();
        TPageRenderer renderer(site, tree);
        TSiteGenerator generator(site, tree, renderer);
        report = generator.Generate(OutDir());
    }
    std::string OutDir() const { return Path("out") + "/"; }
    std::string Read(const std::string& relative) const {
        return FileToString(OutDir() + relative);
    }
    // The ids of the pages a list page of the demo links its items to, in
    // order: the links of its titles in the section of posts.
    std::vector<std::string> Items(const std::string& relative) const {
        const std::string page = Read(relative);
        const std::size_t start = page.find("<section class=\"posts\">");
        const std::size_t end = page.find("</section>", start);
        if (start == std::string::npos || end == std::string::npos) return {};
        const std::string section = page.substr(start, end - start);
        static const std::regex title(R"re(<h2><a href="(?:[^"]*/)?([^"/]+)\.html">)re");
        std::vector<std::string> ids;
        for (std::sregex_iterator it(section.begin(), section.end(), title), last; it != last;
             ++it) {
            ids.push_back((*it)[1].str());
        }
        return ids;
    }

    TSiteDocument site;
    TSiteTree tree{site.Doc()};
    TGenerationReport report;
};

TEST_F(DemoBlog, GeneratesItsListPagesTagPagesAndFeed) {
    EXPECT_EQ(report.HomePageProblem, "");
    EXPECT_EQ(report.HomePageFile, OutDir() + "site/index.html");
    std::set<std::string> written;
    for (const auto& entry : fs::recursive_directory_iterator(OutDir())) {
        const std::string path = fs::relative(entry.path(), OutDir()).string();
        if (entry.is_regular_file() && path.front() != '.') written.insert(path);
    }
    for (const char* file : {"site/news/index.html", "site/news/index-2.html", "site/news/feed.xml",
                             "tags/bread.html", "tags/events.html", "tags/opening-hours.html",
                             "tags/pastries.html", "sitemap.xml", "robots.txt"}) {
        EXPECT_EQ(written.count(file), 1u) << file;
    }
    for (const std::string& post : kNewestFirst) {
        EXPECT_EQ(written.count("site/news/" + post + ".html"), 1u) << post;
    }
    EXPECT_EQ(written.count("site/news/index-3.html"), 0u) << "six posts, four to a page";
}

TEST_F(DemoBlog, ItsListPagesShowEveryPostOnceNewestFirst) {
    std::vector<std::string> listed = Items("site/news/index.html");
    EXPECT_EQ(listed.size(), 4u) << "config/@pagesize is 4";
    for (const std::string& id : Items("site/news/index-2.html")) listed.push_back(id);
    EXPECT_EQ(listed, kNewestFirst);

    // The pages of the list lead to each other, in the site's language.
    const std::string first = Read("site/news/index.html"), second = Read("site/news/index-2.html");
    EXPECT_NE(first.find("<a href=\"index-2.html\" rel=\"next\">Older</a>"), std::string::npos);
    EXPECT_EQ(first.find("rel=\"prev\">Newer"), std::string::npos);
    EXPECT_NE(second.find("<a href=\"index.html\" rel=\"prev\">Newer</a>"), std::string::npos);
    EXPECT_EQ(second.find("rel=\"next\">Older"), std::string::npos);
    // Each item shows its date in the site's format.
    EXPECT_NE(first.find("<time datetime=\"2026-03-02T09:30\">2 March 2026</time>"),
              std::string::npos);
}

TEST_F(DemoBlog, EachTagPageListsThePostsWithThatTagNewestFirst) {
    const struct {
        const char* file;
        std::vector<std::string> posts;
    } tags[] = {
        {"tags/bread.html", {"classes", "rye"}},
        {"tags/events.html", {"summer", "classes", "valentine"}},
        {"tags/opening-hours.html", {"easter", "opening"}},
        {"tags/pastries.html", {"summer", "valentine"}},
    };
    for (const auto& tag : tags) {
        SCOPED_TRACE(tag.file);
        EXPECT_EQ(Items(tag.file), tag.posts);
        // A tag page lies beside the site's folder and links into it.
        EXPECT_NE(Read(tag.file).find("href=\"../site/news/" + tag.posts.front() + ".html\""),
                  std::string::npos);
    }
}

TEST_F(DemoBlog, ItsFeedReadsWithEveryPostNewestFirst) {
    if (!HaveFeedReader()) {
        GTEST_SKIP() << "/usr/bin/python3 cannot import feedparser (Debian's python3-feedparser)";
    }
    const std::string read = ReadFeed(OutDir() + "site/news/feed.xml", Path("read.py"));
    std::istringstream lines(read);
    std::string line;
    ASSERT_TRUE(std::getline(lines, line)) << read;
    EXPECT_EQ(Trim(line), "bozo False") << read;
    std::vector<std::string> entries, times;
    const std::string base = "https://bakery.example/site/news/";
    while (std::getline(lines, line)) {
        if (line.rfind("entry ", 0) != 0) continue;
        // entry TITLE LINK ID TIME: the title may hold blanks, the rest not.
        std::vector<std::string> words;
        std::istringstream in(line);
        for (std::string word; in >> word;) words.push_back(word);
        ASSERT_GE(words.size(), 5u) << line;
        const std::string link = words[words.size() - 3];
        ASSERT_EQ(link.rfind(base, 0), 0u) << "an absolute link below the site's address: " << line;
        const std::string file = link.substr(base.size());
        EXPECT_TRUE(fs::exists(OutDir() + "site/news/" + file)) << line;
        entries.push_back(file.substr(0, file.size() - std::string(".html").size()));
        times.push_back(words.back());
    }
    EXPECT_EQ(entries, kNewestFirst) << read;
    ASSERT_EQ(times.size(), kNewestFirst.size());
    EXPECT_EQ(times[1], "2026-04-03T16:45:00Z") << "a post's time of day";
    for (std::size_t i = 1; i < times.size(); ++i) EXPECT_GT(times[i - 1], times[i]);
}

TEST_F(DemoBlog, APostShowsItsDateTagsAndNeighboursAndOtherPagesDoNot) {
    const std::string post = Read("site/news/classes.html");
    for (const char* shown : {
             "Posted <time datetime=\"2026-03-02T09:30\">2 March 2026</time>.",
             "Filed under <a href=\"../../tags/bread.html\" rel=\"tag\">Bread</a>, "
             "<a href=\"../../tags/events.html\" rel=\"tag\">Events</a>",
             "<a href=\"valentine.html\" rel=\"prev\">Heart-shaped buns</a>",
             "<a href=\"opening.html\" rel=\"next\">New opening hours</a>",
             "<a href=\"../index.html\">Harbour Lane Bakery</a> &#8250; ",
             "<link rel=\"alternate\" type=\"application/atom+xml\" href=\"feed.xml\">",
             "<html lang=\"en\">",
             "Written by Mara Quill.",
         }) {
        EXPECT_NE(post.find(shown), std::string::npos) << shown;
    }
    // The oldest post has no older one, the newest no newer.
    EXPECT_EQ(Read("site/news/rye.html").find("rel=\"prev\""), std::string::npos);
    EXPECT_EQ(Read("site/news/summer.html").find("rel=\"next\""), std::string::npos);

    // A page that is no post keeps what it showed, and has no neighbours,
    // no date and no tags.
    const std::string bread = Read("site/products/bread.html");
    for (const char* left : {"rel=\"prev\"", "rel=\"next\"", "rel=\"tag\"", "<time", "Posted",
                             "class=\"neighbours\"", "application/atom+xml"}) {
        EXPECT_EQ(bread.find(left), std::string::npos) << left;
    }
    EXPECT_NE(bread.find("<img src=\"../../images/loaf.svg\""), std::string::npos);
    // The home page names the feed, and the custom fields stay the site's own.
    const std::string home = Read("site/index.html");
    EXPECT_NE(home.find("href=\"news/feed.xml\">"), std::string::npos);
    EXPECT_NE(home.find("Written by Mara Quill. <!--pseob:author-->"
                        "<!--psbob:updated-->Updated 2 March."),
              std::string::npos);
}

}  // namespace
