// A publish into a folder on a real OpenSSH server: only what changed is
// sent, what the site no longer has is removed (and the folders left empty
// that publishing made), what somebody else put there stays; a first publish
// over such files asks; a publish cancelled or cut off by a dropped
// connection leaves every file whole and the next one sends only the rest;
// a server without posix-rename still gets each file replaced whole. And a
// git branch pushed through the same kind of ssh connection, git's protocol
// spoken with git-receive-pack on the server.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <ctime>
#include <filesystem>
#include <functional>
#include <thread>
#include <map>

#include "GitPublish.h"
#include "LocalFiles.h"
#include "PageRenderer.h"
#include "PublishMachine.h"
#include "Publisher.h"
#include "SftpFixture.h"
#include "SiteGenerator.h"
#include "mekStrings.h"

namespace fs = std::filesystem;

namespace {

class FolderPublisher : public TSshTest {
protected:
    void SetUp() override {
        TSshTest::SetUp();
        Trust();
        fs::create_directories(dir / "src/files");
        StringToFile(Path("src/files/style.css"), "body{}");
        WriteSite("<page id='index' title='Home'/><folder id='news'><page id='one'/>"
                  "<page id='two'/></folder><folder id='old'><page id='gone'/></folder>");
    }
    // The site file with the root folder's content; then generated. filler:
    // bytes of text each page gets besides.
    void WriteSite(const std::string& folderXml, std::size_t filler = 0) {
        StringToFile(Path("src/site.xml"),
                     "<quillmark><config assets='files' webroot='yes'><template>[page.title] "
                     "[content]" + std::string(filler, 'f') +
                         "</template></config><site><folder id='site' homepage='index'>" +
                         folderXml + "</folder></site></quillmark>");
        TSiteDocument site;
        TSiteTree tree(site.Doc());
        site.Load(Path("src/site.xml"), "");
        tree.Build();
        TPageRenderer renderer(site, tree);
        TSiteGenerator generator(site, tree, renderer);
        generator.Generate(Out());
        identity = generator.Identity();
    }
    std::string Out() const { return Path("out") + "/"; }
    std::string Www() const { return Path("www"); }

    // Publishes the output into www on the server, over a connection of
    // its own; without a journal of the hooks', with this machine's (which
    // keeps its record of what it put there).
    TPublishCounts Publish(const TPublishHooks& hooks = {},
                           const std::atomic<bool>& cancel = std::atomic<bool>{false}) {
        TTestPrompts prompts;
        TSshConnection connection(Options(), prompts);
        const std::unique_ptr<TRemoteFiles> remote = connection.OpenFolder(Www());
        const TFolder output = TFolder::Open(Out());
        return TFolderPublisher(kTestSite).Publish(output, CollectLocalFiles(output, identity, Out()),
                                                   *remote, WithMachine(hooks, machine, Path("machine")),
                                                   cancel);
    }
    // Every file below root with its bytes, folders ending with "/".
    static std::map<std::string, std::string> Tree(const fs::path& root, bool withLists = false) {
        std::map<std::string, std::string> found;
        for (const auto& entry : fs::recursive_directory_iterator(root)) {
            std::string path = fs::relative(entry.path(), root).string();
            if (!withLists && (path == ".quillmark-files" || path == ".quillmark-published")) {
                continue;
            }
            if (entry.is_directory()) {
                found[path + "/"] = "";
            } else {
                found[path] = FileToString(entry.path().string());
            }
        }
        return found;
    }
    void ExpectWwwHoldsTheOutput(const std::map<std::string, std::string>& extra = {}) {
        std::map<std::string, std::string> expected = Tree(Out());
        expected.insert(extra.begin(), extra.end());
        EXPECT_EQ(Tree(Www()), expected);
    }

