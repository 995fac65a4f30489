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

}  // namespace
