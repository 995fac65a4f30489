// The site's id: given once, kept in the site file at once (only the config
// element's start tag changes, or the document is written whole when that
// tag cannot be found, or it waits in the document for the next save), never
// taken away by undo, refused when it is not one the program made, and of
// no account to generation.

#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "PageRenderer.h"
#include "SiteFormat.h"
#include "SiteGenerator.h"
#include "SiteHead.h"
#include "SiteId.h"
#include "SiteTree.h"
#include "TestCommon.h"
#include "mekStrings.h"

namespace fs = std::filesystem;

namespace {

class SiteIdTest : public TTempDirTest {
protected:
    std::string File() const { return Path("site.xml"); }
    std::string IdInFile() {
        TSiteDocument again;
        again.Load(File(), "");
        return SiteIdOf(again);
    }
};

constexpr char kRest[] =
    "<template>[page.title] [content]</template></config><site><folder id='site' "
    "homepage='index'><page id='index' title='Home'/><page id='about'/></folder></site>"
    "</quillmark>";

TEST_F(SiteIdTest, ASiteIsGivenItsIdOnceAndKeepsItInItsFile) {
    struct Case {
        const char* name;
        std::string text;                            // the site file
        std::function<void(TSiteDocument&)> before;  // what happens first
        bool fileGainsIt;                            // the file on disk has the id afterwards
        bool onlyTheTag;                             // and nothing else of it changed
        bool modified;                               // the document counts as changed afterwards
        bool diskChanged = false;                    // the file is no longer what was read
    } cases[] = {
        {"config first, nothing unsaved",
         "<quillmark>\r\n<config webroot='yes'>" + std::string(kRest),
         {},
         true,
         true,
         false},
        {"config first, with an edit unsaved",
         "<quillmark><config webroot='yes'\r\n  output='out'\r\n>" + std::string(kRest),
         [](TSiteDocument& site) {
             const TUndoScope scope(&site.Journal(), "Title");
             site.RootFolder()->FindChild(site::kPage)->SetAttribute("title", "Changed");
         },
         true, true, true},
        {"config last, nothing unsaved",
         "<quillmark><site><folder id='site' homepage='index'><page id='index'/></folder></site>"
         "<config webroot='yes'><template>[content]</template></config></quillmark>",
         {},
         true,
         false,
         false},
        {"config last, with an edit unsaved",
         "<quillmark><site><folder id='site' homepage='index'><page id='index'/></folder></site>"
         "<config webroot='yes'><template>[content]</template></config></quillmark>",
         [](TSiteDocument& site) {
             const TUndoScope scope(&site.Journal(), "Title");
             site.RootFolder()->FindChild(site::kPage)->SetAttribute("title", "Changed");
         },
         false, false, true},
        {"the file changed on disk", "<quillmark><config webroot='yes'>" + std::string(kRest),
         [this](TSiteDocument&) {
             StringToFile(File(), "<quillmark><config>" + std::string(kRest));
         },
         false, false, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StringToFile(File(), c.text);
        TSiteDocument site;
        site.Load(File(), "");
        if (c.before) c.before(site);
        const bool couldUndo = site.Journal().CanUndo();
        const std::string onDisk = FileToString(File());

        const std::string id = EnsureSiteId(site);
        EXPECT_TRUE(IsSiteId(id)) << id;
        EXPECT_EQ(SiteIdOf(site), id);
        EXPECT_EQ(site.Modified(), c.modified);
        EXPECT_EQ(site.Journal().CanUndo(), couldUndo) << "no step of its own";
        EXPECT_EQ(site.CheckDisk() == TSiteDocument::TDiskChange::None, !c.diskChanged);
        EXPECT_EQ(IdInFile(), c.fileGainsIt ? id : "");
        if (c.onlyTheTag) {
            std::string expected = onDisk;
            expected.insert(expected.find('>', expected.find("<config")), " siteid='" + id + "'");
            EXPECT_EQ(FileToString(File()), expected);
        }
        if (!c.fileGainsIt) EXPECT_EQ(FileToString(File()), onDisk);
        // Given once: asked again, the same id; undo of the edit keeps it.
        EXPECT_EQ(EnsureSiteId(site), id);
        if (couldUndo) {
            site.Journal().Undo();
            EXPECT_EQ(SiteIdOf(site), id);
        }
        // The document saved later keeps it.
        site.Save();
        EXPECT_EQ(IdInFile(), id);
    }

    // Two sites get two ids; a site never saved has its id in the document,
    // which counts as changed.
    TSiteDocument fresh, other;
    fresh.New("");
    other.New("");
    const std::string id = EnsureSiteId(fresh);
    EXPECT_NE(EnsureSiteId(other), id);
    EXPECT_TRUE(fresh.Modified());
    EXPECT_EQ(ReadSiteHead(File(), "")->SiteId, IdInFile());
}

TEST_F(SiteIdTest, AnIdNotOfTheFormTheProgramMakesIsRefusedAndLeftAsItIs) {
    for (const std::string value :
         {"", "x", "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA", "0123456789abcdef0123456789abcdef0"}) {
        SCOPED_TRACE(value);
        const std::string text = "<quillmark><config siteid='" + value + "'>" + kRest;
        StringToFile(File(), text);
        TSiteDocument site;
        site.Load(File(), "");
        EXPECT_NE(SiteIdProblem(site).find("(the siteid of its config element) is not one "
                                           "Quillmark made"),
                  std::string::npos);
        EXPECT_NE(ErrorMessage([&] { EnsureSiteId(site); }).find("is not one Quillmark made"),
                  std::string::npos);
        EXPECT_EQ(FileToString(File()), text);
        EXPECT_FALSE(site.Modified());
    }
}

// Every file below root with its bytes, the output's list left out (it
// names each file's time).
std::map<std::string, std::string> Pages(const fs::path& root) {
    std::map<std::string, std::string> found;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        const std::string path = fs::relative(entry.path(), root).string();
        if (entry.is_regular_file() && path != ".quillmark-files") {
            found[path] = FileToString(entry.path().string());
        }
    }
    return found;
}

TEST_F(SiteIdTest, ASiteGeneratesTheSameBytesWithItsId) {
    StringToFile(
        File(), "<quillmark><config webroot='no' url='https://example.org/'>" + std::string(kRest));
    auto generate = [&](const std::string& out) {
        TSiteDocument site;
        TSiteTree tree(site.Doc());
        site.Load(File(), "");
        tree.Build();
        TPageRenderer renderer(site, tree);
        TSiteGenerator(site, tree, renderer).Generate(Path(out) + "/");
    };
    generate("before");
    {
        TSiteDocument site;
        site.Load(File(), "");
        EnsureSiteId(site);
    }
    ASSERT_TRUE(IsSiteId(IdInFile()));
    generate("after");
    EXPECT_EQ(Pages(Path("after")), Pages(Path("before")));
    EXPECT_FALSE(Pages(Path("before")).empty());
}

}  // namespace