    TSiteIdentity identity;
    TFolder machine;
};

TEST_F(FolderPublisher, SendsWhatChangedRemovesWhatIsGoneAndLeavesOthersAlone) {
    // First publish: the folder is made, everything goes.
    TPublishCounts counts = Publish();
    EXPECT_EQ(counts.Sent, 5u);  // index, news/one, news/two, old/gone, style.css
    EXPECT_EQ(counts.Unchanged, 0u);
    ExpectWwwHoldsTheOutput();
    EXPECT_TRUE(fs::is_regular_file(Www() + "/.quillmark-published"));

    // Somebody's own files on the server.
    StringToFile(Www() + "/notes.txt", "mine");
    StringToFile(Www() + "/news/by-hand.html", "mine too");
    const std::map<std::string, std::string> theirs = {
        {"notes.txt", "mine"}, {"news/by-hand.html", "mine too"}};

    counts = Publish();
    EXPECT_EQ(counts.Sent, 0u);
    EXPECT_EQ(counts.Unchanged, 5u);
    EXPECT_EQ(counts.Removed, 0u);

    // One page's text changed: that page alone goes.
    const auto before = fs::last_write_time(Www() + "/news/one.html");
    WriteSite("<page id='index' title='Home, new'/><folder id='news'><page id='one'/>"
              "<page id='two'/></folder><folder id='old'><page id='gone'/></folder>");
    counts = Publish();
    EXPECT_EQ(counts.Sent, 1u);
    EXPECT_EQ(counts.Unchanged, 4u);
    EXPECT_EQ(fs::last_write_time(Www() + "/news/one.html"), before);
    ExpectWwwHoldsTheOutput(theirs);

    // A page and a whole folder gone from the site: their files go, the
    // folder publishing made goes once empty; news/ stays, as it still
    // holds somebody's file and the site's.
    WriteSite("<page id='index' title='Home, new'/><folder id='news'><page id='one'/>"
              "</folder>");
    counts = Publish();
    EXPECT_EQ(counts.Sent, 0u);
    EXPECT_EQ(counts.Removed, 2u);
    EXPECT_TRUE(counts.Warnings.empty());
    EXPECT_FALSE(fs::exists(Www() + "/old"));
    ExpectWwwHoldsTheOutput(theirs);
}

TEST_F(FolderPublisher, AFileOnTheServerThatIsNoLongerWhatWasSentIsNotRemoved) {
    Publish();
    // Somebody replaced a published page with a link to elsewhere, and
    // another with a file of another size.
    StringToFile(Path("canary"), "canary");
    fs::remove(Www() + "/old/gone.html");
    fs::create_symlink(Path("canary"), Www() + "/old/gone.html");
    StringToFile(Www() + "/news/two.html", "rewritten by hand, longer than the page was");
    WriteSite("<page id='index' title='Home'/><folder id='news'><page id='one'/></folder>");
    const TPublishCounts counts = Publish();
    EXPECT_EQ(counts.Removed, 0u);
    EXPECT_EQ(counts.Warnings.size(), 2u);
    EXPECT_TRUE(fs::is_symlink(Www() + "/old/gone.html"));
    EXPECT_EQ(FileToString(Path("canary")), "canary");
    EXPECT_EQ(FileToString(Www() + "/news/two.html"),
              "rewritten by hand, longer than the page was");
}

TEST_F(FolderPublisher, AFirstPublishOverSomebodysFilesAsksFirst) {
    fs::create_directories(Www() + "/news");
    StringToFile(Www() + "/index.html", "their home page");
    StringToFile(Www() + "/news/one.html", "their news");
    StringToFile(Www() + "/other.html", "not in the way");

    std::vector<std::string> asked;
    TPublishHooks hooks;
    hooks.Confirm = [&](const std::vector<std::string>& files) {
        asked = files;
        return false;
    };
    const std::string refused = ErrorMessage([&] { Publish(hooks); });
    std::sort(asked.begin(), asked.end());
    EXPECT_EQ(asked, (std::vector<std::string>{"index.html", "news/one.html"}));
    EXPECT_NE(refused.find("Nothing was published: 2 files on the server that Quillmark did not "
                           "put there would be replaced"),
              std::string::npos)
        << refused;
    EXPECT_EQ(FileToString(Www() + "/index.html"), "their home page");
    EXPECT_FALSE(fs::exists(Www() + "/.quillmark-published"));
    EXPECT_FALSE(fs::exists(Www() + "/style.css")) << "nothing at all was sent";

    hooks.Confirm = [](const std::vector<std::string>&) { return true; };
    EXPECT_EQ(Publish(hooks).Sent, 5u);
    ExpectWwwHoldsTheOutput({{"other.html", "not in the way"}});
}

// Many pages, so that a publish can be stopped half-way.
std::string ManyPages(int count) {
    std::string pages;
    for (int i = 0; i < count; ++i) pages += "<page id='p" + std::to_string(i) + "'/>";
    return "<page id='index'/><folder id='many'>" + pages + "</folder>";
}

TEST_F(FolderPublisher, ACancelOrADroppedConnectionLeavesEveryFileWholeAndTheNextSendsTheRest) {
    // More than a publish keeps under way at once, so that it stops half-way.
    WriteSite(ManyPages(600), 40000);
    const std::map<std::string, std::string> output = Tree(Out());
    // Every file on the server is one the site has, whole (a temporary one
    // a dropped connection left aside, and the lock of the folder with the
    // list staged beside it, which the next publish takes over); gives how
    // many.
    auto wholeOnServer = [&] {
        std::size_t files = 0;
        for (const auto& [path, bytes] : Tree(Www())) {
            if (path.back() == '/' || path.ends_with(".quillmark-tmp") ||
                path.starts_with(".quillmark-lock")) {
                continue;
            }
            const auto it = output.find(path);
            EXPECT_TRUE(it != output.end() && it->second == bytes) << path;
            ++files;
        }
        return files;
    };

    struct Case {
        const char* name;
        bool drop;
    } cases[] = {{"cancel", false}, {"dropped connection", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(Www());
        fs::remove_all(Path("journal"));
        fs::create_directories(Path("journal"));
        const TFolder journalFolder = TFolder::Open(Path("journal"));
        std::atomic<bool> cancel{false};
        bool stopped = false;
        TPublishHooks hooks;
        hooks.Journal = {&journalFolder, "journal", Path("journal/journal")};
        hooks.Progress = [&](const TPublishProgress& progress) {
            if (progress.FilesDone < 100 || stopped) return;
            stopped = true;
            if (c.drop) {
                server->DropConnections();
            } else {
                cancel = true;
            }
        };
        const std::string message = ErrorMessage([&] { Publish(hooks, cancel); });
        EXPECT_NE(message.find(c.drop ? "lost" : "cancelled"), std::string::npos) << message;
        const std::size_t sent = wholeOnServer();
        EXPECT_GE(sent, 100u);
        EXPECT_LT(sent, 602u);

        // The next publish sends only what is not there yet.
        hooks.Progress = nullptr;
        const TPublishCounts counts = Publish(hooks);
        EXPECT_LE(counts.Sent, 602u - sent + 64u) << "at most the files under way again";
        EXPECT_EQ(counts.Sent + counts.Unchanged, 602u);
        ExpectWwwHoldsTheOutput();
        // The journal goes with the list; the copy of the list stays, and
        // the record of what this machine put there.
        std::vector<std::string> left;
        for (const auto& entry : fs::directory_iterator(Path("journal"))) {
            left.push_back(entry.path().filename().string());
        }
        std::sort(left.begin(), left.end());
        EXPECT_EQ(left, (std::vector<std::string>{"journal.list", "journal.own"}));
    }
}

// The copy of the server's list kept on this machine saves reading the list
// while it is the same there; a list changed on the server by another
// machine's publish is read again, and a copy that is spoilt or planted as a
// link is only replaced.
TEST_F(FolderPublisher, TheCopyOfTheListStandsInForItOnlyWhileItIsTheSameOnTheServer) {
    fs::create_directories(Path("journal"));
    const TFolder journalFolder = TFolder::Open(Path("journal"));
    TPublishHooks hooks;
    hooks.Journal = {&journalFolder, "journal", Path("journal/journal")};
    const std::string copyPath = Path("journal/journal.list");
    const std::string listPath = Www() + "/.quillmark-published";
    auto copiedText = [&] {
        const TRemoteFiles::TKnownFile copy = ParseListCopy(FileToString(copyPath));
        EXPECT_TRUE(copy.Valid);
        return copy.Text;
    };

    EXPECT_EQ(Publish(hooks).Sent, 5u);
    EXPECT_EQ(copiedText(), FileToString(listPath));

    // Another machine publishes another version of the home page. The test
    // waits for the next second first: within one second and at one size,
    // a changed list cannot be told from the copy (as rsync cannot tell a
    // changed file), which only two machines publishing at once could meet.
    const std::time_t started = std::time(nullptr);
    while (std::time(nullptr) == started) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const std::string site = "<page id='index' title='Home'/><folder id='news'><page id='one'/>"
                             "<page id='two'/></folder><folder id='old'><page id='gone'/></folder>";
    WriteSite("<page id='index' title='Home, B'/>" + site.substr(site.find("<folder")));
    EXPECT_EQ(Publish().Sent, 1u);
    // This machine publishes its own again: the list is read, not the copy.
    WriteSite(site);
    TPublishCounts counts = Publish(hooks);
    EXPECT_EQ(counts.Sent, 1u);
    ExpectWwwHoldsTheOutput();
    EXPECT_EQ(copiedText(), FileToString(listPath));

    // A spoilt copy, and a copy planted as a link to a canary: neither is
    // taken, and each is only replaced.
    const std::string canary = Path("canary.txt");
    StringToFile(canary, "canary");
    struct Case {
        const char* name;
        std::function<void()> spoil;
    } cases[] = {
        {"spoilt", [&] { StringToFile(copyPath, "quillmark copy of the published list 1\n99 1\nx"); }},
        {"link", [&] {
             fs::remove(copyPath);
             fs::create_symlink(canary, copyPath);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.spoil();
        counts = Publish(hooks);
        EXPECT_EQ(counts.Sent, 0u);
        EXPECT_EQ(counts.Unchanged, 5u);
        EXPECT_FALSE(fs::is_symlink(copyPath));
        EXPECT_EQ(copiedText(), FileToString(listPath));
        EXPECT_EQ(FileToString(canary), "canary");
    }

    // The list changed on the server but kept its size and time: the copy
    // is taken, so the list is not read (were it read, the home page would
    // go again, as the list now has another hash for it).
    std::string list = FileToString(listPath);
    // The entry ends with its hash, a space and the path.
    const std::size_t path = list.find(std::string(" index.html\0", 12));
    ASSERT_NE(path, std::string::npos);
    char& digit = list[path - 1];
    digit = digit == '0' ? '1' : '0';
    struct stat info;
    ASSERT_EQ(::stat(listPath.c_str(), &info), 0);
    StringToFile(listPath, list);
    const timespec times[2] = {info.st_atim, info.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, listPath.c_str(), times, 0), 0);
    EXPECT_EQ(Publish(hooks).Sent, 0u);
}

// A folder the site needs that cannot be made on the server (a file of
// somebody's stands there) is named; the files meant for it do not go and
// the list names only what went, though it was written beside the files in
// the hope that all would; once the way is clear, the next publish sends the
// rest.
TEST_F(FolderPublisher, AFolderThatCannotBeMadeIsNamedAndTheListHoldsOnlyWhatWent) {
    fs::create_directories(Www());
    StringToFile(Www() + "/news", "somebody's file");
    TPublishHooks hooks;
    hooks.Confirm = [](const std::vector<std::string>&) { return true; };
    const std::string message = ErrorMessage([&] { Publish(hooks); });
    EXPECT_NE(message.find("Published 3 of 5 files; 2 could not be sent: news/: something that "
                           "is not a folder stands there"),
              std::string::npos)
        << message;
    EXPECT_EQ(FileToString(Www() + "/news"), "somebody's file");
    const std::string list = FileToString(Www() + "/.quillmark-published");
    EXPECT_EQ(list.find("news/"), std::string::npos) << "the list names nothing in news/";
    EXPECT_NE(list.find("index.html"), std::string::npos);

    fs::remove(Www() + "/news");
    const TPublishCounts counts = Publish();
    EXPECT_EQ(counts.Sent, 2u);
    EXPECT_EQ(counts.Unchanged, 3u);
    ExpectWwwHoldsTheOutput();
}

TEST_F(FolderPublisher, AServerWithoutPosixRenameStillGetsEachFileReplacedWhole) {
    TSshServerOptions options;
    options.SftpOptions = "-P posix-rename";
    StartServer(options);
    Trust();
    EXPECT_EQ(Publish().Sent, 5u);
    WriteSite("<page id='index' title='Home, new'/><folder id='news'><page id='one'/>"
              "<page id='two'/></folder><folder id='old'><page id='gone'/></folder>");
    EXPECT_EQ(Publish().Sent, 1u);
    ExpectWwwHoldsTheOutput();
}

}  // namespace

namespace {

TEST_F(FolderPublisher, AGitBranchIsPushedOverTheServersShell) {
    const std::string bare = Path("site.git");
    ASSERT_EQ(std::system(("git init -q --bare " + bare).c_str()), 0);
    auto publish = [&] {
        TTestPrompts prompts;
        TSshConnection connection(Options(), prompts);
        const std::unique_ptr<TRemoteShell> shell = connection.Shell();
        const std::string to =
            "git+ssh://127.0.0.1:" + std::to_string(server->Port()) + bare;
        TGitPublishJob job;
        EXPECT_EQ(ParsePublishAddress(to, job.Address), "");
        job.Shown = to;
        job.Branch = "gh-pages";
        job.SiteName = "site";
        const TFolder output = TFolder::Open(Out());
        job.Output = &output;
        job.OutputShown = Out();
        job.Files = CollectLocalFiles(output, identity, Out()).Files;
        job.CachePath = Path("cache.git");
        job.Shell = shell.get();
        return PublishToGit(job);
    };
    TGitPublishResult result = publish();
    EXPECT_TRUE(result.Committed);
    EXPECT_EQ(result.Changed, 5u);
    EXPECT_EQ(ProgramOutput({"/usr/bin/git", "--git-dir=" + bare, "ls-tree", "-r", "--name-only",
                             "gh-pages"}),
              ".quillmark-published\nindex.html\nnews/one.html\nnews/two.html\nold/gone.html\n"
              "style.css\n");
    EXPECT_EQ(ProgramOutput({"/usr/bin/git", "--git-dir=" + bare, "log", "-1", "--format=%s", "gh-pages"}),
              "Publish site: 5 changed, 0 removed\n");

    result = publish();
    EXPECT_FALSE(result.Committed) << "nothing changed, nothing pushed";

    WriteSite("<page id='index' title='Home, new'/><folder id='news'><page id='one'/>"
              "</folder>");
    result = publish();
    EXPECT_TRUE(result.Committed);
    EXPECT_EQ(result.Changed, 1u);
    EXPECT_EQ(result.Removed, 2u);
    EXPECT_EQ(ProgramOutput({"/usr/bin/git", "--git-dir=" + bare, "rev-list", "--count", "gh-pages"}),
              "2\n");
}

}  // namespace
