/*
 * Checks what generating a site leaves on disk and what it reports: pages and folders, copied
 * files, sitemap.xml and robots.txt, and the error messages when a run is refused or fails. A test
 * builds a site from an XML string, runs the generator over it through a fixture helper, then
 * compares the report or the error text with the files in a temporary directory. Several tests
 * generate repeatedly into one folder, because a later run has to tell its own earlier output from
 * files put there by hand. Their steps build on each other, so the order within such a test
 * matters.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>

#include "Folder.h"
#include "NodeCommands.h"
#include "SiteGenerator.h"
#include "TestCommon.h"
#include "TestSite.h"

namespace fs = std::filesystem;

namespace {

// Output goes straight into the test's own directory, so a test that also needs input files must
// keep them apart from it, as SiteFilesTest does. Several tests take an empty directory after an
// error as proof that nothing was written.
class SiteGeneratorTest : public TTempDirTest {
protected:
    // Builds a new renderer and generator for each run, so neither object carries state from one
    // run to the next. The values in waiting stand for a form submitted in the preview; they must
    // come through the run unchanged. When generation throws, that check is not reached and the
    // error goes to the caller.
    TGenerationReport Generate(TTestSite& s, TStringList waiting = {}) {
        TPageRenderer renderer(s.site, s.tree);
        renderer.SubmittedValues = waiting;
        TSiteGenerator generator(s.site, s.tree, renderer);
        TGenerationReport report = generator.Generate(OutDir());
        EXPECT_EQ(renderer.SubmittedValues, waiting) << "waiting values stay for the preview";
        return report;
    }
    // Ends in a slash because expected paths are made by plain concatenation, as in OutDir() +
    // "site/index.html".
    std::string OutDir() const { return dir.string() + "/"; }
    std::string Read(const std::string& relative) const { return FileToString(Path(relative)); }
};

TEST_F(SiteGeneratorTest, WritesEveryFolderAndPage) {
    TTestSite s(
        "<page id='index'><links><link href='team'/></links></page>"
        "<folder id='about'><page id='team'/><folder id='empty'/></folder>",
        "<p>[page.title]</p>[links]<!--psbob:formresults-->[formresults]<!--pseob:formresults-->",
        "", " homepage='team'");
    // The submitted value gives the renderer form results it could print, so their absence from
    // index.html below means something.
    const TGenerationReport report = Generate(s, {"x=1"});
    EXPECT_EQ(report.Pages, 2);
    // The root folder counts too: site, about and empty make three.
    EXPECT_EQ(report.Folders, 3);
    EXPECT_EQ(report.HomePageProblem, "");
    EXPECT_EQ(report.HomePageFile, OutDir() + "site/about/team.html");
    EXPECT_EQ(Read("site/index.html"),
              "<p>index</p><a href=\"about/team.html\" class=\"link\">team</a>&nbsp;")
        << "no form results from the preview";
    // The placeholder stays in the text as written when the page has no links element of its own.
    EXPECT_EQ(Read("site/about/team.html"), "<p>team</p>[links]") << "no links element";
    EXPECT_TRUE(fs::is_directory(dir / "site/about/empty"));

    // This renderer gets no submitted values, which is the state the generator has to render in
    // for the two texts to match.
    TPageRenderer renderer(s.site, s.tree);
    renderer.RenderPage(s.Node("index"));
    EXPECT_EQ(Read("site/index.html"), renderer.Text()) << "the same text as the preview";
}

// A missing or unusable home page is reported in the result, not thrown, so the pages are on disk
// all the same.
TEST_F(SiteGeneratorTest, HomePageProblemsComeAfterEveryPageIsWritten) {
    TTestSite none("<page id='p'/>");
    EXPECT_EQ(Generate(none).HomePageProblem, "You did not define a homepage.");
    EXPECT_TRUE(fs::exists(dir / "site/p.html"));

    // The id exists here but belongs to a folder, and that counts as no home page.
    TTestSite folder("<folder id='f'/><page id='q'/>", "", "", " homepage='f'");
    const TGenerationReport report = Generate(folder);
    EXPECT_EQ(report.HomePageProblem, "The hompage does not exists, please define.");
    EXPECT_EQ(report.HomePageFile, "");
    EXPECT_TRUE(fs::exists(dir / "site/q.html"));
}

TEST_F(SiteGeneratorTest, TheHomePageNamedLikeAFoldersIndexPageIsTheRootFolders) {
    // Both pages have the id index, so the id alone does not decide; the one directly in the root
    // folder has to win.
    TTestSite s("<page id='index'/><folder id='news'><page id='index'/></folder>", "", "",
                " homepage='index'");
    EXPECT_EQ(Generate(s).HomePageFile, OutDir() + "site/index.html");
}

TEST_F(SiteGeneratorTest, NoSiteNoPages) {
    TTestSite s("");
    // Clearing the tree removes the root as well. That differs from a site with a root and no
    // pages, which generates without an error, as the last run of the regenerating test shows.
    s.tree.Clear();
    EXPECT_EQ(ErrorMessage([&] { Generate(s); }), "There are not pages to generate.");
}

TEST_F(SiteGeneratorTest, IdsThatWouldLeaveTheOutputFolderStopEverything) {
    struct Case {
        std::string xml;
        std::string message;
    };
    // The last case passes its length, 16, because a std::string made from the bare literal would
    // end at the zero byte. The message must show that byte as the two characters \0.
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
        // The valid page comes first on purpose: if ids were checked only as each page is reached,
        // first.html would already be there when the bad id is found.
        TTestSite s("<page id='first'/>" + c.xml);
        EXPECT_EQ(ErrorMessage([&] { Generate(s); }), c.message);
        EXPECT_TRUE(fs::is_empty(dir)) << "nothing is written: " << c.message;
    }
}

TEST_F(SiteGeneratorTest, FileNamesAreUtf8) {
    // The site's text is Latin-1, where the accented letter is the single byte E9; in the file
    // name it must become the two UTF-8 bytes C3 A9.
    TTestSite s("<page id='caf\xE9'/>");
    Generate(s);
    EXPECT_TRUE(fs::exists(dir / "site/caf\xC3\xA9.html"));
}

TEST_F(SiteGeneratorTest, APageThatCannotBeWrittenStopsWithTheFileError) {
    // Page c lies below page b, so its file belongs in site/b, and a page does not create that
    // folder. Generation runs in document order: a is written, c fails, d is never reached.
    TTestSite s("<page id='a'/><page id='b'><page id='c'/></page><page id='d'/>");
    const std::string file = OutDir() + "site/b/c.html";
    EXPECT_EQ(ErrorMessage([&] { Generate(s); }),
              "Cannot create file " + file + ": No such file or directory");
    EXPECT_TRUE(fs::exists(dir / "site/a.html"));
    EXPECT_FALSE(fs::exists(dir / "site/d.html")) << "nothing after the failure";

    // Pages below a page go into a folder of the page's name, when there is one.
    TTestSite both("<folder id='b'/><page id='b'><page id='c'/></page>");
    Generate(both);
    EXPECT_TRUE(fs::exists(dir / "site/b/c.html"));
}

TEST_F(SiteGeneratorTest, RegeneratingWritesWhatChangedAndRemovesOnlyWhatItWroteBefore) {
    TTestSite s(
        "<page id='a'><description>A</description></page>"
        "<folder id='f'><page id='b'/><folder id='g'><page id='c'/></folder></folder>",
        "[content]");
    // Gives written, unchanged and removed as one string, so a failed check shows all three
    // numbers at once.
    auto counts = [](const TGenerationReport& r) {
        return std::to_string(r.Written) + " " + std::to_string(r.Unchanged) + " " +
               std::to_string(r.Removed);
    };
    EXPECT_EQ(counts(Generate(s)), "3 0 0");
    StringToFile(Path("site/f/mine.txt"), "put here by hand");
    // Ends in .html like a generated page, so removal cannot go by the extension; it has to know
    // which files earlier runs wrote.
    StringToFile(Path("site/f/old.html"), "a page that was never generated");
    // Moved back an hour so that a rewrite would show even if both runs fall within one tick of
    // the file system's clock.
    const auto written = fs::last_write_time(dir / "site/a.html") - std::chrono::hours(1);
    fs::last_write_time(dir / "site/a.html", written);

    EXPECT_EQ(counts(Generate(s)), "0 3 0") << "nothing changed, nothing written";
    EXPECT_EQ(fs::last_write_time(dir / "site/a.html"), written) << "its time stamp stays";

    TmekXMLNode2* a = s.Node("a");
    a->FindChild("description")->SetText("A2");
    EXPECT_EQ(counts(Generate(s)), "1 2 0");
    EXPECT_EQ(Read("site/a.html"), "A2");

    // A page deleted and a folder that is left empty go; what the program
    // did not write stays.
    DeleteNode(s.tree, s.Node("c"));
    DeleteNode(s.tree, s.Node("g"));
    RenameNode(s.tree, s.Node("b"), "b2");
    // Written is b2.html, unchanged is a.html, and removed are f/g/c.html and f/b.html. A rename
    // thus counts as one file written and one removed, while the emptied folder g is not counted.
    EXPECT_EQ(counts(Generate(s)), "1 1 2");
    EXPECT_FALSE(fs::exists(dir / "site/f/g"));
    EXPECT_FALSE(fs::exists(dir / "site/f/b.html"));
    EXPECT_TRUE(fs::exists(dir / "site/f/b2.html"));
    EXPECT_EQ(Read("site/f/mine.txt"), "put here by hand");
    EXPECT_TRUE(fs::exists(dir / "site/f/old.html"));

    // Another site in the same output folder keeps its files.
    TTestSite other("<page id='x'/>");
    // The root folder's id names the top folder of the output, so this site's pages go to other/
    // instead of site/.
    other.tree.Root()->SetId("other");
    Generate(other);
    Generate(s);
    EXPECT_TRUE(fs::exists(dir / "other/x.html"));
    DeleteNode(other.tree, other.Node("x"));
    // Only x.html may count as removed. The pages of the first site are unknown to this one and
    // must not be taken for leftovers.
    EXPECT_EQ(counts(Generate(other)), "0 0 1");
    EXPECT_TRUE(fs::exists(dir / "site/f/b2.html"));
}

// A site whose files folder is files/ in the test's folder; the output goes
// to out/.
class SiteFilesTest : public SiteGeneratorTest {
protected:
    // Points the site's assets attribute at files/ and generates into out/ beside it, so sources
    // and copies never share a folder.
    TGenerationReport GenerateInto(TTestSite& s) {
        s.site.Doc().FindChild("config")->SetAttribute("assets", Path("files"));
        TPageRenderer renderer(s.site, s.tree);
        TSiteGenerator generator(s.site, s.tree, renderer);
        return generator.Generate(Path("out") + "/");
    }
};

TEST_F(SiteFilesTest, AreCopiedIntoTheOutputRootWhenTheyChangeAndGoWhenTheyGo) {
    fs::create_directories(dir / "files/images");
    // The length is given because the content has a zero byte in the middle; a copy that treated
    // it as text would lose the part after it.
    StringToFile(Path("files/images/logo.png"), std::string("\x89PNG\0picture", 12));
    StringToFile(Path("files/style.css"), "body {}");
    // A link whose target lies inside the files folder is allowed. It is copied as a regular file
    // with the target's content, which makes the third file counted below.
    fs::create_symlink(dir / "files/style.css", dir / "files/alias.css");
    TTestSite s("<page id='p'/>", "<img src='[siteroot]images/logo.png'>");

    TGenerationReport report = GenerateInto(s);
    EXPECT_EQ(report.FilesCopied, 3);
    EXPECT_EQ(FileToString(Path("out/images/logo.png")), std::string("\x89PNG\0picture", 12));
    EXPECT_EQ(FileToString(Path("out/alias.css")), "body {}");
    EXPECT_FALSE(fs::is_symlink(dir / "out/alias.css"));
    EXPECT_EQ(fs::last_write_time(dir / "out/style.css"),
              fs::last_write_time(dir / "files/style.css"))
        << "a copy keeps its source's time";

    StringToFile(Path("out/mine.txt"), "put here by hand");
    report = GenerateInto(s);
    EXPECT_EQ(report.FilesCopied, 0);
    EXPECT_EQ(report.FilesUnchanged, 3);

    StringToFile(Path("files/style.css"), "body { margin: 0 }");
    // Removes the link itself, not style.css behind it. If it stayed, the changed style.css would
    // be copied twice and FilesCopied would be 2.
    fs::remove(dir / "files/alias.css");
    fs::remove_all(dir / "files/images");
    report = GenerateInto(s);
    EXPECT_EQ(report.FilesCopied, 1);
    // The two are alias.css and images/logo.png; the folder images goes as well but is not
    // counted.
    EXPECT_EQ(report.Removed, 2);
    EXPECT_EQ(FileToString(Path("out/style.css")), "body { margin: 0 }");
    EXPECT_FALSE(fs::exists(dir / "out/images")) << "the folder it made is gone with its files";
    EXPECT_EQ(FileToString(Path("out/mine.txt")), "put here by hand");
}

TEST_F(SiteFilesTest, WhatCannotBeCopiedIsRefusedBeforeAnythingIsCopied) {
    fs::create_directories(dir / "elsewhere");
    StringToFile(Path("elsewhere/secret.txt"), "not the site's");
    // Each make adds one offending entry to a files folder that is otherwise in order.
    const struct {
        const char* name;
        std::function<void()> make;
        std::string message;
    } cases[] = {
        {"a link outside",
         [&] { fs::create_symlink(dir / "elsewhere/secret.txt", dir / "files/s.txt"); },
         "The link \"s.txt\" in the site's files folder leads outside it."},
        {"a link back up",
         [&] { fs::create_directory_symlink(dir / "files", dir / "files/sub/up"); },
         "The link \"sub/up\" in the site's files folder leads back into a folder it stands in."},
        {"the root folder's name", [&] { StringToFile(Path("files/site"), "x"); },
         "The site's files folder holds \"site\", which is the name of the site's root folder in "
         "the output folder."},
        {"a FIFO", [&] { ::mkfifo(Path("files/pipe").c_str(), 0600); },
         "\"pipe\" in the site's files folder is neither a file nor a folder."},
    };
    for (const auto& c : cases) {
        // Both folders start afresh, so an entry from the case before cannot cause the error
        // expected here.
        fs::remove_all(dir / "files");
        fs::remove_all(dir / "out");
        fs::create_directories(dir / "files/sub");
        // A file that could be copied without trouble: if out/sub is missing afterwards, the
        // refusal came before the copying began.
        StringToFile(Path("files/sub/ok.txt"), "ok");
        c.make();
        TTestSite s("<page id='p'/>");
        EXPECT_EQ(ErrorMessage([&] { GenerateInto(s); }), c.message) << c.name;
        EXPECT_FALSE(fs::exists(dir / "out/sub")) << c.name;
        EXPECT_FALSE(fs::exists(dir / "out/s.txt")) << c.name;
    }
}

TEST_F(SiteGeneratorTest, ASiteWithAnAddressGetsASitemapAndRobots) {
    TTestSite s("<page id='index'/><folder id='about us'><page id='team?'/></folder>");
    TmekXMLNode2* config = s.site.Doc().FindChild("config");
    Generate(s);
    EXPECT_FALSE(fs::exists(dir / "sitemap.xml")) << "no address, no sitemap";

    // The address has no final slash, so one must be put between it and the page's path. Its
    // ampersand becomes &amp; in the XML but stays as it is in robots.txt, which is plain text.
    config->SetAttribute("url", "https://example.org/a&b");
    Generate(s);
    const std::string sitemap = Read("sitemap.xml");
    // Calling rfind with position 0 tests whether the text starts with the string.
    EXPECT_EQ(sitemap.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<urlset", 0), 0u);
    EXPECT_NE(sitemap.find("<loc>https://example.org/a&amp;b/site/index.html</loc><lastmod>"),
              std::string::npos)
        << sitemap;
    // Blanks and question marks in ids are percent-encoded; a bare question mark would end the
    // path and begin a query.
    EXPECT_NE(sitemap.find("<loc>https://example.org/a&amp;b/site/about%20us/team%3F.html</loc>"),
              std::string::npos)
        << sitemap;
    EXPECT_NE(sitemap.find("+00:00</lastmod></url>"), std::string::npos);
    EXPECT_EQ(Read("robots.txt"),
              "User-agent: *\nAllow: /\n\nSitemap: https://example.org/a&b/sitemap.xml\n");

    const auto written = fs::last_write_time(dir / "sitemap.xml") - std::chrono::hours(1);
    fs::last_write_time(dir / "sitemap.xml", written);
    Generate(s);
    EXPECT_EQ(fs::last_write_time(dir / "sitemap.xml"), written) << "unchanged, not written";

    config->RemoveAttribute("url");
    // Without an address, sitemap.xml and robots.txt count as leftovers of the earlier run, and
    // the pages stay.
    EXPECT_EQ(Generate(s).Removed, 2);
    EXPECT_FALSE(fs::exists(dir / "sitemap.xml"));
    EXPECT_FALSE(fs::exists(dir / "robots.txt"));
}

TEST_F(SiteGeneratorTest, ASiteAddressIsCheckedAndWrittenEscaped) {
    TTestSite s("<page id='index'/>");
    TmekXMLNode2* config = s.site.Doc().FindChild("config");
    const std::string refused[] = {
        "example.org",         "ftp://example.org/", "https://exa mple.org/",
        "http://",             "https:///path",      "https://example.org/\nDisallow: /sitemap.xml",
        "https://example.org/\t", "javascript:alert(1)",
    };
    for (const std::string& url : refused) {
        config->SetAttribute("url", url);
        const std::string message = ErrorMessage([&] { Generate(s); });
        // Only the end of the message is compared, since its start quotes the address, with
        // control characters escaped.
        EXPECT_NE(message.find("cannot be used: it must be an absolute http:// or https:// "
                               "address without blanks or control characters."),
                  std::string::npos)
            << url << ": " << message;
        EXPECT_TRUE(fs::is_empty(dir)) << url;
    }
    // A line break would put the rest of the address on a line of its own in robots.txt, where it
    // would read as another rule. The message shows it as \x0A, so the error stays on one line.
    config->SetAttribute("url", "https://example.org/\nDisallow: /");
    EXPECT_EQ(ErrorMessage([&] { Generate(s); }),
              "The site address \"https://example.org/\\x0ADisallow: /\" cannot be used: it must be "
              "an absolute http:// or https:// address without blanks or control characters.");

    // What may stand in an address but not as it is, is percent-encoded
    // (the site is Latin-1: its "\xE9" is "\xC3\xA9" in UTF-8).
    config->SetAttribute("url", "HTTPS://example.org/caf\xE9/\"q\"?a#b<");
    // The scheme is accepted in capitals and kept so. The ? and # must be encoded because page
    // paths are appended to the address and would otherwise end up in a query or fragment.
    Generate(s);
    EXPECT_NE(Read("sitemap.xml")
                  .find("<loc>HTTPS://example.org/caf%C3%A9/%22q%22%3Fa%23b%3C/site/index.html</loc>"),
              std::string::npos)
        << Read("sitemap.xml");
    EXPECT_EQ(Read("robots.txt"),
              "User-agent: *\nAllow: /\n\nSitemap: "
              "HTTPS://example.org/caf%C3%A9/%22q%22%3Fa%23b%3C/sitemap.xml\n");
}

TEST_F(SiteGeneratorTest, NothingIsWrittenThroughALinkOrBesideAFolderThatCannotBeMade) {
    TTestSite s("<page id='index'/><folder id='sub'><page id='p'/></folder>");
    fs::create_directories(dir / "elsewhere");
    const std::string outside = Path("elsewhere/target.html");
    struct Case {
        const char* name;
        // Receives the output folder of its case, in which an empty site folder already exists.
        std::function<void(const fs::path& out)> prepare;
        std::string message;  // with OUT for the output folder
    };
    const Case cases[] = {
        // A page whose name is a link the program did not make: neither the
        // link nor what it names is touched, and nothing else is written.
        {"page link",
         [&](const fs::path& out) { fs::create_symlink(outside, out / "site/index.html"); },
         "The output folder already holds site/index.html, which Quillmark did not write: move "
         "it, or put it in the site's files folder."},
        {"folder link",
         [&](const fs::path& out) {
             fs::create_directory_symlink(dir / "elsewhere", out / "site/sub");
         },
         "The folder OUT/site/sub is a symbolic link; nothing is written into it."},
        {"root folder link",
         [&](const fs::path& out) {
             // The loop has already made site, and a link cannot be created under a name that is
             // taken.
             fs::remove_all(out / "site");
             fs::create_directory_symlink(dir / "elsewhere", out / "site");
         },
         "The folder OUT/site is a symbolic link; nothing is written into it."},
        {"file in the way",
         [&](const fs::path& out) { StringToFile((out / "site/sub").string(), "a file"); },
         "Cannot create folder OUT/site/sub: Not a directory"},
    };
    for (const Case& c : cases) {
        // Each case has an output folder of its own, named after it, so that the first one can
        // still be examined after the loop.
        const fs::path out = dir / c.name;
        fs::create_directories(out / "site");
        StringToFile(outside, "outside");
        c.prepare(out);
        TPageRenderer renderer(s.site, s.tree);
        TSiteGenerator generator(s.site, s.tree, renderer);
        const std::string message = ErrorMessage([&] { generator.Generate(out.string() + "/"); });
        EXPECT_EQ(message, ReplaceAll(c.message, "OUT", out.string())) << c.name;
        EXPECT_EQ(FileToString(outside), "outside") << c.name;
        // One entry means that target.html is still alone, so no page was written through a folder
        // link.
        EXPECT_EQ(std::distance(fs::directory_iterator(dir / "elsewhere"), {}), 1) << c.name;
    }
    EXPECT_TRUE(fs::is_symlink(dir / "page link/site/index.html"));
    // The folder sub would have been made for page p; its absence shows that the refusal came
    // before any folder was created.
    EXPECT_FALSE(fs::exists(dir / "page link/site/sub"));
}

TEST_F(SiteGeneratorTest, AFullDiskLeavesEveryPageWholeAndNoTemporaryFile) {
    const std::string big(20000, 'x');
    TTestSite s("<page id='a'><description>old</description></page>", "[content]");
    Generate(s);
    TTestSite bigger("<page id='a'><description>" + big + "</description></page>", "[content]");
    // The new page text has 20000 characters, more than the 10000 allowed here, so the write
    // fails. Both sites use the root folder site, so this run tries to replace the a.html written
    // above.
    EXPECT_EQ(ErrorMessageOnFullDisk(10000, [&] { Generate(bigger); }),
              "Stream write error in " + OutDir() + "site/a.html: File too large");
    EXPECT_EQ(Read("site/a.html"), "old");
    // The single entry is a.html; a temporary file left by the failed write would make it two.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir / "site"), {}), 1);
}

TEST_F(SiteGeneratorTest, ASecondGenerationIntoTheSameFolderWaitsItsTurn) {
    TTestSite s("<page id='a'/>");
    const TFolder held = TFolder::Open(dir.string());
    // The lock is held by this same process, so it has to conflict between two separate opens of
    // the folder, not just between processes.
    ASSERT_TRUE(held.TryLock());
    EXPECT_EQ(ErrorMessage([&] { Generate(s); }),
              "Another generation is writing to " + dir.string() + ".");
    EXPECT_FALSE(fs::exists(dir / "site"));
}

TEST_F(SiteGeneratorTest, DeepFoldersAreEachMadeOnceAndTooDeepOnesStopEverything) {
    // Deeper than the folders held open at once, with pages written on the
    // way back up, so that folders closed on the way down are opened again.
    std::string xml;
    const int levels = 300;
    for (int i = 0; i < levels; ++i) xml += "<folder id='f'>";
    // Each step closes a folder and then adds a page beside it: p0 lands 299 folders below site,
    // p299 in site itself, and the innermost folder stays empty.
    for (int i = 0; i < levels; ++i)
        xml.append("</folder><page id='p").append(std::to_string(i)) += "'/>";
    TTestSite deep(xml);
    Generate(deep);
    std::string path = "site";
    for (int i = 0; i < levels; ++i) path += "/f";
    for (int i = levels - 1; i >= 0; --i) {
        // Drops one "/f" before each check, so the first round looks for p0.html under 299 folders
        // and the last for p299.html directly in site.
        path.resize(path.size() - 2);
        const std::string page = std::string("p").append(std::to_string(levels - 1 - i)) + ".html";
        EXPECT_TRUE(fs::exists(dir / path / page)) << path;
    }

    std::string tooDeep;
    // At two bytes a level the path grows to about 32000 bytes, against some 600 in the first
    // half.
    for (int i = 0; i < 16000; ++i) tooDeep += "<folder id='f'>";
    tooDeep += "<page id='p'/>";
    for (int i = 0; i < 16000; ++i) tooDeep += "</folder>";
    TTestSite tooDeepSite(tooDeep);
    // Clears the output of the first half, as otherwise the last check would find the old site
    // folder.
    fs::remove_all(dir / "site");
    const std::string message = ErrorMessage([&] { Generate(tooDeepSite); });
    EXPECT_EQ(message.rfind("The folder \"f\" lies too deep: its path would be ", 0), 0u)
        << message;
    EXPECT_FALSE(fs::exists(dir / "site"));
}

TEST_F(SiteGeneratorTest, NamesTheSystemCannotTakeStopEverything) {
    // Each is one byte too long: 251 plus the five of ".html" makes 256, and a folder name has no
    // ending to add, so its own limit is 255.
    const std::string longPage(251, 'p'), longFolder(256, 'f');
    const struct {
        std::string xml;
        std::string message;
    } cases[] = {
        {"<page id='" + longPage + "'/>",
         "The page id \"" + longPage + "\" is too long for a file name (at most 250 bytes)."},
        {"<folder id='" + longFolder + "'/>",
         "The folder id \"" + longFolder + "\" is too long for a folder name (at most 255 bytes)."},
        {"<page id='x'/><folder id='x.html'/>",
         "The page \"x\" and the folder \"x.html\" beside it would have the same name in the "
         "output folder."},
    };
    for (const auto& c : cases) {
        TTestSite s("<page id='first'/>" + c.xml);
        EXPECT_EQ(ErrorMessage([&] { Generate(s); }), c.message);
        EXPECT_TRUE(fs::is_empty(dir)) << c.message;
    }
    // The longest id allowed gives a file name of exactly 255 bytes, so the limit is tested from
    // both sides.
    TTestSite longest("<page id='" + std::string(250, 'p') + "'/>");
    Generate(longest);
    EXPECT_TRUE(fs::exists(dir / "site" / (std::string(250, 'p') + ".html")));
}

}  // namespace
