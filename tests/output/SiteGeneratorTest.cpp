#include <gtest/gtest.h>

#include <filesystem>

#include "SiteGenerator.h"
#include "TestCommon.h"
#include "TestSite.h"

namespace fs = std::filesystem;

namespace {

class SiteGeneratorTest : public TTempDirTest {
protected:
    TGenerationReport Generate(TTestSite& s, TStringList waiting = {}) {
        TPageRenderer renderer(s.site, s.tree);
        renderer.SubmittedValues = waiting;
        TSiteGenerator generator(s.site, s.tree, renderer);
        TGenerationReport report = generator.Generate(OutDir());
        EXPECT_EQ(renderer.SubmittedValues, waiting) << "waiting values stay for the preview";
        return report;
    }
    std::string OutDir() const { return dir.string() + "/"; }
    std::string Read(const std::string& relative) const { return FileToString(Path(relative)); }
};

TEST_F(SiteGeneratorTest, WritesEveryFolderAndPage) {
    TTestSite s(
        "<page id='index'><links><link href='team'/></links></page>"
        "<folder id='about'><page id='team'/><folder id='empty'/></folder>",
        "<p>[page.title]</p>[links]<!--psbob:formresults-->[formresults]<!--pseob:formresults-->",
        "", " homepage='team'");
    const TGenerationReport report = Generate(s, {"x=1"});
    EXPECT_EQ(report.Pages, 2);
    EXPECT_EQ(report.Folders, 3);
    EXPECT_EQ(report.HomePageProblem, "");
    EXPECT_EQ(report.HomePageFile, OutDir() + "site/about/team.html");
    EXPECT_EQ(Read("site/index.html"),
              "<p>index</p><a href=\"about/team.html\" class=\"link\">team</a>&nbsp;")
        << "no form results from the preview";
    EXPECT_EQ(Read("site/about/team.html"), "<p>team</p>[links]") << "no links element";
    EXPECT_TRUE(fs::is_directory(dir / "site/about/empty"));

    TPageRenderer renderer(s.site, s.tree);
    renderer.RenderPage(s.Node("index"));
    EXPECT_EQ(Read("site/index.html"), renderer.Text()) << "the same text as the preview";
}

TEST_F(SiteGeneratorTest, HomePageProblemsComeAfterEveryPageIsWritten) {
    TTestSite none("<page id='p'/>");
    EXPECT_EQ(Generate(none).HomePageProblem, "You did not define a homepage.");
    EXPECT_TRUE(fs::exists(dir / "site/p.html"));

    TTestSite folder("<folder id='f'/><page id='q'/>", "", "", " homepage='f'");
    const TGenerationReport report = Generate(folder);
    EXPECT_EQ(report.HomePageProblem, "The hompage does not exists, please define.");
    EXPECT_EQ(report.HomePageFile, "");
    EXPECT_TRUE(fs::exists(dir / "site/q.html"));
}

TEST_F(SiteGeneratorTest, NoSiteNoPages) {
    TTestSite s("");
    s.tree.Clear();
    EXPECT_EQ(ErrorMessage([&] { Generate(s); }), "There are not pages to generate.");
}

TEST_F(SiteGeneratorTest, IdsThatWouldLeaveTheOutputFolderStopEverything) {
    struct Case {
        std::string xml;
        std::string message;
    };
    const Case cases[] = {
        {"<folder id='..'><page id='x'/></folder>",
         "The folder id \"..\" cannot be used as a folder name."},
        {"<page id='.'/>", "The page id \".\" cannot be used as a file name."},
        {"<page id=''/>", "The page id \"\" cannot be used as a file name."},
        {"<page id='../../evil'/>", "The page id \"../../evil\" cannot be used as a file name."},
        {"<page id='a\\b'/>", "The page id \"a\\b\" cannot be used as a file name."},
        {std::string("<page id='a\0b'/>", 16),
         "The page id \"a\\0b\" cannot be used as a file name."},
    };
    for (const auto& c : cases) {
        TTestSite s("<page id='first'/>" + c.xml);
        EXPECT_EQ(ErrorMessage([&] { Generate(s); }), c.message);
        EXPECT_TRUE(fs::is_empty(dir)) << "nothing is written: " << c.message;
    }
}

TEST_F(SiteGeneratorTest, FileNamesAreUtf8) {
    TTestSite s("<page id='caf\xE9'/>");
    Generate(s);
    EXPECT_TRUE(fs::exists(dir / "site/caf\xC3\xA9.html"));
}

TEST_F(SiteGeneratorTest, APageThatCannotBeWrittenStopsWithTheFileError) {
    TTestSite s("<page id='a'/><page id='b'><page id='c'/></page>");
    const std::string file = OutDir() + "site/b/c.html";
    EXPECT_EQ(ErrorMessage([&] { Generate(s); }), "Cannot create file " + file);
    EXPECT_TRUE(fs::exists(dir / "site/a.html"));
}

}  // namespace
