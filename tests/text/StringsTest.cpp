/*
 * Checks the string helpers mostly with tables of inputs and expected results, weighted towards
 * the edges: empty texts, positions out of range and bytes above 0x7F. Positions count from 1,
 * which leaves 0 free to mean that nothing was found.
 */
#include <gtest/gtest.h>

#include "mekStrings.h"

namespace {

// One row for any of the search functions, which share a signature and so fit one table. PosFrom
// and PosFromNoCase look from start onwards. PosBefore gives the last match that lies wholly
// before start: "bc" in "abc" takes up 2 and 3, so start 3 gives 0 and start 4 gives 2.
struct SearchCase {
    StrPos (*search)(std::string_view, std::string_view, StrPos);
    std::string sub;
    std::string text;
    StrPos start;
    StrPos expected;
};

TEST(Strings, Searches) {
    const SearchCase cases[] = {
        {PosFrom, "b", "abcb", 3, 4},
        {PosFrom, "b", "abcb", 1, 2},
        {PosFrom, "b", "abcb", 5, 0},
        {PosFrom, "", "abcb", 1, 0},
        {PosFrom, "b", "", 1, 0},
        {PosFrom, "abcd", "abc", 1, 0},
        {PosFrom, "B", "abcb", 1, 0},
        {PosFrom, std::string("\0b", 2), std::string("a\0b", 3), 1, 2},
        {PosFromNoCase, ".HTML", "index.html", 1, 6},
        {PosFromNoCase, "\xE9", "a\xC9", 1, 2},
        {PosFromNoCase, "\xDF", "\xFF", 1, 1},
        {PosFromNoCase, "\x83", "\x81", 1, 1},
        {PosFromNoCase, "ab", "xAB", 3, 0},
        {PosFromNoCase, "", "abc", 1, 0},
        {PosBefore, "/", "a/b/", 4, 2},
        {PosBefore, "/", "a/b", 1, 0},
        {PosBefore, "/", "a/b", 3, 2},
        {PosBefore, "/", "a/b/c", 99, 4},
        {PosBefore, "", "a/b", 3, 0},
        {PosBefore, "bc", "abc", 3, 0},
        {PosBefore, "bc", "abc", 4, 2},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.search(c.sub, c.text, c.start), c.expected)
            << "sub=" << c.sub << " text=" << c.text << " start=" << c.start;
    }
}

// The distance between the cases varies, 0x20 for 0xE0, 0x0F for 0xB4 and 0x10 for 0xBF, so no
// single offset would do. 0xB5 has no capital and 0xDF is one already.
TEST(Strings, UpCaseTableFollowsCodePage1251) {
    EXPECT_EQ(UpCaseChar('a'), 'A');
    EXPECT_EQ(UpCaseChar('z'), 'Z');
    EXPECT_EQ(UpCaseChar('A'), 'A');
    EXPECT_EQ(UpCaseChar(0xE0), 0xC0);
    EXPECT_EQ(UpCaseChar(0xB4), 0xA5);
    EXPECT_EQ(UpCaseChar(0xBF), 0xAF);
    EXPECT_EQ(UpCaseChar(0xB5), 0xB5);
    EXPECT_EQ(UpCaseChar(0xDF), 0xDF);
}

TEST(Strings, DeleteChars) {
    struct Case {
        StrPos position, count;
        std::string expected;
    };
    // A count past the end is cut to what is there. A position outside the text, or a count of
    // zero or less, changes nothing.
    const Case cases[] = {{2, 2, "ad"},   {2, 3, "a"},    {2, 10, "a"},    {5, 1, "abcd"},
                          {0, 1, "abcd"}, {1, 0, "abcd"}, {1, -1, "abcd"}, {4, 1, "abc"}};
    for (const auto& c : cases) {
        std::string text = "abcd";
        DeleteChars(text, c.position, c.count);
        EXPECT_EQ(text, c.expected) << c.position << "," << c.count;
    }
    std::string empty;
    DeleteChars(empty, 1, 1);
    EXPECT_EQ(empty, "");
}

TEST(Strings, ReplaceAll) {
    EXPECT_EQ(ReplaceAll("aaaa", "aa", "b"), "bb");
    // Matches are taken from the left and do not overlap: the first two letters become "b" and the
    // third stays.
    EXPECT_EQ(ReplaceAll("aaa", "aa", "b"), "ba");
    EXPECT_EQ(ReplaceAll("a/b/c", "/", "\\"), "a\\b\\c");
    EXPECT_EQ(ReplaceAll("xxx", "x", ""), "");
    EXPECT_EQ(ReplaceAll("abc", "", "z"), "abc");
    EXPECT_EQ(ReplaceAll("abc", "q", "z"), "abc");
    // The replacement holds the pattern, so searching the result again would never end.
    EXPECT_EQ(ReplaceAll("[a][a]", "[a]", "[a]"), "[a][a]");
    EXPECT_EQ(ReplaceAll("xAx", "A", "long"), "xlongx");
    EXPECT_EQ(ReplaceAllNoCase("Page.HTML", ".html", ""), "Page");
    EXPECT_EQ(ReplaceAllNoCase("a.Html.hTmL", ".html", "!"), "a!!");
}

TEST(Strings, SplitText) {
    struct Case {
        std::string text, separator;
        TStringList expected;
    };
    // Parts are trimmed, but with an empty separator the text stays whole and untrimmed. A
    // separator at the very end adds no part, so "a;" gives one, while the blank after it in "a; "
    // makes a second, empty one.
    const Case cases[] = {
        {" a ; b;;c;", ";", {"a", "b", "", "c"}},
        {"a; ", ";", {"a", ""}},
        {";a", ";", {"", "a"}},
        {"abc", "", {"abc"}},
        {" abc ", "", {" abc "}},
        {"", ";", {}},
        {"   ", ";", {""}},
        {"a;", ";", {"a"}},
        {"site/about/team", "/", {"site", "about", "team"}},
        {"a\t;\r\nb", ";", {"a", "b"}},
    };
    for (const auto& c : cases) {
        // The old entry shows that the list is emptied first.
        TStringList list{"stale"};
        SplitText(c.text, c.separator, list);
        EXPECT_EQ(list, c.expected) << "[" << c.text << "]";
    }
}

TEST(Strings, JoinText) {
    EXPECT_EQ(JoinText(";", {"a", "", "b"}), "a;;b");
    EXPECT_EQ(JoinText(";", {}), "");
    EXPECT_EQ(JoinText(";", {"only"}), "only");
}

TEST(Strings, Pairs) {
    // The first "=" divides; without one, name and value are both the whole text.
    EXPECT_EQ(PairName("a=b=c"), "a");
    EXPECT_EQ(PairValue("a=b=c"), "b=c");
    EXPECT_EQ(PairName("=x"), "");
    EXPECT_EQ(PairValue("=x"), "x");
    EXPECT_EQ(PairName("plain"), "plain");
    EXPECT_EQ(PairValue("plain"), "plain");
}

TEST(Strings, Trim) {
    EXPECT_EQ(Trim(std::string("\0 \t a b \r\n", 9)), "a b");
    EXPECT_EQ(Trim("   "), "");
    // Where char is signed these bytes are below a space, so a plain comparison would cut them
    // off.
    EXPECT_EQ(Trim("\x80x\xA0"), "\x80x\xA0");
}

}  // namespace
