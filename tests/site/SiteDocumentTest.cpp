/*
 * Exercises TSiteDocument against real files in a temporary directory, comparing saved files byte
 * for byte. The tests take a document through being made or loaded, read through its accessors and
 * saved, then look at both the object and the file. They fix when a load throws and when it opens
 * a partly read site, and that a document whose load failed holds no file name a save could write
 * to. The last tests cover how a document notices that its file was altered or moved, and which
 * leftover temporary files a save clears away.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "SiteDocument.h"
#include "SiteFormat.h"
#include "TestCommon.h"

namespace {

class SiteDocumentTest : public TTempDirTest {
protected:
    // Returns the full path so that a test can write a file and hand it straight to Load.
    std::string Write(const std::string& name, std::string_view text) {
        StringToFile(Path(name), text);
        return Path(name);
    }
};

TEST_F(SiteDocumentTest, NewSiteIsUtf8WithItsHomePageAtTheWebRoot) {
    TSiteDocument site;
    // The template comes in declaring iso-8859-1, and New rewrites that charset to match the UTF-8
    // the site is saved in.
    site.New("<html><meta charset=\"iso-8859-1\">[content]</html>");
    EXPECT_EQ(site.DocumentFile(), "");
    EXPECT_EQ(site.PageTemplate(), "<html><meta charset=\"UTF-8\">[content]</html>")
        << "the pages say what they are written in";
    EXPECT_EQ(site.MenuStyle(), "");
    ASSERT_NE(site.RootFolder(), nullptr);
    EXPECT_EQ(site.RootFolder()->GetId(), "site");

    const std::string file = Path("new.xml");
    site.SaveAs(file);
    EXPECT_EQ(site.DocumentFile(), file);
    // The exact layout matters: CRLF line ends, two-space indents, none after the last tag, and
    // CDATA around a template that holds markup.
    EXPECT_EQ(FileToString(file),
              "<?xml version='1.0' encoding='UTF-8' ?>\r\n"
              "<quillmark>\r\n"
              "  <config assets='assets' webroot='yes'>\r\n"
              "    <template><![CDATA[<html><meta charset=\"UTF-8\">[content]</html>]]>"
              "</template>\r\n"
              "  </config>\r\n"
              "  <site>\r\n"
              "    <folder id='site' homepage='index'>\r\n"
              "      <page id='index' title='Home'/>\r\n"
              "    </folder>\r\n"
              "  </site>\r\n"
              "</quillmark>");
}

// The outermost element is called other, and Load accepts it. What the program does not use, here
// the second folder, the second site and extra, has to survive a load and save.
TEST_F(SiteDocumentTest, LoadFillsMissingTemplateAndKeepsTheRest) {
    const std::string file =
        Write("s.xml",
              "<?xml version='1.0' encoding='UTF-8'?><other><site><folder id='root' homepage='x'>"
              "<page id='x'/></folder><folder id='second'/></site><site/><extra a='1'/></other>");
    TSiteDocument site;
    site.Load(file, "DEFAULT");
    EXPECT_EQ(site.DocumentFile(), file);
    EXPECT_EQ(site.PageTemplate(), "DEFAULT");
    // The default is put into the document itself and not just returned by PageTemplate, which is
    // why the save below writes a config element, appended after the existing ones.
    EXPECT_EQ(site.Doc().FindPath(site::kTemplatePath)->Text(), "DEFAULT");
    EXPECT_EQ(site.RootFolder()->GetId(), "root") << "only the first folder of the first site";
    EXPECT_EQ(site.ReadError(), "");

    site.Save();
    EXPECT_EQ(FileToString(file),
              "<?xml version='1.0' encoding='UTF-8' ?>\r\n"
              "<other>\r\n"
              "  <site>\r\n"
              "    <folder id='root' homepage='x'>\r\n"
              "      <page id='x'/>\r\n"
              "    </folder>\r\n"
              "    <folder id='second'/>\r\n"
              "  </site>\r\n"
              "  <site/>\r\n"
              "  <extra a='1'/>\r\n"
              "  <config>\r\n"
              "    <template>DEFAULT</template>\r\n"
              "  </config>\r\n"
              "</other>");
}

TEST_F(SiteDocumentTest, LoadKeepsTemplateAndMenuStyle) {
    const std::string file =
        Write("s.xml",
              "<quillmark><config><template menustyle='vertical' customfields='a;b'>"
              "<![CDATA[<p>[content]</p>]]></template></config><site><folder id='site'/></site>"
              "</quillmark>");
    TSiteDocument site;
    site.Load(file, "DEFAULT");
    EXPECT_EQ(site.PageTemplate(), "<p>[content]</p>");
    EXPECT_EQ(site.MenuStyle(), "vertical");
}

TEST_F(SiteDocumentTest, FailedLoadLeavesNoFileToSaveOver) {
    struct Case {
        std::string text;
        std::string message;
    };
    // The first two texts parse but have no root folder. The third breaks before any folder is
    // read, so the parser's own message is the one reported.
    const Case cases[] = {
        {"<quillmark><config/></quillmark>", "Missing quillmark/site/folder tag."},
        {"<quillmark><site></site></quillmark>", "Missing quillmark/site/folder tag."},
        {"<?xml version=1?><quillmark/>", "missing value delimiter when parsing attributes"},
    };
    for (const auto& c : cases) {
        const std::string file = Write("broken.xml", c.text);
        TSiteDocument site;
        // The document is given a file name first, so the empty name expected after the failure
        // shows that Load cleared it, not that it was never set.
        site.New("");
        site.SaveAs(Path("other.xml"));
        try {
            site.Load(file, "");
            // ADD_FAILURE records the failure without leaving the loop body, so the checks after
            // the catch still run.
            ADD_FAILURE() << "no error for " << c.text;
        } catch (const EmekError& e) {
            EXPECT_EQ(std::string(e.what()), c.message);
        }
        EXPECT_EQ(site.DocumentFile(), "") << c.text;
        EXPECT_EQ(FileToString(file), c.text);
    }

    // This document never had a name; here the point is that the path of a file that cannot be
    // read is not taken on.
    TSiteDocument site;
    const std::string missing = Path("missing.xml");
    EXPECT_THROW(site.Load(missing, ""), EmekError);
    EXPECT_EQ(site.DocumentFile(), "");
}

// Unlike a file broken before its root folder, this one breaks at x= inside the second page. Load
// does not throw, both pages are kept, and the error is left in ReadError.
TEST_F(SiteDocumentTest, SyntaxErrorOpensWhatWasReadAndSaysSo) {
    const std::string file = Write(
        "s.xml", "<quillmark><site><folder id='site'><page id='a'/><page id='b' x=></folder>");
    TSiteDocument site;
    site.Load(file, "");
    EXPECT_EQ(site.DocumentFile(), file);
    EXPECT_EQ(site.RootFolder()->Children().Count(), 2);
    // rfind with position 0 matches only at the start, so the text after "near" is left open.
    EXPECT_EQ(site.ReadError().rfind("missing value delimiter when parsing attributes near ", 0),
              0u);
}

TEST(SiteDefaults, DefaultTemplateIsEmptyWhenMissing) {
    EXPECT_EQ(ReadDefaultTemplate("/nonexistent/"), "");
}

}  // namespace

namespace {

// The steps build on each other: each CheckDisk compares the file with the state left by the last
// load, save or AcceptDisk.
TEST_F(SiteDocumentTest, AFileChangedOnDiskIsSeenHoweverItChanged) {
    const std::string text =
        "<quillmark><config><template>[content]</template></config><site><folder id='site'>"
        "<page id='a'/></folder></site></quillmark>";
    const std::string file = Write("s.xml", text);
    TSiteDocument site;
    site.Load(file, "");
    using Change = TSiteDocument::TDiskChange;
    EXPECT_EQ(site.CheckDisk(), Change::None);

    // Only its time changes: the bytes are the same.
    std::filesystem::last_write_time(file, std::filesystem::file_time_type::clock::now());
    EXPECT_EQ(site.CheckDisk(), Change::None);

    // The same size, and the old time put back, as a checkout can.
    const auto time = std::filesystem::last_write_time(file);
    // Six characters replace six, so with the time restored neither size nor modification time
    // gives the change away.
    std::string changed = text;
    changed.replace(changed.find("id='a'"), 6, "id='b'");
    StringToFile(file, changed);
    std::filesystem::last_write_time(file, time);
    EXPECT_EQ(site.CheckDisk(), Change::Changed);
    // Asking does not settle anything: the answer stays Changed until AcceptDisk or a save.
    EXPECT_EQ(site.CheckDisk(), Change::Changed) << "until the user decides";
    site.AcceptDisk();
    EXPECT_EQ(site.CheckDisk(), Change::None);

    StringToFile(file, changed + "<!-- more -->");
    EXPECT_EQ(site.CheckDisk(), Change::Changed);
    site.Save();
    EXPECT_EQ(site.CheckDisk(), Change::None) << "what was saved is what the document has";

    // The document keeps its old path after the rename, so the next save creates the file there
    // anew.
    std::filesystem::rename(file, Path("moved.xml"));
    EXPECT_EQ(site.CheckDisk(), Change::Gone);
    site.Save();
    EXPECT_EQ(site.CheckDisk(), Change::None) << "Save writes it again";

    TSiteDocument unsaved;
    unsaved.New("");
    EXPECT_EQ(unsaved.CheckDisk(), Change::None);
}

// Temporary names carry a process id, and a save removes only those whose process is gone.
TEST_F(SiteDocumentTest, SaveRemovesTheTemporaryFilesOfSavesThatWereKilled) {
    TSiteDocument site;
    site.New("");
    const std::string file = Path("s.xml");
    // A child that exits at once and is waited for yields the id of a process that no longer
    // exists. Without the wait it would linger as a zombie, still holding its id.
    pid_t gone = ::fork();
    if (gone == 0) ::_exit(0);
    ::waitpid(gone, nullptr, 0);
    const std::string dead = ".quillmark-" + std::to_string(gone) + "-3.tmp";
    // The parent of this test is a different process that is still running, so its file must be
    // left alone.
    const std::string live = ".quillmark-" + std::to_string(::getppid()) + "-3.tmp";
    Write(dead, "half a site");
    Write(live, "a save under way");
    Write(".quillmark-notes.tmp", "not a name the program gives");
    site.SaveAs(file);
    EXPECT_FALSE(std::filesystem::exists(Path(dead)));
    EXPECT_TRUE(std::filesystem::exists(Path(live)));
    EXPECT_TRUE(std::filesystem::exists(Path(".quillmark-notes.tmp")));
}

}  // namespace
