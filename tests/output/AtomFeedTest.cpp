/*
 * Checks the Atom text made from a TFeed, and the helpers that write its dates, join its links and
 * judge a site's address. Most tests build a feed with Entry and compare literal pieces of the
 * XML, through ExpectParts where only presence matters and through ValuesAfter where order does.
 * The last test hands the text to a real feed parser instead and compares what that understood.
 * The expected pieces include indentation and line breaks in places, so a change of layout in the
 * writer can fail tests here too.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include "AtomFeed.h"
#include "FeedReader.h"
#include "TestCommon.h"
#include "mekStrings.h"

namespace {

// The date has to be one that ParsePostDate can read, because its result is dereferenced at once.
// Id is left unset, so a test that wants one sets it on the finished entry.
TFeedEntry Entry(const std::string& title, const std::string& link, const char* date,
                 const std::string& summary = {}, const std::string& content = {}) {
    TFeedEntry entry;
    entry.Title = title;
    entry.Link = link;
    entry.Summary = summary;
    entry.ContentHtml = content;
    entry.Updated = *ParsePostDate(date);
    return entry;
}

// Expects each of parts somewhere in text.
void ExpectParts(const std::string& text, std::initializer_list<const char*> parts) {
    for (const char* part : parts) {
        EXPECT_NE(text.find(part), std::string::npos) << part << "\n" << text;
    }
}

// A date that names no zone is taken as UTC; one that does keeps its zone,
// as written (the offset with its colon, as RFC 3339 has it).
// The text of the first element called name after each place where start
// stands in text.
std::vector<std::string> ValuesAfter(const std::string& text, const std::string& start,
                                     const std::string& name) {
    std::vector<std::string> values;
    const std::string open = "<" + name + ">";
    // Each search starts one character after the last match, so every occurrence gives one value,
    // in text order. The element has to follow each occurrence and carry no attributes. When start
    // is itself the opening tag, as with "<updated>", the value is that same element's.
    for (std::size_t at = text.find(start); at != std::string::npos;
         at = text.find(start, at + 1)) {
        const std::size_t from = text.find(open, at) + open.size();
        values.push_back(text.substr(from, text.find("</" + name + ">", from) - from));
    }
    return values;
}

TEST(AtomFeed, DatesAreRfc3339TimeStampsInTheirOwnZone) {
    // Missing parts are filled with zeros: a bare day becomes midnight, and 09:30 gets :00 for its
    // seconds. Short offsets are completed, +02 to +02:00 and +0530 to +05:30, but a written
    // +00:00 stays and is not turned into Z. The year keeps four digits, as in 0999.
    const char* const cases[][2] = {
        {"2026-03-02", "2026-03-02T00:00:00Z"},
        {"2026-03-02T09:30", "2026-03-02T09:30:00Z"},
        {"2026-03-02T09:30:15", "2026-03-02T09:30:15Z"},
        {"0999-12-31 23:59:59", "0999-12-31T23:59:59Z"},
        {"2026-03-03T09:30Z", "2026-03-03T09:30:00Z"},
        {"2026-03-02T09:30+02:00", "2026-03-02T09:30:00+02:00"},
        {"2026-03-02T09:30:15-05:00", "2026-03-02T09:30:15-05:00"},
        {"2026-03-02T09:30+0530", "2026-03-02T09:30:00+05:30"},
        {"2026-03-02T09:30+02", "2026-03-02T09:30:00+02:00"},
        {"2026-03-02T09:30+00:00", "2026-03-02T09:30:00+00:00"},
    };
    for (const auto& c : cases) EXPECT_EQ(AtomDate(*ParsePostDate(c[0])), c[1]) << c[0];
}

TEST(AtomFeed, HtmlGoesInAsEscapedText) {
    TFeed feed;
    // The title is already HTML, so its "&amp;" has to become "&amp;amp;" in the XML: a reader
    // that undoes one level of escaping then gets the same HTML back. The "]]>" in the content
    // below is there because XML forbids that sequence in plain text, so its ">" must be escaped.
    feed.Title = "Tom &amp; <em>Jerry</em>";
    feed.Link = "https://example.com/news/";
    feed.SelfLink = "https://example.com/news/feed.xml?a=1&b=\"2\"";
    feed.Entries = {Entry("<b>Bold</b> &eacute;t&eacute;", "https://example.com/news/a.html",
                          "2026-03-02", "It&#39;s 1 &lt; 2", "<p class=\"x\">Hi ]]> there</p>")};
    ExpectParts(
        AtomFeedText(feed),
        {
            "<title type=\"html\">Tom &amp;amp; &lt;em&gt;Jerry&lt;/em&gt;</title>",
            "<link rel=\"self\" type=\"application/atom+xml\" "
            "href=\"https://example.com/news/feed.xml?a=1&amp;b=&quot;2&quot;\"/>",
            "<title type=\"html\">&lt;b&gt;Bold&lt;/b&gt; &amp;eacute;t&amp;eacute;</title>",
            "<summary type=\"html\">It&amp;#39;s 1 &amp;lt; 2</summary>",
            "<content type=\"html\">&lt;p class=&quot;x&quot;&gt;Hi ]]&gt; there&lt;/p&gt;"
            "</content>",
            "<generator>Quillmark</generator>",
            // Without an author of its own the feed names its host.
            "<author>\n    <name>example.com</name>\n  </author>",
        });
}

TEST(AtomFeed, WhatXmlCannotHoldNeverReachesTheText) {
    TFeed feed;
    // Octal escapes end after three digits, so the letters b, c and d stay letters; written as
    // \x01b, the b would be read as part of the number. The three control characters must vanish,
    // while tab, line feed and carriage return, which XML allows, must stay.
    feed.Title = "a\001b\013c\037d\tline\nend\r!";
    feed.Link = "https://example.com/";
    // The length is given because a string made from the bare literal would end at the null; the 5
    // for "nul\0!" is there for the same reason.
    feed.Author = std::string("x\0y", 3);
    // The title holds U+FFFE and U+FFFF, well-formed UTF-8 but no XML characters: they are
    // dropped, which leaves two blanks side by side. The summary's FF and C3 are not valid UTF-8,
    // and each is replaced by U+FFFD, the bytes EF BF BD.
    feed.Entries = {Entry("not-a-char \xEF\xBF\xBE\xEF\xBF\xBF ok", "https://example.com/a.html",
                          "2026-03-02", "bad \xFF\xC3 bytes", std::string("nul\0!", 5))};
    const std::string text = AtomFeedText(feed);
    // The bytes must be unsigned here: where char is signed, the EF of a replacement character
    // would be negative and fail the test against 0x20.
    for (const unsigned char c : text) {
        EXPECT_TRUE(c >= 0x20 || c == '\t' || c == '\n' || c == '\r') << static_cast<int>(c);
    }
    ExpectParts(text, {
                          "<title type=\"html\">abcd\tline\nend\r!</title>",
                          "<name>xy</name>",
                          "<title type=\"html\">not-a-char  ok</title>",
                          "<summary type=\"html\">bad \xEF\xBF\xBD\xEF\xBF\xBD bytes</summary>",
                          "<content type=\"html\">nul!</content>",
                      });
}

TEST(AtomFeed, EntriesComeNewestFirst) {
    TFeed feed;
    feed.Link = "https://example.com/";
    // The two ties both stand for midnight of 2 March and must keep the order they are given in,
    // so the sort has to be stable. New, at 09:30 the same day, goes before them.
    feed.Entries = {Entry("Old", "https://example.com/old.html", "2025-12-31T23:59"),
                    Entry("Tie one", "https://example.com/tie1.html", "2026-03-02"),
                    Entry("New", "https://example.com/new.html", "2026-03-02T09:30"),
                    Entry("Tie two", "https://example.com/tie2.html", "2026-03-02")};
    // Index 2 is New, in the order given above. Its own Id must win over its link, while the other
    // entries show their link as id.
    feed.Entries[2].Id = "urn:example:new";
    const std::string text = AtomFeedText(feed);
    EXPECT_EQ(ValuesAfter(text, "<entry>", "id"),
              (std::vector<std::string>{"urn:example:new", "https://example.com/tie1.html",
                                        "https://example.com/tie2.html",
                                        "https://example.com/old.html"}));
    // The feed was updated when its newest entry was.
    EXPECT_NE(text.find("  <updated>2026-03-02T09:30:00Z</updated>\n  <link"), std::string::npos)
        << text;
}

// The newest entry is the one of the latest instant, whatever zone each was
// written in, and the feed's updated time is that entry's, as written.
TEST(AtomFeed, EntriesInOtherZonesComeInTheOrderOfTheirInstants) {
    TFeed feed;
    feed.Link = "https://example.com/";
    // In UTC these are 07:30, 08:00, 07:45 and 07:40, so the order is West, Plain, Utc, East.
    // Sorting by the written local times would put East first and West last, the reverse for both.
    feed.Entries = {Entry("East", "https://example.com/east.html", "2026-03-02T09:30+02:00"),
                    Entry("West", "https://example.com/west.html", "2026-03-02T03:00-05:00"),
                    Entry("Plain", "https://example.com/plain.html", "2026-03-02T07:45"),
                    Entry("Utc", "https://example.com/utc.html", "2026-03-02T07:40Z")};
    // The search also finds the feed's own element, which stands before the entries, so four
    // entries give five values.
    EXPECT_EQ(ValuesAfter(AtomFeedText(feed), "<updated>", "updated"),
              (std::vector<std::string>{"2026-03-02T03:00:00-05:00",  // the feed's: 08:00 in UTC
                                        "2026-03-02T03:00:00-05:00", "2026-03-02T07:45:00Z",
                                        "2026-03-02T07:40:00Z", "2026-03-02T09:30:00+02:00"}));
}

TEST(AtomFeed, AFeedWithoutEntries) {
    TFeed feed;
    // With an Id of its own the feed does not fall back on another. Atom requires an updated time
    // even with no entry to take it from, so the start of 1970 stands in, and without a SelfLink
    // no self link is written.
    feed.Id = "urn:example:empty";
    feed.Link = "https://example.com/news/index.html";
    const std::string text = AtomFeedText(feed);
    EXPECT_NE(text.find("<updated>1970-01-01T00:00:00Z</updated>"), std::string::npos) << text;
    EXPECT_NE(text.find("<id>urn:example:empty</id>"), std::string::npos) << text;
    EXPECT_EQ(text.find("<entry>"), std::string::npos) << text;
    EXPECT_EQ(text.find("rel=\"self\""), std::string::npos) << text;
}

TEST(AtomFeed, AbsoluteLinksJoinTheSiteAddressAndAPath) {
    // Exactly one slash joins the two parts, and a path that starts with one still goes below the
    // site's folder: /site is kept before /news/feed.xml. Escaping works on UTF-8 bytes, so ü
    // becomes %C3%BC. A "?" or "#" in a file name must be escaped, or it would begin a query or a
    // fragment.
    const char* const cases[][3] = {
        {"https://example.com", "index.html", "https://example.com/index.html"},
        {"https://example.com/", "index.html", "https://example.com/index.html"},
        {"https://example.com/site", "/news/feed.xml", "https://example.com/site/news/feed.xml"},
        {"http://example.com:8080/a/", "a b/ü.html", "http://example.com:8080/a/a%20b/%C3%BC.html"},
        {"https://example.com", "100%?#.html", "https://example.com/100%25%3F%23.html"},
        {"https://example.com", "x&y<z>\"q\".html", "https://example.com/x%26y%3Cz%3E%22q%22.html"},
        {"https://example.com", "", "https://example.com/"},
    };
    for (const auto& c : cases) EXPECT_EQ(AbsoluteLink(c[0], c[1]), c[2]) << c[0] << " " << c[1];
}

TEST(AtomFeed, FeedBaseUrlsAreHttpAddressesWithAHost) {
    for (const char* url :
         {"http://example.com", "https://example.com/", "HTTPS://Example.com/blog/",
          "https://user@example.com:8080/x", "http://[::1]:8080/", "http://192.168.0.1"}) {
        EXPECT_TRUE(IsFeedBaseUrl(url)) << url;
    }
    for (const char* url :
         {"", "ftp://example.com", "example.com", "//example.com", "http:/example.com", "https://",
          "https:///path", "https://:80/", "https://user@/", "https://example.com:http/",
          "http://[::1/", "https://exa mple.com", "https://example.com/?page=1",
          "https://example.com/#top", "https://example.com\n", " https://example.com",
          "file:///home/me/site"}) {
        EXPECT_FALSE(IsFeedBaseUrl(url)) << '"' << url << '"';
    }
}

class AtomFeedReader : public TTempDirTest {};

// A feed reader reads the feed: it finds nothing wrong, the entries newest
// first, their titles, summaries and content as the HTML they were, and
// their absolute links.
TEST_F(AtomFeedReader, ReadsTheFeedAsWritten) {
    if (!HaveFeedReader()) {
        GTEST_SKIP() << "/usr/bin/python3 cannot import feedparser (Debian's python3-feedparser)";
    }
    const std::string site = "https://example.com/site/";
    TFeed feed;
    feed.Title = "News &amp; <em>notes</em>";
    feed.Link = AbsoluteLink(site, "news/index.html");
    feed.SelfLink = AbsoluteLink(site, "news/feed.xml");
    // The entries are given out of order, and the last has neither summary nor content, which the
    // output shows as "-". The blank after \x01 ends the escape, and the control character must be
    // gone from what the reader sees.
    feed.Entries = {
        Entry("Older post", AbsoluteLink(site, "news/older.html"), "2026-01-15",
              "First words &amp; more", "<p>Older</p>"),
        Entry("Größe &amp; <b>Mut</b>", AbsoluteLink(site, "news/Größe Mut.html"),
              "2026-03-02T09:30", "Neu", std::string("<p>Neu\x01 &lt;3</p>")),
        Entry("Same day", AbsoluteLink(site, "news/same.html"), "2026-03-02"),
    };
    StringToFile(Path("feed.xml"), AtomFeedText(feed));
    const std::string output = ReadFeed(Path("feed.xml"), Path("read.py"));
    // feedparser sets bozo when a feed is not well formed, so False means the XML parsed cleanly.
    // "&lt;3" must come back as it was put in: "<3" would mean too little escaping, "&amp;lt;3"
    // too much. Link and id are the same in each entry because no Id was set.
    EXPECT_EQ(
        output,
        "bozo False \n"
        "feed News &amp; <em>notes</em> 2026-03-02T09:30:00Z "
        "https://example.com/site/news/index.html\n"
        "link alternate https://example.com/site/news/index.html\n"
        "link self https://example.com/site/news/feed.xml\n"
        "entry Größe &amp; <b>Mut</b> https://example.com/site/news/Gr%C3%B6%C3%9Fe%20Mut.html "
        "https://example.com/site/news/Gr%C3%B6%C3%9Fe%20Mut.html 2026-03-02T09:30:00Z\n"
        "  summary Neu\n"
        "  content <p>Neu &lt;3</p>\n"
        "entry Same day https://example.com/site/news/same.html "
        "https://example.com/site/news/same.html 2026-03-02T00:00:00Z\n"
        "  summary -\n"
        "  content -\n"
        "entry Older post https://example.com/site/news/older.html "
        "https://example.com/site/news/older.html 2026-01-15T00:00:00Z\n"
        "  summary First words &amp; more\n"
        "  content <p>Older</p>\n");
}

}  // namespace
