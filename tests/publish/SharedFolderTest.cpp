// Sites and publishes that share one folder on a real OpenSSH server: two
// sites publish into it side by side, neither ever writing over or removing
// the other's files (a path of both is an error before anything is sent);
// an entry of the list on the server removes something only when this
// machine's own record says it put it there; two publishes into the folder
// under two names of the server exclude each other by the lock file in the
// folder itself (a stale one is removed, anything else at its name never);
// and a generation and a publish of one output folder exclude each other.
// Canaries inside, beside and above the folder published into are checked
// byte for byte and by time stamp after every step.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <sstream>

#include "FolderLock.h"
#include "LocalFiles.h"
#include "PageRenderer.h"
#include "PublishCommand.h"
#include "PublishRun.h"
#include "PublishedList.h"
#include "Publisher.h"
#include "SftpFixture.h"
#include "SiteGenerator.h"
#include "SiteHead.h"
#include "SiteId.h"
#include "mekStrings.h"

namespace fs = std::filesystem;

namespace {

// Files planted around a folder, each checked afterwards for its bytes and
// its modification time, to the nanosecond.
class TCanaries {
public:
    void Plant(const std::string& path) {
        fs::create_directories(fs::path(path).parent_path());
        StringToFile(path, "canary at " + path);
        FPlanted.push_back({path, "canary at " + path, Time(path)});
    }
    void Expect() const {
        for (const TPlanted& canary : FPlanted) {
            SCOPED_TRACE(canary.Path);
            ASSERT_TRUE(fs::is_regular_file(fs::symlink_status(canary.Path)));
            EXPECT_EQ(FileToString(canary.Path), canary.Text);
            EXPECT_EQ(Time(canary.Path), canary.Time);
        }
    }
    static std::pair<long long, long> Time(const std::string& path) {
        struct stat info {};
        ::lstat(path.c_str(), &info);
        return {info.st_mtim.tv_sec, info.st_mtim.tv_nsec};
    }

private:
    struct TPlanted {
        std::string Path, Text;
        std::pair<long long, long> Time;
    };
    std::vector<TPlanted> FPlanted;
};

// A site of the test's own: its file, generated into an output folder of
// its own.
struct TTestSite {
    std::string Name;  // the site file's name
    std::string Id;
    std::string File, Out;
    TSiteIdentity Identity;
    TPublishedSite Site() const { return {Id, Name}; }
};

constexpr char kIdA[] = "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa1";
constexpr char kIdB[] = "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb2";

class SharedFolder : public TSshTest {
protected:
    void SetUp() override {
        TSshTest::SetUp();
        Trust();
        // The server reached as localhost too.
        std::string line = server->KnownHostsLine();
        line = "[localhost]" + line.substr(line.find(':'));
        std::ofstream(KnownHostsPath(), std::ios::app) << line << "\n";
        canaries.Plant(Www() + "/notes.txt");
        canaries.Plant(Path("srv/beside.txt"));
        canaries.Plant(Path("srv/www-old/index.html"));
        canaries.Plant(Path("above.txt"));
        fs::create_directories(Path("files-a"));
        StringToFile(Path("files-a/style.css"), "body{}");
        a = MakeSite("site-a.xml", kIdA, "assets='files-a' webroot='yes'", "site", kPagesA);
        b = MakeSite("site-b.xml", kIdB, "", "blog", "<page id='index'/><page id='post'/>");
    }
    void TearDown() override {
        canaries.Expect();
        TSshTest::TearDown();
    }

    static constexpr const char* kPagesA =
        "<page id='index' title='Home'/><folder id='news'><page id='one'/><page id='two'/>"
        "</folder><folder id='old'><page id='gone'/></folder>";

    std::string Www() const { return Path("srv/www"); }
    std::string Address(const std::string& host) const {
        return "sftp://" + host + ":" + std::to_string(server->Port()) + Www();
    }

