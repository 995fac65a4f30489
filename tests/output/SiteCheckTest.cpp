#include <gtest/gtest.h>

#include "SiteCheck.h"
#include "TestSite.h"

namespace {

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

TEST(SiteCheck, CleanSite) {
    TTestSite s("<page id='a'><links><link href='a'/></links></page>", "", "", " homepage='a'");
    EXPECT_EQ(CheckSite(s.tree), TStringList{});
    TTestSite noHome("<page id='a'/>");
    EXPECT_EQ(CheckSite(noHome.tree), TStringList{"No homepage is set."});
}

TEST(SiteCheck, NamesThatGenerationWouldFailOn) {
    // 200 characters of the file's Latin-1 take 400 bytes as a file name.
    const std::string accented(200, '\xE9');
    std::string deep;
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
    for (int i = 0; i < 2046; ++i) deep += "<folder id='d'>";
    for (int i = 0; i < 2046; ++i) deep += "</folder>";
    TTestSite s("<page id='a'/>" + deep, "", "", " homepage='a'");
    EXPECT_EQ(CheckSite(s.tree),
              TStringList{"The folder \"d\" lies too deep: its path would be 4096 bytes long, "
                          "and the system allows 4095."});
    EXPECT_EQ(CheckSite(s.tree, {}, true), TStringList{});
}

}  // namespace
