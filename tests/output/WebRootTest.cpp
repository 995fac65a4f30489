// The two layouts of the output folder: the pages below a folder named after
// the root folder, or, with config/@webroot='yes', the output folder as the
// web root. Where every file lands, what the sitemap lists, [siteroot] and
// the links between pages; switching the option removes the other layout's
// pages and nothing the program did not write; names that clash at the web
// root stop the run before anything is written. And the demo site as it was
// before it had dated posts generates byte for byte as it did before the
// option existed, and before the vocabulary of dated posts did.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <vector>

#include "Folder.h"
#include "SiteGenerator.h"
#include "TestCommon.h"
#include "WebRoot.h"
#include "mekStrings.h"

namespace fs = std::filesystem;

namespace {

struct TSavedSite {
    TSiteDocument site;
    TSiteTree tree{site.Doc()};
};

// Every file and folder below root (folders ending with "/"), its list left
// out.
std::set<std::string> Listing(const fs::path& root) {
    std::set<std::string> found;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::end(it);
         it.increment(ec)) {
        std::string path = fs::relative(it->path(), root).string();
        if (path == ".quillmark-files") continue;
        if (it->is_directory()) path += '/';
        found.insert(path);
    }
    return found;
}

// The addresses a sitemap lists, in order.
std::vector<std::string> SitemapAddresses(const std::string& sitemap) {
    std::vector<std::string> found;
    for (std::size_t at = sitemap.find("<loc>"); at != std::string::npos;
         at = sitemap.find("<loc>", at)) {
        at += 5;
        found.push_back(sitemap.substr(at, sitemap.find("</loc>", at) - at));
    }
    return found;
}

class WebRoot : public TTempDirTest {
protected:
    // The site file src/site.xml, with the files folder src/files (holding
    // images/logo.png) and the site's address; the template shows
    // [siteroot] and the page's links.
    std::unique_ptr<TSavedSite> Save(const std::string& folderXml, const std::string& homePage,
                                     bool webRoot,
                                     const std::string& config = " url='https://example.org'") {
        fs::create_directories(dir / "src/files/images");
        StringToFile(Path("src/files/images/logo.png"), "picture");
        StringToFile(Path("src/site.xml"),
                     "<quillmark><config assets='files'" + config +
                         (webRoot ? " webroot='yes'" : "") +
                         "><template><![CDATA[<img src=\"[siteroot]images/logo.png\">[links]]]>"
                         "</template></config><site><folder id='site' homepage='" +
                         homePage + "'>" + folderXml + "</folder></site></quillmark>");
        auto saved = std::make_unique<TSavedSite>();
        saved->site.Load(Path("src/site.xml"), "");
        saved->tree.Build();
        return saved;
    }
    TGenerationReport Generate(TSavedSite& s) {
        TPageRenderer renderer(s.site, s.tree);
        TSiteGenerator generator(s.site, s.tree, renderer);
        return generator.Generate(OutDir());
    }
    std::string OutDir() const { return Path("out") + "/"; }
    std::string Read(const std::string& relative) const { return FileToString(Path(relative)); }
};

// A page at the root linking two folders down, and that page linking back.
const char* const kTwoDeep =
    "<page id='index'><links><link href='deep'/></links></page>"
    "<folder id='a'><folder id='b'><page id='deep'><links><link href='index'/></links></page>"
    "</folder></folder>";

// Where the site kTwoDeep lands in each layout.
struct TLayout {
    std::set<std::string> files;
    std::string index, deep;          // the pages' paths below the output folder
    std::string indexRoot, deepRoot;  // [siteroot] in them
};
const TLayout kBelow = {{"images/", "images/logo.png", "robots.txt", "sitemap.xml", "site/",
                         "site/a/", "site/a/b/", "site/a/b/deep.html", "site/index.html"},
                        "site/index.html",
                        "site/a/b/deep.html",
                        "../",
                        "../../../"};
const TLayout kAtRoot = {{"images/", "images/logo.png", "robots.txt", "sitemap.xml", "a/", "a/b/",
                          "a/b/deep.html", "index.html"},
                         "index.html",
                         "a/b/deep.html",
                         "",
                         "../../"};