    // Writes the site file (config attributes, root folder, its content)
    // and generates it.
    TTestSite MakeSite(const std::string& name, const std::string& id, const std::string& config,
                       const std::string& root, const std::string& content) {
        TTestSite site;
        site.Name = name;
        site.Id = id;
        site.File = Path(name);
        site.Out = Path(name + "-out") + "/";
        StringToFile(site.File, "<quillmark><config " + config +
                                    "><template>[page.title] [content]</template></config><site>"
                                    "<folder id='" +
                                    root + "' homepage='index'>" + content +
                                    "</folder></site></quillmark>");
        Generate(site);
        return site;
    }
    // Generates the site as its file now says; progress as the generator's.
    void Generate(TTestSite& site, const TGenerationProgress& progress = {}) {
        TSiteDocument document;
        TSiteTree tree(document.Doc());
        document.Load(site.File, "");
        tree.Build();
        TPageRenderer renderer(document, tree);
        TSiteGenerator generator(document, tree, renderer);
        generator.Generate(site.Out, progress);
        site.Identity = generator.Identity();
    }
    void Rewrite(TTestSite& site, const std::string& from, const std::string& to) {
        std::string text = FileToString(site.File);
        text.replace(text.find(from), from.size(), to);
        StringToFile(site.File, text);
        Generate(site);
    }

    // The program's folder for publishing on one machine or another: the
    // journal and the record of what that machine put on the server.
    TPublishJournal Journal(const TTestSite& site, const std::string& machine) {
        const std::string folder = Path("machine-" + machine);
        fs::create_directories(folder);
        auto& open = machines[machine];
        if (!open.Valid()) open = TFolder::Open(folder);
        const std::string name = "site-" + site.Id;
        return {&open, name, folder + "/" + name, "journal"};
    }
    // Publishes the site straight into the folder, over a connection of its
    // own, from a machine.
    TPublishCounts Publish(const TTestSite& site, const std::string& machine = "here",
                           TPublishHooks hooks = {}) {
        TTestPrompts prompts;
        TSshConnection connection(Options(), prompts);
        const std::unique_ptr<TRemoteFiles> remote = connection.OpenFolder(Www());
        const TFolder output = TFolder::Open(site.Out);
        hooks.Journal = Journal(site, machine);
        const std::atomic<bool> cancel{false};
        return TFolderPublisher(site.Site())
            .Publish(output, CollectLocalFiles(output, site.Identity, site.Out), *remote, hooks,
                     cancel);
    }
    // The whole publish as the window and the command line run it, to the
    // server under the name host.
    TPublishOutcome Run(const TTestSite& site, const std::string& host,
                        const TPublishHooks& hooks = {}, std::function<void()> generate = {}) {
        TPublishRequest request;
        request.Target = {"web", Address(host), ""};
        request.OutputDir = site.Out;
        request.Identity = site.Identity;
        request.SiteId = site.Id;
        request.SiteName = site.Identity.Root;
        request.CacheDir = Path("cache");
        request.Generate = std::move(generate);
        TTestPrompts prompts;
        const std::atomic<bool> cancel{false};
        return RunPublish(request, prompts, hooks, cancel);
    }

