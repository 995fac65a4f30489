/*
 * Pins down the rules behind lists of posts: how a text of tags is split, how tags become file
 * stems, how a page size is read, and how items are divided into numbered pages with file names of
 * their own. Tables of inputs and expected results are run through a loop that streams the input
 * into the failure message, while other tests sweep whole ranges and check properties of the
 * results. The functions are called directly with plain values, so the tests share no state and
 * can run in any order.
 */
#include <gtest/gtest.h>

#include <set>

#include "Encoding.h"
#include "PostLists.h"

namespace {

using Strings = std::vector<std::string>;

// The first spelling of a tag is the one kept: " News, events ,news,,NEWS , Events" gives "News"
// and "events". Empty parts are dropped, and spaces inside a tag count, so "two words" with one
// space and with two are different tags.
TEST(PostLists, TagsAreTrimmedAndEachComesOnce) {
    const struct {
        const char* text;
        Strings tags;
    } cases[] = {
        {"", {}},
        {" , ,\t,", {}},
        {"news", {"news"}},
        {" News, events ,news,,NEWS , Events", {"News", "events"}},
        {"b,a,B,c,A", {"b", "a", "c"}},
        // Only ASCII letters are matched without case.
        {"Évent, évent, ÉVENT", {"Évent", "évent"}},
        {"C++, c#, C#", {"C++", "c#"}},
        {"two words,two  words", {"two words", "two  words"}},
        {"trailing,", {"trailing"}},
    };
    for (const auto& c : cases) EXPECT_EQ(ParseTags(c.text), c.tags) << c.text;
}

// A run of other ASCII characters becomes one "-", and a "-" at either end goes: "Hello, World!"
// gives "hello-world". Only ASCII letters are lowered, so "Ä" stays, and a tag with nothing left
// becomes "tag".
TEST(PostLists, TagStemsAreSafeFileNames) {
    const char* const cases[][2] = {
        {"News", "news"},
        {"Hello, World!", "hello-world"},
        {"  --x--  ", "x"},
        {"C++", "c"},
        {"snake_case.v2", "snake-case-v2"},
        {"a/b\\c", "a-b-c"},
        {"tab\there\x01x\x7F", "tab-here-x"},
        {"Ärger im Büro", "Ärger-im-büro"},
        {"日本語", "日本語"},
        {"2026", "2026"},
        {".", "tag"},
        {"..", "tag"},
        {"", "tag"},
        {" ", "tag"},
        {"/", "tag"},
        {"+++", "tag"},
    };
    for (const auto& c : cases) EXPECT_EQ(TagFileStem(c[0]), c[1]) << c[0];
}

TEST(PostLists, NoTagGivesAStemThatCouldEscapeItsFolder) {
    // The length 8 is needed: without it the string would end at the NUL and the byte after it
    // would not be tried.
    std::vector<std::string> tags = {"../../etc/passwd",         "..\\..\\x", "a\nb", "-", "x..y",
                                     std::string("nul\0byte", 8)};
    // Each byte value is tried alone and doubled between letters, so "." comes as "." and as
    // "a..b".
    for (int c = 0; c < 256; ++c) {
        tags.push_back(std::string(1, static_cast<char>(c)));
        std::string around = "a";
        around.append(2, static_cast<char>(c)).append("b");
        tags.push_back(around);
    }
    for (const std::string& tag : tags) {
        const std::string stem = TagFileStem(tag);
        // This has to stop the test, since front() and back() below may not be called on an empty
        // string.
        ASSERT_FALSE(stem.empty()) << tag;
        EXPECT_NE(stem, ".");
        EXPECT_NE(stem, "..");
        EXPECT_NE(stem.front(), '-') << stem;
        EXPECT_NE(stem.back(), '-') << stem;
        for (const char ch : stem) {
            // Where char is signed, bytes from 0x80 up are negative, so they are compared as
            // unsigned.
            const auto byte = static_cast<unsigned char>(ch);
            EXPECT_TRUE(byte >= 0x80 || (ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9') ||
                        ch == '-')
                << stem;
        }
    }
}

TEST(PostLists, LongTagStemsAreCutBetweenCharacters) {
    // "a" and then two-byte characters: the limit falls inside one.
    std::string tag = "a";
    // These are 161 bytes with the two-byte characters starting at odd offsets, so a cut at an
    // even limit splits one. Dropping the half costs one byte, hence the lower bound below.
    for (int i = 0; i < 80; ++i) tag += "é";
    const std::string stem = TagFileStem(tag);
    EXPECT_LE(stem.size(), kTagStemBytes);
    EXPECT_GE(stem.size(), kTagStemBytes - 1);
    for (std::size_t at = 0; at < stem.size();) {
        char32_t code;
        ASSERT_TRUE(ReadUtf8(stem, at, code)) << stem;
    }
    // A cut that leaves a "-" at the end takes it away too.
    std::string words;
    for (int i = 0; i < 50; ++i) words += "a ";
    EXPECT_EQ(TagFileStem(words).size(), kTagStemBytes - 1);
    EXPECT_EQ(TagFileStem(std::string(300, 'x')), std::string(kTagStemBytes, 'x'));
}

// In the row with "x" three times, the second "x" would become "x-2", but the third tag has that
// stem of its own, so it gets "x-3" and the last one "x-4".
TEST(PostLists, TagsOfOneStemGetNumbersInTheirOrder) {
    const struct {
        Strings tags, stems;
    } cases[] = {
        {{}, {}},
        {{"News", "Events"}, {"news", "events"}},
        {{"News", "news!", "NEWS?"}, {"news", "news-2", "news-3"}},
        // A stem a tag has of its own is not given to another as a number.
        {{"C#", "C++", "c 2"}, {"c", "c-3", "c-2"}},
        {{"c 2", "C#", "C++"}, {"c-2", "c", "c-3"}},
        {{"x", "x", "x-2", "x"}, {"x", "x-3", "x-2", "x-4"}},
        {{"..", "", "Tag"}, {"tag", "tag-2", "tag-3"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(TagFileStems(c.tags), c.stems) << ::testing::PrintToString(c.tags);
        const Strings stems = TagFileStems(c.tags);
        EXPECT_EQ(std::set<std::string>(stems.begin(), stems.end()).size(), stems.size());
    }
}

// Anything but digits between spaces gives the default 10, and so does zero. Larger numbers are
// held at 1000, even one too long for an int.
TEST(PostLists, PageSizeIsAWholeNumberInRange) {
    const struct {
        const char* attr;
        int size;
    } cases[] = {
        {"", 10},    {"  ", 10},     {"5", 5},       {" 20 ", 20},
        {"1", 1},    {"1000", 1000}, {"1001", 1000}, {"99999999999999999999999", 1000},
        {"0", 10},   {"000", 10},    {"007", 7},     {"-3", 10},
        {"+5", 10},  {"1.5", 10},    {"10x", 10},    {"ten", 10},
        {"1 0", 10},
    };
    for (const auto& c : cases) EXPECT_EQ(PageSizeOf(c.attr), c.size) << '"' << c.attr << '"';
}

// Each pair is the index of the first item and the count: with 21 items, page 3 is {20, 1}. A page
// outside the range gives {items, 0}, and an empty list still has one page.
TEST(PostLists, PagesAtTheBoundaries) {
    const int size = 10;
    const struct {
        std::size_t items;
        int pages;
        std::vector<std::pair<std::size_t, std::size_t>> shown;  // pages 0 .. pages + 1
    } cases[] = {
        {0, 1, {{0, 0}, {0, 0}, {0, 0}}},
        {1, 1, {{1, 0}, {0, 1}, {1, 0}}},
        {10, 1, {{10, 0}, {0, 10}, {10, 0}}},
        {11, 2, {{11, 0}, {0, 10}, {10, 1}, {11, 0}}},
        {20, 2, {{20, 0}, {0, 10}, {10, 10}, {20, 0}}},
        {21, 3, {{21, 0}, {0, 10}, {10, 10}, {20, 1}, {21, 0}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.items);
        EXPECT_EQ(ListPageCount(c.items, size), c.pages);
        ASSERT_EQ(c.shown.size(), static_cast<std::size_t>(c.pages) + 2);
        for (int page = 0; page <= c.pages + 1; ++page) {
            EXPECT_EQ(ListPageItems(c.items, size, page), c.shown[static_cast<std::size_t>(page)])
                << "page " << page;
        }
    }
    EXPECT_EQ(ListPageItems(5, 10, -1), (std::pair<std::size_t, std::size_t>{5, 0}));
}

TEST(PostLists, PagesShowEveryItemOnceInOrder) {
    // Sizes below 1 are expected to act as 1.
    for (int size = -1; size <= 7; ++size) {
        for (std::size_t items = 0; items <= 30; ++items) {
            std::size_t next = 0;
            const int pages = ListPageCount(items, size);
            for (int page = 1; page <= pages; ++page) {
                const auto [first, count] = ListPageItems(items, size, page);
                EXPECT_EQ(first, next) << items << " / " << size << " page " << page;
                // Only the single page of an empty list may show nothing.
                EXPECT_GT(count + (items == 0), 0u) << items << " / " << size << " page " << page;
                EXPECT_LE(count, static_cast<std::size_t>(size < 1 ? 1 : size));
                next = first + count;
            }
            EXPECT_EQ(next, items) << items << " / " << size;
        }
    }
}

TEST(PostLists, PageFiles) {
    EXPECT_EQ(ListPageFile("index", 1), "index.html");
    EXPECT_EQ(ListPageFile("index", 2), "index-2.html");
    EXPECT_EQ(ListPageFile("index", 12), "index-12.html");
    EXPECT_EQ(ListPageFile("news", 3), "news-3.html");
    EXPECT_EQ(ListPageFile("index", 0), "index.html");
}

}  // namespace
