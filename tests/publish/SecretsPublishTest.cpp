// What the site's files folder keeps back never reaches a real OpenSSH
// server: a file left out after it was published goes from the server on
// the next publish, and an output folder whose list (written by an older
// version) names a secret or a name of the program's own is refused before
// anything is sent. Canaries inside, beside and above the server's folder
// stay byte for byte, time and all.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <map>

#include "LocalFiles.h"
#include "PageRenderer.h"
#include "PublishMachine.h"
#include "Publisher.h"
#include "SftpFixture.h"
#include "SiteGenerator.h"
#include "mekStrings.h"

namespace fs = std::filesystem;

namespace {

class SecretsPublish : public TSshTest {
protected:
    void SetUp() override {
        TSshTest::SetUp();
        Trust();
        File("src/files/style.css", "body{}");
        File("src/site.xml",
             "<quillmark><config assets='files' webroot='yes'><template>[page.title]</template>"
             "</config><site><folder id='site' homepage='index'><page id='index' title='Home'/>"
             "</folder></site></quillmark>");
    }
    void File(const std::string& relative, const std::string& text) {
        fs::create_directories((dir / relative).parent_path());
        StringToFile(Path(relative), text);
    }
    TGenerationReport Generate() {
        TSiteDocument site;
        TSiteTree tree(site.Doc());
        site.Load(Path("src/site.xml"), "");
        tree.Build();
        TPageRenderer renderer(site, tree);
        TSiteGenerator generator(site, tree, renderer);
        identity = generator.Identity();
        return generator.Generate(Out());
    }
    std::string Out() const { return Path("out") + "/"; }
    std::string Www() const { return Path("www"); }
    TPublishCounts Publish() {
        TTestPrompts prompts;
        TSshConnection connection(Options(), prompts);
        const std::unique_ptr<TRemoteFiles> remote = connection.OpenFolder(Www());
        const TFolder output = TFolder::Open(Out());
        return TFolderPublisher(kTestSite).Publish(output, CollectLocalFiles(output, identity, Out()),
                                                   *remote, WithMachine({}, machine, Path("machine")),
                                                   std::atomic<bool>{false});
    }
    // Every file below root (test's folder: all of it) with its bytes and
    // time, folders ending with "/".
    std::map<std::string, std::pair<std::string, fs::file_time_type>> Snapshot(
        const fs::path& root) const {
        std::map<std::string, std::pair<std::string, fs::file_time_type>> found;
        for (const auto& entry : fs::recursive_directory_iterator(root)) {
            const std::string path = fs::relative(entry.path(), root).string();
            if (entry.is_directory()) {
                found[path + "/"] = {"", fs::file_time_type()};
            } else {
                found[path] = {FileToString(entry.path().string()), entry.last_write_time()};
            }
        }
        return found;
    }
    // Adds entries to the output folder's list, as an older version that
    // copied them would have: each file's stamp as it stands in out/.
    void ListAsOurs(const std::vector<std::string>& paths) {
        const std::string header = "quillmark output files 4";
        TManifestText listed = ParseManifest(FileToString(Out() + ".quillmark-files"), header);
        TManifestWriter writer(header);
        for (const TManifestEntry& entry : listed.entries) writer.Add(entry);
        for (const std::string& path : paths) {
            struct stat info;
            ASSERT_EQ(::stat((Out() + path).c_str(), &info), 0) << path;
            if (path.back() == '/') {
                writer.Add({TManifestEntry::Kind::Folder, identity.Owner(), path, {}});
            } else {
                writer.Add({TManifestEntry::Kind::File,
                            identity.Owner(),
                            path,
                            {static_cast<std::uint64_t>(info.st_size), info.st_mtim.tv_sec,
                             info.st_mtim.tv_nsec, ContentHash(FileToString(Out() + path))}});
            }
        }
        StringToFile(Out() + ".quillmark-files", writer.Text());
    }

    TSiteIdentity identity;
    TFolder machine;
};

TEST_F(SecretsPublish, WhatIsLeftOutAfterItWasPublishedGoesFromTheServer) {
    File("src/files/drafts.txt", "draft");
    File("src/files/img/logo.png", "png");
    Generate();
    EXPECT_EQ(Publish().Sent, 4u);  // index, style, drafts, logo
    EXPECT_EQ(FileToString(Www() + "/drafts.txt"), "draft");
    // Canaries on the server: beside the site's files, inside its folder,
    // and above the server's folder.
    File("www/notes.txt", "mine");
    File("www/img/by-hand.png", "mine too");
    File("above.txt", "above");
    const auto before = Snapshot(Www());
    const std::string above = FileToString(Path("above.txt"));
    const auto aboveTime = fs::last_write_time(Path("above.txt"));

    // The files folder becomes a checkout with a token, and leaves the
    // drafts out.
    File("src/files/.git/config", "url = https://me:ghp_TOKEN@example.org\n");
    File("src/files/.env", "TOKEN=ghp_TOKEN");
    File("src/files/.quillmarkignore", "drafts.txt\n");
    const TGenerationReport report = Generate();
    EXPECT_EQ(report.FilesLeftOut, 3);
    EXPECT_EQ(report.Removed, 1);
    const TPublishCounts counts = Publish();
    EXPECT_EQ(counts.Sent, 0u);
    EXPECT_EQ(counts.Removed, 1u);
    auto after = Snapshot(Www());
    auto expected = before;
    expected.erase("drafts.txt");
    after.erase(".quillmark-published");
    expected.erase(".quillmark-published");
    EXPECT_EQ(after, expected);
    EXPECT_FALSE(fs::exists(Www() + "/.git"));
    EXPECT_FALSE(fs::exists(Www() + "/.env"));
    EXPECT_FALSE(fs::exists(Www() + "/.quillmarkignore"));
    EXPECT_EQ(FileToString(Www() + "/.quillmark-published").find("TOKEN"), std::string::npos);
    EXPECT_EQ(FileToString(Path("above.txt")), above);
    EXPECT_EQ(fs::last_write_time(Path("above.txt")), aboveTime);
}

TEST_F(SecretsPublish, AnOlderListNamingASecretOrAReservedNameSendsNothing) {
    Generate();
    Publish();
    File("www/notes.txt", "mine");
    const struct {
        const char* name;
        std::vector<std::string> files;  // put into out/ and listed
        std::string message;
    } cases[] = {
        {"a checkout's config",
         {".git/", ".git/config"},
         Out() + ".git is listed to be published, but \".git\" is a version-control "
                 "folder, which is never published; generate the site again, which leaves it out."},
        {"an environment file",
         {"img/", "img/.env"},
         Out() + "img/.env is listed to be published, but \".env\" is an environment file "
                 "(secrets), which is never published; generate the site again, which leaves it "
                 "out."},
        {"an upload's temporary name",
         {".index.html.quillmark-tmp"},
         Out() + ".index.html.quillmark-tmp is listed to be published, but its name is the form "
                 "of the temporary names Quillmark gives files while it publishes them; rename "
                 "it in the site's files folder and generate the site again."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Generate();
        for (const std::string& path : c.files) {
            if (path.back() == '/') {
                fs::create_directories(Out() + path);
            } else {
                File("out/" + path, "ghp_TOKEN");
            }
        }
        ListAsOurs(c.files);
        const auto before = Snapshot(Www());
        EXPECT_EQ(ErrorMessage([&] { Publish(); }), c.message);
        EXPECT_EQ(Snapshot(Www()), before);
        for (const std::string& path : c.files) fs::remove_all(Out() + path);
    }
}

}  // namespace