    // Every file below root with its bytes (folders ending with "/"),
    // without the program's own list and lock.
    static std::map<std::string, std::string> Tree(const std::string& root) {
        std::map<std::string, std::string> found;
        if (!fs::exists(root)) return found;
        for (const auto& entry : fs::recursive_directory_iterator(root)) {
            const std::string path = fs::relative(entry.path(), root).string();
            if (path == ".quillmark-files" || path == ".quillmark-published" ||
                path == ".quillmark-generated") {
                continue;
            }
            found[entry.is_directory() ? path + "/" : path] =
                entry.is_directory() ? "" : FileToString(entry.path().string());
        }
        return found;
    }
    // Everything below root, the list and the lock with the rest, and each
    // file's time stamp (a folder's changes as names come and go in it).
    static std::map<std::string, std::string> TreeAndTimes(const std::string& root) {
        std::map<std::string, std::string> found;
        for (const auto& entry : fs::recursive_directory_iterator(root)) {
            const std::string path = entry.path().string();
            const auto [seconds, nanoseconds] = TCanaries::Time(path);
            found[path] = entry.is_symlink() ? "link to " + fs::read_symlink(path).string()
                          : entry.is_directory()
                              ? std::string("folder")
                              : FileToString(path) + " @" + std::to_string(seconds) + "." +
                                    std::to_string(nanoseconds);
        }
        return found;
    }
    // The folder on the server as the canaries left it, this machine with
    // no record, and site A as it was first written.
    void StartOver(const std::string& siteText) {
        for (const auto& entry : fs::directory_iterator(Www())) {
            if (entry.path().filename() != "notes.txt") fs::remove_all(entry.path());
        }
        fs::remove_all(Path("machine-here"));
        machines.clear();
        StringToFile(a.File, siteText);
        Generate(a);
    }
    void ExpectServerHolds(const std::vector<const TTestSite*>& sites) {
        std::map<std::string, std::string> expected;
        for (const TTestSite* site : sites) {
            const std::map<std::string, std::string> tree = Tree(site->Out);
            expected.insert(tree.begin(), tree.end());
        }
        expected["notes.txt"] = "canary at " + Www() + "/notes.txt";
        EXPECT_EQ(Tree(Www()), expected);
        EXPECT_FALSE(fs::exists(fs::symlink_status(Www() + "/.quillmark-lock")))
            << "the lock goes when the publish ends";
        canaries.Expect();
    }
    // Whose entries the list on the server has: owner name per path.
    std::map<std::string, std::string> Owners() const {
        const TManifestText list =
            ParseManifest(FileToString(Www() + "/.quillmark-published"), kPublishedListHeader);
        EXPECT_TRUE(list.known && !list.malformed);
        std::map<std::string, std::string> owners;
        for (const TManifestEntry& entry : list.entries) {
            TPublishedSite site;
            EXPECT_TRUE(entry.owner == kEarlierOwner || ParsePublishedOwner(entry.owner, site))
                << entry.owner;
            owners[entry.path] = site.Name;  // none for the form before's
        }
        return owners;
    }

