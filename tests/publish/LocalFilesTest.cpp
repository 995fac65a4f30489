// What a publish takes from the output folder: exactly the files this site's
// generation wrote there, with stamps that tell their bytes as they are now,
// and never anything reached through a symbolic link.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "Folder.h"
#include "LocalFiles.h"
#include "SiteGenerator.h"
#include "TestCommon.h"
#include "mekStrings.h"

namespace fs = std::filesystem;

namespace {

class LocalFiles : public TTempDirTest {
protected:
    void SetUp() override {
        TTempDirTest::SetUp();
        fs::create_directories(dir / "src/files/css");
        StringToFile(Path("src/files/css/site.css"), "body{}");
        StringToFile(Path("src/site.xml"),
                     "<quillmark><config assets='files' webroot='yes'><template>[title]"
                     "</template></config><site><folder id='site' homepage='index'>"
                     "<page id='index' title='Home'/><folder id='news'><page id='one' "
                     "title='One'/></folder></folder></site></quillmark>");
        site.Load(Path("src/site.xml"), "");
        tree.Build();
        Generate();
    }
    void Generate() {
        TPageRenderer renderer(site, tree);
        TSiteGenerator generator(site, tree, renderer);
        generator.Generate(Out());
        identity = generator.Identity();
    }
    std::string Out() const { return Path("out") + "/"; }
    TLocalFiles Collect() {
        return CollectLocalFiles(TFolder::Open(Out()), identity, Out());
    }
    static std::vector<std::string> Paths(const TLocalFiles& files) {
        std::vector<std::string> paths;
        for (const TLocalFile& file : files.Files) paths.push_back(file.Path);
        std::sort(paths.begin(), paths.end());
        return paths;
    }

    TSiteDocument site;
    TSiteTree tree{site.Doc()};
    TSiteIdentity identity;
};

TEST_F(LocalFiles, AreWhatTheSiteWroteWithTheHashOfTheirBytes) {
    // Somebody's file in the output folder is not the site's to publish.
    StringToFile(Path("out/notes.txt"), "mine");
    const TLocalFiles files = Collect();
    EXPECT_EQ(Paths(files),
              (std::vector<std::string>{"css/site.css", "index.html", "news/one.html"}));
    std::vector<std::string> folders = files.Folders;
    std::sort(folders.begin(), folders.end());
    EXPECT_EQ(folders, (std::vector<std::string>{"css/", "news/"}));
    for (const TLocalFile& file : files.Files) {
        const std::string bytes = FileToString(Path("out/" + file.Path));
        EXPECT_EQ(file.Stamp.Size, bytes.size()) << file.Path;
        EXPECT_EQ(file.Stamp.Hash, ContentHash(bytes)) << file.Path;
    }

    // A file changed after generation is taken as it is now.
    StringToFile(Path("out/index.html"), "changed by hand, longer than before");
    for (const TLocalFile& file : Collect().Files) {
        if (file.Path == "index.html") {
            EXPECT_EQ(file.Stamp.Hash, ContentHash("changed by hand, longer than before"));
        }
    }
}

TEST_F(LocalFiles, RefusesWhatIsGoneOrReachedThroughALink) {
    // A canary outside the output folder that a link would lead to.
    fs::create_directories(dir / "secret");
    StringToFile(Path("secret/one.html"), "private key");
    fs::remove_all(dir / "out/news");
    fs::create_directory_symlink(dir / "secret", dir / "out/news");
    EXPECT_NE(ErrorMessage([&] { Collect(); }).find("out/news/one.html was generated but cannot be read"),
              std::string::npos)
        << ErrorMessage([&] { Collect(); });
    const int fd = OpenLocalFile(TFolder::Open(Out()), "news/one.html");
    EXPECT_EQ(fd, -1) << "nothing is opened through a link";

    fs::remove(dir / "out/news");
    EXPECT_NE(ErrorMessage([&] { Collect(); }).find("out/news/one.html was generated but is gone"),
              std::string::npos);

    fs::remove(dir / "out/index.html");
    fs::create_symlink(dir / "secret/one.html", dir / "out/index.html");
    EXPECT_EQ(OpenLocalFile(TFolder::Open(Out()), "index.html"), -1);
}

TEST_F(LocalFiles, NeedAFinishedGenerationAndAListQuillmarkWrote) {
    struct Case {
        const char* name;
        std::function<void()> spoil;
        const char* message;
    } cases[] = {
        {"no list", [&] { fs::remove(dir / "out/.quillmark-files"); },
         "There is no list"},
        {"a foreign list", [&] { StringToFile(Path("out/.quillmark-files"), "hello"); },
         "holds entries Quillmark did not write"},
        {"a run under way",
         [&] { StringToFile(Path("out/.quillmark-intent"), "quillmark output intent 4"); },
         "did not finish"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Generate();
        c.spoil();
        const std::string message = ErrorMessage([&] { Collect(); });
        EXPECT_NE(message.find(c.message), std::string::npos) << message;
        fs::remove(dir / "out/.quillmark-intent");
    }
}

}  // namespace
