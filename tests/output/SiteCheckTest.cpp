/*
 * Runs CheckSite on small sites written as XML and compares its list of messages whole, so the
 * wording, the order and the absence of further messages are all tested. The sites cover broken
 * references and unusable names, dates that cannot be read, and names or paths the output folder
 * could not hold. Each test builds its own site, and where the homepage is not the subject it is
 * set to an existing page, so that no message about it joins the list.
 */
#include <gtest/gtest.h>

#include "SiteCheck.h"
#include "TestSite.h"

namespace {

// The button's "f" exists, but as a folder, so it names no page, while the link to "b" is good
// although that page lies in another folder. A bullet without a target is reported with an empty
// name.
TEST(SiteCheck, ReportsEveryBrokenReferenceAndName) {
    TTestSite s(
        "<page id='a'><links><link href='b'/><link href='gone'/></links>"
        "<form><buttons><button href='f'/></buttons></form>"
        "<bullets><bullet/></bullets></page>"
        "<folder id='f'><page id='b'/><page id='a'/></folder><page id='x/y'/>",
        "", "", " homepage='nowhere'");
    EXPECT_EQ(CheckSite(s.tree), (TStringList{
                                     "The page \"a\" has a link to \"gone\", which names no page.",
                                     "The page \"a\" has a button to \"f\", which names no page.",
                                     "The page \"a\" has a bullet to \"\", which names no page.",
                                     "The page id \"x/y\" cannot be used as a file name.",
                                     "The page id \"a\" is used by 2 pages.",
                                     "The homepage \"nowhere\" names no page.",
                                 }));
}

// A date that cannot be read would leave its page out of the feed and put it
// last in its list without a word: every one is reported, in tree order
// with the page's other problems, and the dates that read (in a zone too)
// are not.
TEST(SiteCheck, ReportsEveryDateThatCannotBeRead) {
    // Long enough to be shortened in the message, which shows the first 60 characters and "...".
    const std::string longDate(100, '7');
    // Not reported are the dates with a zone on "a" and "b", the blank one on "f" and the missing
    // one on "g". The date of "c" is shown without the spaces around it, and "below" is reported
    // although the page above it has a bad date too.
    TTestSite s(
        "<page id='a' date='2026-03-02T09:30+02:00'/>"
        "<page id='b' date='2026-03-03T09:30Z'><links><link href='gone'/></links></page>"
        "<folder id='news' list='date'>"
        "<page id='c' date=' 2026-02-30 '/>"
        "<page id='d' date='2026-13-01'><page id='below' date='2026-03-02T24:00'/></page>"
        "<page id='e' date='2025-02-29'/><page id='f' date='   '/><page id='g'/>"
        "</folder>"
        "<page id='h' date='2026-03-02\t09:30'/><page id='i' date='" +
            longDate + "'/><page id='j' date='2.3.2026'/>",
        "", "", " homepage='a'");
    EXPECT_EQ(CheckSite(s.tree),
              (TStringList{
                  "The page \"b\" has a link to \"gone\", which names no page.",
                  "The page \"c\" has the date \"2026-02-30\", which cannot be read: February 2026 "
                  "has 28 days.",
                  "The page \"d\" has the date \"2026-13-01\", which cannot be read: there is no "
                  "month 13.",
                  "The page \"below\" has the date \"2026-03-02T24:00\", which cannot be read: "
                  "there is no hour 24 (a day's are 00 to 23).",
                  "The page \"e\" has the date \"2025-02-29\", which cannot be read: February 2025 "
                  "has 28 days.",
                  "The page \"h\" has the date \"2026-03-02\\x0909:30\", which cannot be read: "
                  "after the day comes a time of day, as in 2026-03-02T09:30, or nothing.",
                  "The page \"i\" has the date \"" + longDate.substr(0, 60) +
                      "...\", which cannot be read: the day is not written as 2026-03-02.",
                  "The page \"j\" has the date \"2.3.2026\", which cannot be read: the day is not "
                  "written as 2026-03-02.",
              }));
    // Generation says the same of the same pages, in the same order.
    TStringList dates = CheckSite(s.tree);
    // The first message is the one about the broken link of "b"; what remains are the dates, which
    // is all that UnreadablePostDates gives.
    dates.erase(dates.begin());
    EXPECT_EQ(UnreadablePostDates(s.tree), dates);
}

TEST(SiteCheck, CleanSite) {
    TTestSite s("<page id='a'><links><link href='a'/></links></page>", "", "", " homepage='a'");
    EXPECT_EQ(CheckSite(s.tree), TStringList{});
    // A missing homepage has a message of its own, unlike one that names no page.
    TTestSite noHome("<page id='a'/>");
    EXPECT_EQ(CheckSite(noHome.tree), TStringList{"No homepage is set."});
}

TEST(SiteCheck, NamesThatGenerationWouldFailOn) {
    // 200 characters of the file's Latin-1 take 400 bytes as a file name.
    const std::string accented(200, '\xE9');
    std::string deep;
    // With "site/" in front, the path of folder number n has 5 + 2n - 1 bytes, so number 2046 is
    // the first over the limit with 4096. The 954 folders inside it and the page at the bottom add
    // no messages.
    for (int i = 0; i < 3000; ++i) deep += "<folder id='d'>";
    deep += "<page id='below'/>";
    for (int i = 0; i < 3000; ++i) deep += "</folder>";
    TTestSite s(
        "<page id='a'/><page id='" + accented + "'/><page id='x'/><folder id='x.html'/>" + deep, "",
        "", " homepage='a'");
    EXPECT_EQ(
        CheckSite(s.tree),
        (TStringList{
            "The page id \"" + accented + "\" is too long for a file name (at most 250 bytes).",
            "The page \"x\" and the folder \"x.html\" beside it would have the same name in "
            "the output folder.",
            "The folder \"d\" lies too deep: its path would be 4096 bytes long, and the "
            "system allows 4095.",
        }))
        << "a branch that is too deep is reported once";
}

TEST(SiteCheck, AtTheWebRootPathsLeaveOutTheRootFolder) {
    // "site/" and 2046 folders "d/" without the last "/" make 4096 bytes;
    // without "site/", 4091.
    std::string deep;
    // One folder fewer would make 4094 bytes and pass either way, so this depth tells the two
    // calls below apart.
    for (int i = 0; i < 2046; ++i) deep += "<folder id='d'>";
    for (int i = 0; i < 2046; ++i) deep += "</folder>";
    TTestSite s("<page id='a'/>" + deep, "", "", " homepage='a'");
    EXPECT_EQ(CheckSite(s.tree),
              TStringList{"The folder \"d\" lies too deep: its path would be 4096 bytes long, "
                          "and the system allows 4095."});
    EXPECT_EQ(CheckSite(s.tree, {}, true), TStringList{});
}

}  // namespace