    TCanaries canaries;
    TTestSite a, b;
    std::map<std::string, TFolder> machines;
};

TEST_F(SharedFolder, TwoSitesPublishIntoOneFolderAndEachKeepsToItsOwnFiles) {
    EXPECT_EQ(Publish(a).Sent, 5u);
    // The second site: its files go beside the first's; none of the first's
    // is removed (all six were, when the list named no site).
    TPublishCounts counts = Publish(b);
    EXPECT_EQ(counts.Sent, 2u);
    EXPECT_EQ(counts.Removed, 0u);
    EXPECT_TRUE(counts.Warnings.empty()) << counts.Warnings.front();
    ExpectServerHolds({&a, &b});
    const std::map<std::string, std::string> owners = Owners();
    EXPECT_EQ(owners.at("index.html"), "site-a.xml");
    EXPECT_EQ(owners.at("news/"), "site-a.xml");
    EXPECT_EQ(owners.at("blog/post.html"), "site-b.xml");
    EXPECT_EQ(owners.at("blog/"), "site-b.xml");

    // Each site then publishes as if alone: what it no longer has goes,
    // and nothing of the other's.
    Rewrite(a, "<folder id='old'><page id='gone'/></folder>", "");
    counts = Publish(a);
    EXPECT_EQ(counts.Removed, 1u);
    EXPECT_EQ(counts.Unchanged, 4u);
    Rewrite(b, "<page id='post'/>", "");
    counts = Publish(b);
    EXPECT_EQ(counts.Removed, 1u);
    EXPECT_EQ(counts.Unchanged, 1u);
    ExpectServerHolds({&a, &b});
    EXPECT_FALSE(fs::exists(Www() + "/old")) << "the folder the first site made went with it";
}

// A path of the second site's that the first site's file or folder holds
// on the list stops the publish before anything is sent, naming the other
// site; the folder on the server, its list with it, stays as it was.
TEST_F(SharedFolder, APathAnotherSitePublishedIsAnErrorBeforeAnythingIsSent) {
    ASSERT_EQ(Publish(a).Sent, 5u);
    ASSERT_EQ(Publish(b).Sent, 2u);
    fs::create_directories(Path("files-c"));
    StringToFile(Path("files-c/news"), "a file where the other site has a folder");
    struct Case {
        const char* name;
        std::string config, root, content, clash;
    } cases[] = {
        {"a file over the other site's file", "webroot='yes'", "site", "<page id='index'/>",
         "index.html"},
        {"a file over the other site's folder", "assets='files-c'", "other", "<page id='index'/>",
         "news"},
        {"a folder over the other site's file", "", "style.css", "<page id='index'/>",
         "style.css/"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TTestSite third = MakeSite(std::string("site-c-") + c.root + ".xml",
                                   "ccccccccccccccccccccccccccccccc3", c.config, c.root, c.content);
        const std::map<std::string, std::string> before = TreeAndTimes(Path("srv"));
        const std::string message = ErrorMessage([&] { Publish(third); });
        EXPECT_NE(message.find("Nothing was published: 1 file of this site would replace what "
                               "the site \""),
                  std::string::npos)
            << message;
        EXPECT_NE(message.find(": " + c.clash + ". A publish never replaces another site's files"),
                  std::string::npos)
            << message;
        EXPECT_NE(message.find("site-a.xml"), std::string::npos) << message;
        EXPECT_EQ(TreeAndTimes(Path("srv")), before);
    }
    ExpectServerHolds({&a, &b});
}

// A list in the server's folder is anybody's to change: entries forged
// into it for a file put there by hand and an empty folder of the user's
// remove neither, and without this machine's record (another machine, a
// lost cache) nothing at all goes. Each time the publish says so once.
TEST_F(SharedFolder, AListEntryRemovesOnlyWhatThisMachinesRecordSaysItPutThere) {
    const std::string original = FileToString(a.File);
    struct Case {
        const char* name;
        bool forge;       // entries for somebody's file and folder added to the list
        bool lostRecord;  // this machine's record gone
        std::size_t removed;
        std::string left;  // what the warning names
    } cases[] = {
        {"forged entries", true, false, 1, "by-hand.txt, empty/"},
        {"no record on this machine", false, true, 0, "old/, old/gone.html"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StartOver(original);
        ASSERT_EQ(Publish(a).Sent, 5u);
        StringToFile(Www() + "/by-hand.txt", "somebody's");
        fs::create_directories(Www() + "/empty");
        if (c.forge) {
            const std::string listPath = Www() + "/.quillmark-published";
            const TManifestText list = ParseManifest(FileToString(listPath), kPublishedListHeader);
            ASSERT_TRUE(list.known);
            TManifestWriter forged(kPublishedListHeader);
            const std::string owner = PublishedOwner(a.Site());
            for (const TManifestEntry& entry : list.entries) forged.Add(entry);
            forged.Add({TManifestEntry::Kind::File, owner, "by-hand.txt", {10, 0, 0, 0x1234}});
            forged.Add({TManifestEntry::Kind::Folder, owner, "empty/", {}});
            StringToFile(listPath, forged.Text());
        }
        if (c.lostRecord) {
            fs::remove_all(Path("machine-here"));
            machines.clear();
        }
        // The site no longer has a page of its own there, which goes when
        // this machine's record has it.
        Rewrite(a, "<folder id='old'><page id='gone'/></folder>", "");
        const TPublishCounts counts = Publish(a);
        EXPECT_EQ(counts.Removed, c.removed);
        ASSERT_EQ(counts.Warnings.size(), 1u);
        EXPECT_NE(counts.Warnings[0].find("This machine has no record of putting there 2 of the "
                                          "files and folders the list .quillmark-published on "
                                          "the server names as published"),
                  std::string::npos)
            << counts.Warnings[0];
        EXPECT_NE(counts.Warnings[0].find("so this publish left them: " + c.left + "."),
                  std::string::npos)
            << counts.Warnings[0];
        EXPECT_EQ(FileToString(Www() + "/by-hand.txt"), "somebody's");
        EXPECT_TRUE(fs::is_directory(Www() + "/empty"));
        EXPECT_EQ(fs::exists(Www() + "/old/gone.html"), c.removed == 0);

        // What was left, once removed by hand, leaves the list and is not
        // named again.
        fs::remove(Www() + "/by-hand.txt");
        fs::remove(Www() + "/empty");
        fs::remove_all(Www() + "/old");
        const TPublishCounts after = Publish(a);
        EXPECT_EQ(after.Removed, 0u);
        EXPECT_TRUE(after.Warnings.empty()) << after.Warnings.front();
        ExpectServerHolds({&a});
    }
}

// A list of the form before named no site: its entries are this site's
// when this machine's copy of that list has them too, and a stale page of
// it goes; without such a copy, nothing of it is removed, and a file of it
// that would be replaced is asked about.
TEST_F(SharedFolder, AListOfTheFormBeforeIsTheSitesOnlyByThisMachinesCopyOfIt) {
    const std::string original = FileToString(a.File);
    // What the program before left: the site's files, the list naming each
    // as "published" and, on this machine when copy is set, its copy.
    auto leaveEarlierList = [&](bool copy) {
        StartOver(original);
        fs::copy(a.Out, Www(), fs::copy_options::recursive);
        fs::remove(Www() + "/.quillmark-files");
        fs::remove(Www() + "/.quillmark-generated");
        const TFolder output = TFolder::Open(a.Out);
        TManifestWriter list(kEarlierListHeader);
        for (const std::string folder : {"news/", "old/"}) {
            list.Add({TManifestEntry::Kind::Folder, std::string(kEarlierOwner), folder, {}});
        }
        for (TLocalFile& file : CollectLocalFiles(output, a.Identity, a.Out).Files) {
            file.Stamp.Seconds = file.Stamp.Nanoseconds = 0;
            list.Add(
                {TManifestEntry::Kind::File, std::string(kEarlierOwner), file.Path, file.Stamp});
        }
        StringToFile(Www() + "/.quillmark-published", list.Text());
        Journal(a, "here");
        if (copy) {
            StringToFile(Path("machine-here/journal.list"),
                         ListCopyText({true, list.Text().size(), 1, list.Text()}));
        }
    };

    leaveEarlierList(true);
    Rewrite(a, "<folder id='old'><page id='gone'/></folder>", "");
    TPublishCounts counts = Publish(a);
    EXPECT_EQ(counts.Sent, 0u);
    EXPECT_EQ(counts.Removed, 1u);
    EXPECT_TRUE(counts.Warnings.empty()) << counts.Warnings.front();
    ExpectServerHolds({&a});
    EXPECT_EQ(Owners().at("index.html"), "site-a.xml");
    EXPECT_EQ(Owners().at("news/"), "site-a.xml");

    leaveEarlierList(false);
    Rewrite(a, "<page id='index' title='Home'/>", "<page id='index' title='Home, new'/>");
    Rewrite(a, "<folder id='old'><page id='gone'/></folder>", "");
    std::vector<std::string> asked;
    TPublishHooks hooks;
    hooks.Confirm = [&](const std::vector<std::string>& files) {
        asked = files;
        return true;
    };
    counts = Publish(a, "here", hooks);
    EXPECT_EQ(asked, std::vector<std::string>{"index.html"});
    EXPECT_EQ(counts.Sent, 1u);
    EXPECT_EQ(counts.Unchanged, 3u);
    EXPECT_EQ(counts.Removed, 0u);
    ASSERT_EQ(counts.Warnings.size(), 1u);
    EXPECT_NE(counts.Warnings[0].find("left them: old/, old/gone.html."), std::string::npos)
        << counts.Warnings[0];
    EXPECT_TRUE(fs::exists(Www() + "/old/gone.html"));
    EXPECT_EQ(Owners().at("old/gone.html"), "") << "still nobody's";
}

// Two names for one server: publishes into one folder under
// 127.0.0.1 and localhost take the same lock, the one in the folder itself;
// the second, started while the first sends, is refused with what the lock
// says, and once the first has ended the folder holds both sites' pages.
TEST_F(SharedFolder, TwoPublishesIntoOneFolderUnderTwoNamesOfTheServerExcludeEachOther) {
    std::string refused;
    TPublishHooks hooks;
    hooks.Progress = [&](const TPublishProgress& progress) {
        if (progress.FilesDone == 0 || !refused.empty()) return;
        refused = ErrorMessage([&] { Run(b, "localhost"); });
        if (refused.empty()) refused = "(published)";
    };
    Run(a, "127.0.0.1", hooks);
    EXPECT_NE(refused.find("Another publish into localhost:" + std::to_string(server->Port()) +
                           ":" + Www() + " is under way: its lock file"),
              std::string::npos)
        << refused;
    EXPECT_NE(refused.find("says process " + std::to_string(::getpid()) + " on "),
              std::string::npos)
        << refused;
    ExpectServerHolds({&a});

    const TPublishOutcome second = Run(b, "localhost");
    EXPECT_EQ(second.Counts.Sent, 2u);
    EXPECT_EQ(second.Counts.Removed, 0u);
    ExpectServerHolds({&a, &b});
}

// The lock left by a publish that no longer runs is stale and goes; what
// another publish holds, and anything at the lock's name that is not a
// lock Quillmark wrote, stays and refuses the publish. A publish that is
// refused, or fails, leaves no lock of its own.
TEST_F(SharedFolder, AStaleLockIsTakenOverAndAnythingElseAtItsNameIsNeverRemoved) {
    const std::string lock = Www() + "/.quillmark-lock";
    const pid_t gone = ::fork();
    if (gone == 0) ::_exit(0);
    ASSERT_GT(gone, 0);
    ::waitpid(gone, nullptr, 0);
    TFolderLockHolder here = ThisProcessHolder();
    here.Process = gone;
    TFolderLockHolder elsewhere{"elsewhere", "-", 4242, 1700000000, RandomHex(16)};
    auto age = [&](std::uint32_t seconds) {
        const timespec times[2] = {{static_cast<time_t>(::time(nullptr) - seconds), 0},
                                   {static_cast<time_t>(::time(nullptr) - seconds), 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, lock.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
    };
    struct Case {
        const char* name;
        std::function<void()> plant;
        std::string refusal;  // empty: the publish takes the lock over
    } cases[] = {
        {"this machine's, its process gone", [&] { StringToFile(lock, FolderLockText(here)); }, ""},
        {"another machine's, not written for 31 minutes",
         [&] {
             StringToFile(lock, FolderLockText(elsewhere));
             age(31 * 60);
         },
         ""},
        {"another machine's, written 29 minutes ago",
         [&] {
             StringToFile(lock, FolderLockText(elsewhere));
             age(29 * 60);
         },
         "says process 4242 on elsewhere took it at 2023-11-14 22:13:20 UTC"},
        {"empty, old",
         [&] {
             StringToFile(lock, "");
             age(40 * 60);
         },
         ""},
        {"empty, new", [&] { StringToFile(lock, ""); }, "is empty"},
        {"a link to a canary", [&] { fs::create_symlink(Path("above.txt"), lock); },
         "is not a file Quillmark wrote (a symbolic link"},
        {"a folder", [&] { fs::create_directories(lock + "/inside"); },
         "is not a file Quillmark wrote (a folder"},
        {"a file of somebody's", [&] { StringToFile(lock, "my notes\n"); },
         "holds a file Quillmark did not write"},
    };
    ASSERT_EQ(Publish(a).Sent, 5u);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rewrite(a, "<page id='index' title='", "<page id='index' title='x");
        c.plant();
        const std::map<std::string, std::string> before = TreeAndTimes(Path("srv"));
        const std::string message = ErrorMessage([&] { Publish(a); });
        if (c.refusal.empty()) {
            EXPECT_EQ(message, "");
            ExpectServerHolds({&a});
        } else {
            EXPECT_NE(message.find(c.refusal), std::string::npos) << message;
            EXPECT_EQ(TreeAndTimes(Path("srv")), before) << "nothing sent, the lock kept";
            fs::remove_all(lock);  // a link itself, not what it names
            ASSERT_EQ(ErrorMessage([&] { Publish(a); }), "");
            ExpectServerHolds({&a});
        }
    }

    // Refused by the user: the publish ends, and so does its lock.
    fs::create_directories(Www() + "/fresh");
    StringToFile(Www() + "/fresh/index.html", "not ours");
    Rewrite(a, "<page id='index' title='", "<page id='index' title='y");
    Rewrite(a, "</folder></site>",
            "<folder id='fresh'><page id='index'/></folder></folder></site>");
    EXPECT_NE(ErrorMessage([&] { Publish(a); }).find("Nothing was published: 1 file"),
              std::string::npos);
    EXPECT_FALSE(fs::exists(fs::symlink_status(lock)));
}

// A publish that by this machine's copy of the list changes nothing writes
// nothing, not even the lock, so it goes on beside one that holds it; one
// that changes something is refused. A publish that took no lock at first
// takes it before it writes, and reads the list again under it: changed
// meanwhile, nothing is written and the publish says so.
TEST_F(SharedFolder, APublishTakesTheLockBeforeItWritesAndReadsTheListAgainUnderIt) {
    ASSERT_EQ(Publish(a).Sent, 5u);
    const std::string lock = Www() + "/.quillmark-lock";
    StringToFile(lock, FolderLockText({"elsewhere", "-", 4242, 1700000000, RandomHex(16)}));
    // The holder's upload under way: its temporary file is not ours to
    // clear away while it holds the lock.
    StringToFile(Www() + "/.index.html.0123abcd.quillmark-tmp", "theirs, half written");
    const std::map<std::string, std::string> held = TreeAndTimes(Path("srv"));
    TPublishCounts counts = Publish(a);
    EXPECT_EQ(counts.Sent, 0u);
    EXPECT_EQ(counts.Unchanged, 5u);
    EXPECT_EQ(TreeAndTimes(Path("srv")), held);
    Rewrite(a, "title='Home'", "title='Home, new'");
    EXPECT_NE(ErrorMessage([&] { Publish(a); }).find("Another publish into"), std::string::npos);
    EXPECT_EQ(TreeAndTimes(Path("srv")), held);
    fs::remove(lock);
    ASSERT_EQ(Publish(a).Sent, 1u);

    // The list on the server loses the home page (another machine's doing),
    // so the home page there is somebody's to this publish, which asks; it
    // changes once more before the publish holds the lock.
    const std::string listPath = Www() + "/.quillmark-published";
    const std::string original = FileToString(listPath);
    auto listWithout = [&](const std::string& path) {
        TManifestText list = ParseManifest(original, kPublishedListHeader);
        TManifestWriter text(kPublishedListHeader);
        for (const TManifestEntry& entry : list.entries) {
            if (entry.path != path) text.Add(entry);
        }
        return text.Text();
    };
    StringToFile(listPath, listWithout("index.html"));
    std::vector<std::string> asked;
    TPublishHooks hooks;
    hooks.Confirm = [&](const std::vector<std::string>& files) {
        asked = files;
        StringToFile(listPath, listWithout("style.css"));
        return true;
    };
    auto withoutList = [&] {
        std::map<std::string, std::string> tree = TreeAndTimes(Www());
        tree.erase(listPath);
        return tree;
    };
    const std::map<std::string, std::string> before = withoutList();
    const std::string message = ErrorMessage([&] { Publish(a, "here", hooks); });
    EXPECT_EQ(asked, std::vector<std::string>{"index.html"});
    EXPECT_NE(message.find(".quillmark-published changed while this publish read it (another "
                           "publish into the folder ended meanwhile); nothing was changed there: "
                           "publish again."),
              std::string::npos)
        << message;
    EXPECT_EQ(FileToString(listPath), listWithout("style.css"));
    EXPECT_EQ(withoutList(), before);
    EXPECT_FALSE(fs::exists(fs::symlink_status(lock)));
}

// A publish held up (a question left open) for so long that another
// publish may have taken its lock for stale writes nothing more under it:
// it stops with nothing sent, and its lock goes.
TEST_F(SharedFolder, APublishHeldUpPastItsLocksLapseSendsNothingMore) {
    fs::create_directories(Www() + "/news");
    StringToFile(Www() + "/news/one.html", "somebody's page");
    const std::map<std::string, std::string> before = TreeAndTimes(Path("srv"));
    auto publish = [&](std::chrono::steady_clock::duration lapse) {
        TTestPrompts prompts;
        TSshConnection connection(Options(), prompts);
        const std::unique_ptr<TRemoteFiles> remote = connection.OpenFolder(Www());
        const TFolder output = TFolder::Open(a.Out);
        TPublishHooks hooks;
        hooks.Journal = Journal(a, "here");
        hooks.Confirm = [](const std::vector<std::string>&) { return true; };
        const std::atomic<bool> cancel{false};
        TFolderPublisher publisher(a.Site());
        publisher.SetLockLapse(lapse);
        return publisher.Publish(output, CollectLocalFiles(output, a.Identity, a.Out), *remote,
                                 hooks, cancel);
    };
    const std::string message = ErrorMessage([&] { publish(std::chrono::seconds(0)); });
    EXPECT_NE(message.find("Nothing more was published: this publish was held up so long that "
                           "another publish may have taken its lock on "),
              std::string::npos)
        << message;
    EXPECT_EQ(TreeAndTimes(Path("srv")), before);
    EXPECT_EQ(publish(TFolderLock::kStaleAfter * std::chrono::seconds(1)).Sent, 5u);
    EXPECT_EQ(FileToString(Www() + "/news/one.html"), FileToString(a.Out + "news/one.html"));
    EXPECT_FALSE(fs::exists(fs::symlink_status(Www() + "/.quillmark-lock")));
}

// A generation into the output folder while a publish reads it is refused,
// as is a publish while a generation writes it; the publish's own
// generation, run first, waits for nothing.
TEST_F(SharedFolder, AGenerationAndAPublishOfOneOutputFolderExcludeEachOther) {
    std::string out = a.Out;
    out.pop_back();
    std::string generation = "(not tried)";
    TPublishHooks hooks;
    hooks.Progress = [&](const TPublishProgress& progress) {
        if (progress.FilesDone == 0 || generation != "(not tried)") return;
        generation = ErrorMessage([&] { Generate(a); });
    };
    Run(a, "127.0.0.1", hooks);
    EXPECT_EQ(generation, "A publish is reading " + out + "; generate again once it has ended.");
    ExpectServerHolds({&a});

    std::string publish = "(not tried)";
    Generate(a, [&](int done, int) {
        if (done == 0 || publish != "(not tried)") return;
        publish = ErrorMessage([&] { Run(a, "127.0.0.1"); });
    });
    EXPECT_EQ(publish, "A generation is writing to " + out + "; publish again once it has ended.");
    EXPECT_FALSE(fs::exists(fs::symlink_status(Www() + "/.quillmark-lock")));

    // A generation that is the publish's own runs before it reads.
    std::string text = FileToString(a.File);
    text.replace(text.find("title='Home'"), 12, "title='Home, again'");
    StringToFile(a.File, text);
    const TPublishOutcome outcome = Run(a, "127.0.0.1", {}, [&] { Generate(a); });
    EXPECT_EQ(outcome.Counts.Sent, 1u);
    ExpectServerHolds({&a});
}

// The command line gives a site file without an id its id before anything
// else, changing only its config element's start tag, and publishes with
// it; the next publish, with nothing changed, neither loads the site nor
// changes its file, while it holds the output folder's lock for reading.
TEST_F(SharedFolder, TheCommandLineGivesASiteFileItsIdOnceAndPublishesWithIt) {
    const std::string file = Path("cli.xml");
    const std::string config = "<config webroot='yes' output='cli-out'>";
    const std::string rest = "<template>[content]</template><publish id='web' to='" +
                             Address("127.0.0.1") +
                             "'/></config><site><folder id='site' homepage='index'>"
                             "<page id='index'/><page id='about'/></folder></site></quillmark>";
    StringToFile(file, "<quillmark>" + config + rest);
    TPublishCommand command;
    command.SiteFile = file;
    command.DefaultOutputDir = Path("default-out") + "/";
    command.CacheDir = Path("cache");
    auto publish = [&] {
        std::ostringstream out, err;
        EXPECT_EQ(RunPublishCommand(command, out, err), 0) << err.str();
        return out.str();
    };
    EXPECT_EQ(publish().substr(0, 41), "Published 2 files, 0 unchanged, 0 removed");
    const std::string text = FileToString(file);
    const std::optional<TSiteHead> head = ReadSiteHead(file, "");
    ASSERT_TRUE(head);
    EXPECT_TRUE(IsSiteId(head->SiteId)) << text;
    EXPECT_EQ(text, "<quillmark><config webroot='yes' output='cli-out' siteid='" + head->SiteId +
                        "'>" + rest);
    TPublishedSite owner;
    const TManifestText list =
        ParseManifest(FileToString(Www() + "/.quillmark-published"), kPublishedListHeader);
    ASSERT_FALSE(list.entries.empty());
    ASSERT_TRUE(ParsePublishedOwner(list.entries.front().owner, owner));
    EXPECT_EQ(owner.Id, head->SiteId);
    EXPECT_EQ(owner.Name, "cli.xml");

    const auto time = TCanaries::Time(file);
    EXPECT_EQ(publish().substr(0, 41), "Published 0 files, 2 unchanged, 0 removed");
    EXPECT_EQ(FileToString(file), text);
    EXPECT_EQ(TCanaries::Time(file), time);
}

}  // namespace
