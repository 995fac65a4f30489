#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "SiteGenerator.h"
#include "TestSite.h"

namespace fs = std::filesystem;

namespace {

class SiteGeneratorTest : public ::testing::Test {
protected:
    void SetUp() override {
        out = fs::temp_directory_path() /
              ("quill_gen_" + std::to_string(::getpid()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(out);
        fs::create_directories(out);
    }
    void TearDown() override { fs::remove_all(out); }

    TGenerationReport Generate(TTestSite& s, TStringList waiting = {}) {
        TPageRenderer renderer(s.site, s.tree);
        renderer.SubmittedValues = waiting;
        TSiteGenerator generator(s.site, s.tree, renderer);
        TGenerationReport report = generator.Generate(OutDir());
        EXPECT_EQ(renderer.SubmittedValues, waiting) << "waiting values stay for the preview";
        return report;
    }
    std::string OutDir() const { return out.string() + "/"; }
    std::string Read(const std::string& relative) const {
        return FileToString((out / relative).string());
    }
    fs::path out;
};

std::string Message(const std::function<void()>& action) {
    try {
        action();
    } catch (const EmekError& e) {
        return e.what();
    }
    return {};
}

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
    EXPECT_TRUE(fs::is_directory(out / "site/about/empty"));

    TPageRenderer renderer(s.site, s.tree);
    renderer.RenderPage(s.Node("index"));
    EXPECT_EQ(Read("site/index.html"), renderer.Text()) << "the same text as the preview";
}

TEST_F(SiteGeneratorTest, HomePageProblemsComeAfterEveryPageIsWritten) {
    TTestSite none("<page id='p'/>");
    EXPECT_EQ(Generate(none).HomePageProblem, "You did not define a homepage.");
    EXPECT_TRUE(fs::exists(out / "site/p.html"));

    TTestSite folder("<folder id='f'/><page id='q'/>", "", "", " homepage='f'");
    const TGenerationReport report = Generate(folder);
    EXPECT_EQ(report.HomePageProblem, "The hompage does not exists, please define.");
    EXPECT_EQ(report.HomePageFile, "");
    EXPECT_TRUE(fs::exists(out / "site/q.html"));
}

TEST_F(SiteGeneratorTest, NoSiteNoPages) {
    TTestSite s("");
    s.tree.Clear();
    EXPECT_EQ(Message([&] { Generate(s); }), "There are not pages to generate.");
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
        {std::string("<page id='a\0b'/>", 16), "The page id \"a\\0b\" cannot be used as a file name."},
    };
    for (const auto& c : cases) {
        TTestSite s("<page id='first'/>" + c.xml);
        EXPECT_EQ(Message([&] { Generate(s); }), c.message);
        EXPECT_TRUE(fs::is_empty(out)) << "nothing is written: " << c.message;
    }
}

TEST_F(SiteGeneratorTest, FileNamesAreUtf8) {
    TTestSite s("<page id='caf\xE9'/>");
    Generate(s);
    EXPECT_TRUE(fs::exists(out / "site/caf\xC3\xA9.html"));
}

TEST_F(SiteGeneratorTest, APageThatCannotBeWrittenStopsWithTheFileError) {
    TTestSite s("<page id='a'/><page id='b'><page id='c'/></page>");
    const std::string file = OutDir() + "site/b/c.html";
    EXPECT_EQ(Message([&] { Generate(s); }), "Cannot create file " + file);
    EXPECT_TRUE(fs::exists(out / "site/a.html"));
}

}  // namespace