TEST_F(WebRoot, EachLayoutPutsEveryFileInItsPlace) {
    const struct {
        const char* name;
        bool webRoot;
        const char* homePage;
        const TLayout& layout;
        std::vector<std::string> sitemap;
    } cases[] = {
        {"below the root folder's name", false, "index", kBelow,
         {"https://example.org/site/index.html", "https://example.org/site/a/b/deep.html"}},
        {"web root, index.html the home page", true, "index", kAtRoot,
         {"https://example.org/", "https://example.org/a/b/deep.html"}},
        {"web root, another home page", true, "deep", kAtRoot,
         {"https://example.org/index.html", "https://example.org/a/b/deep.html"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(dir / "out");
        auto s = Save(kTwoDeep, c.homePage, c.webRoot);
        const TGenerationReport report = Generate(*s);
        EXPECT_EQ(Listing(dir / "out"), c.layout.files);
        EXPECT_EQ(report.HomePageFile,
                  OutDir() + (c.homePage == std::string("index") ? c.layout.index : c.layout.deep));
        EXPECT_EQ(report.FilesCopied, 1);
        EXPECT_EQ(Read("out/images/logo.png"), "picture");
        EXPECT_EQ(Read("out/robots.txt"),
                  "User-agent: *\nAllow: /\n\nSitemap: https://example.org/sitemap.xml\n");
        EXPECT_EQ(SitemapAddresses(Read("out/sitemap.xml")), c.sitemap);
        // [siteroot] leads from each page to the copy of the files, and the
        // links between the folders are the same in both layouts.
        EXPECT_EQ(Read("out/" + c.layout.index), "<img src=\"" + c.layout.indexRoot +
                                              "images/logo.png\"><a href=\"a/b/deep.html\" "
                                              "class=\"link\">deep</a>&nbsp;");
        EXPECT_EQ(Read("out/" + c.layout.deep), "<img src=\"" + c.layout.deepRoot +
                                             "images/logo.png\"><a href=\"../../index.html\" "
                                             "class=\"link\">index</a>&nbsp;");
        EXPECT_TRUE(fs::is_regular_file(fs::path(Path("out/" + c.layout.deep)).parent_path() /
                                        (c.layout.deepRoot + "images/logo.png")))
            << "[siteroot] leads to the files' copy";

        const TGenerationReport again = Generate(*s);
        EXPECT_EQ(again.Written, 0) << "nothing changed, nothing written";
        EXPECT_EQ(again.Unchanged, 2);
        EXPECT_EQ(again.Removed, 0);
        EXPECT_EQ(Listing(dir / "out"), c.layout.files);
    }
}

TEST_F(WebRoot, SwitchingRemovesTheOtherLayoutsFilesAndNothingElse) {
    const std::set<std::string>& below = kBelow.files;
    const std::set<std::string>& atRoot = kAtRoot.files;
    // Files the program did not write, in the output folder, in a folder of
    // each layout, and beside the output folder.
    const std::map<std::string, std::string> canaries = {
        {"out/mine.txt", "mine"},
        {"out/images/mine.png", "my picture"},
        {"out/site/a/notes.txt", "my notes"},
        {"out/a/b/notes.txt", "more notes"},
        {"beside.html", "not the site's"},
    };
    const struct {
        const char* name;
        bool from;
    } cases[] = {{"to the web root", false}, {"back below the root folder", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(dir);
        fs::create_directories(dir);
        auto s = Save(kTwoDeep, "index", c.from);
        Generate(*s);
        for (const auto& [path, text] : canaries) {
            fs::create_directories((dir / path).parent_path());
            StringToFile(Path(path), text);
        }
        SetWebRoot(s->site, !c.from);
        const TGenerationReport report = Generate(*s);
        EXPECT_EQ(report.Removed, 2) << "the other layout's two pages";
        std::set<std::string> expected = c.from ? below : atRoot;
        // What stands in the other layout's folders is the user's: those
        // folders stay, with it, and nothing more.
        for (const char* kept : {"mine.txt", "images/mine.png", "site/", "site/a/",
                                 "site/a/notes.txt", "a/", "a/b/", "a/b/notes.txt"}) {
            expected.insert(kept);
        }
        EXPECT_EQ(Listing(dir / "out"), expected);
        for (const auto& [path, text] : canaries) EXPECT_EQ(Read(path), text) << path;

        // And back: the first layout again, every canary still as it was.
        SetWebRoot(s->site, c.from);
        EXPECT_EQ(Generate(*s).Removed, 2);
        for (const auto& [path, text] : canaries) EXPECT_EQ(Read(path), text) << path;
        for (const auto& [path, text] : canaries) fs::remove(dir / path);
        std::set<std::string> first = c.from ? atRoot : below;
        for (const char* left : {"site/", "site/a/", "a/", "a/b/"}) first.insert(left);
        EXPECT_EQ(Listing(dir / "out"), first)
            << "only the folders that held the user's files are left over";
    }
}

TEST_F(WebRoot, NamesThatClashAtTheWebRootStopTheRunBeforeAnythingIsWritten) {
    const struct {
        const char* name;
        std::string folderXml;
        std::function<void()> plant;
        std::string config;
        std::string message;  // empty: it generates
    } cases[] = {
        {"a page named like a file of the files folder", "<page id='logo'/>",
         [&] { StringToFile(Path("src/files/logo.html"), "x"); }, "",
         "The site's files folder holds \"logo.html\", which is the name of the page \"logo\" in "
         "the output folder."},
        {"a folder named like a folder of the files folder", "<folder id='images'/>", [] {}, "",
         "The site's files folder holds \"images\", which is the name of the folder \"images\" in "
         "the output folder."},
        {"a folder named robots.txt", "<folder id='robots.txt'/>", [] {},
         " url='https://example.org'",
         "The folder \"robots.txt\" and the robots.txt Quillmark writes for the site's address "
         "would have the same name in the output folder."},
        {"a folder named sitemap.xml", "<folder id='sitemap.xml'><page id='p'/></folder>", [] {},
         " url='https://example.org'",
         "The folder \"sitemap.xml\" and the sitemap Quillmark writes for the site's address "
         "would have the same name in the output folder."},
        {"a folder named like the list", "<folder id='.quillmark-files'/>", [] {}, "",
         "The folder \".quillmark-files\" and the list Quillmark keeps would have the same name "
         "in the output folder."},
        {"a page where the user has a file", "<page id='index'/>",
         [&] {
             fs::create_directories(dir / "out");
             StringToFile(Path("out/index.html"), "the user's");
         },
         "",
         "The output folder already holds index.html, which Quillmark did not write: move it, or "
         "put it in the site's files folder."},
        // Free at the web root: the root folder's own name, and robots.txt
        // when the site writes none.
        {"the root folder's name in the files folder", "<page id='p'/>",
         [&] { StringToFile(Path("src/files/site"), "x"); }, "", ""},
        {"a folder robots.txt without an address",
         "<folder id='robots.txt'><page id='p'/></folder>", [] {}, "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(dir);
        fs::create_directories(dir);
        auto s = Save(c.folderXml, "", true, c.config);
        c.plant();
        const std::set<std::string> before = Listing(dir / "out");
        EXPECT_EQ(ErrorMessage([&] { Generate(*s); }), c.message);
        if (!c.message.empty()) {
            EXPECT_EQ(Listing(dir / "out"), before) << "nothing written";
            EXPECT_FALSE(fs::exists(dir / "out/.quillmark-files"));
        }
    }
}

#if defined(QUILLMARK_DEMO) && defined(QUILLMARK_TEST_SITES)
TEST_F(WebRoot, TheDemoWithoutPostsGeneratesByteForByteAsBefore) {
    // The hashes of every file the demo generated before the option existed,
    // when it used none of the vocabulary of dated posts; its site file is
    // kept as it was then, with the demo's files folder.
    const std::map<std::string, std::uint64_t> expected = {
        {"images/", 0},
        {"images/loaf.svg", 0x7b6897b37c5d355cULL},
        {"site/", 0},
        {"site/about/", 0},
        {"site/about/story.html", 0x6571d8ae2d176806ULL},
        {"site/about/team.html", 0x75aea256e7cf003aULL},
        {"site/about/visit.html", 0x66a2964f07a2a4b1ULL},
        {"site/index.html", 0x37cce58fdda9ec3dULL},
        {"site/news/", 0},
        {"site/news/opening.html", 0xe1a545750a03aa0eULL},
        {"site/news/summer.html", 0x360364a6212b2c1fULL},
        {"site/products/", 0},
        {"site/products/bread.html", 0xe9ab93b7716b472dULL},
        {"site/products/cakes.html", 0x939845552696914bULL},
        {"site/products/pastries.html", 0x60b6c372561fb597ULL},
        {"site/service/", 0},
        {"site/service/contact.html", 0x38f83d0f4e1ffce0ULL},
        {"site/service/faq.html", 0x8a6301dfcf0b594dULL},
        {"site/service/thanks.html", 0xcfd898913c2f586bULL},
        {"style/", 0},
        {"style/bakery.css", 0x1bbdd1668bae0f81ULL},
    };
    fs::create_directories(dir / "bakery");
    fs::copy_file(QUILLMARK_TEST_SITES "/bakery-without-posts.xml", dir / "bakery/bakery.xml");
    fs::copy(fs::path(QUILLMARK_DEMO).parent_path() / "assets", dir / "bakery/assets",
             fs::copy_options::recursive);
    TSavedSite s;
    s.site.Load(Path("bakery/bakery.xml"), "");
    s.tree.Build();
    ASSERT_FALSE(IsWebRoot(s.site));
    Generate(s);
    std::map<std::string, std::uint64_t> found;
    for (const std::string& path : Listing(dir / "out")) {
        found[path] = path.back() == '/' ? 0 : ContentHash(Read("out/" + path));
    }
    EXPECT_EQ(found, expected);
}
#endif

}  // namespace
