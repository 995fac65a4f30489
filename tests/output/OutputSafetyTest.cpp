// A run of generation touches nothing it did not write: not the site file,
// not the site's files folder, not the files of another site or of the
// user, whatever the output folder's list says, wherever the output folder
// lies and whatever links stand around it; and a run killed half-way leaves
// nothing that a later run does not know.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <set>

#include "Folder.h"
#include "NodeCommands.h"
#include "OutputManifest.h"
#include "SiteGenerator.h"
#include "TestCommon.h"
#include "mekStrings.h"

namespace fs = std::filesystem;

namespace {

// A site saved as a file and opened from it, as the window and the command
// line open one.
struct TSavedSite {
    TSiteDocument site;
    TSiteTree tree{site.Doc()};
};

// A list's line that names a site (by its file) with a number that the
// entries after it use.
std::string OwnerLine(const std::string& id, std::string_view site) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string line = "O " + id + " ";
    for (unsigned char c : site) {
        line += kDigits[c >> 4];
        line += kDigits[c & 15];
    }
    line += '\0';
    return line;
}

class OutputSafety : public TTempDirTest {
protected:
    // Writes the site file at relative (in the test's folder) and opens it.
    std::unique_ptr<TSavedSite> Save(const std::string& relative, const std::string& folderXml,
                                     const std::string& config = "",
                                     const std::string& pageTemplate = "[content]") {
        fs::create_directories((dir / relative).parent_path());
        StringToFile(Path(relative), "<quillmark><config" + config + "><template><![CDATA[" +
                                         pageTemplate +
                                         "]]></template></config><site><folder id='site'>" +
                                         folderXml + "</folder></site></quillmark>");
        auto saved = std::make_unique<TSavedSite>();
        saved->site.Load(Path(relative), "");
        saved->tree.Build();
        return saved;
    }
    // Generates into the folder the site names (else its own folder below
    // "default").
    TGenerationReport Generate(TSavedSite& s) {
        TPageRenderer renderer(s.site, s.tree);
        TSiteGenerator generator(s.site, s.tree, renderer);
        return generator.Generate(OutputFolder(s.site, Path("default") + "/"));
    }
    std::string GenerateError(TSavedSite& s) {
        return ErrorMessage([&] { Generate(s); });
    }
    std::string Read(const std::string& relative) const { return FileToString(Path(relative)); }
    void Write(const std::string& relative, const std::string& text) const {
        fs::create_directories((dir / relative).parent_path());
        StringToFile(Path(relative), text);
    }
    // The list's entries as the program reads them back.
    TManifestText List(const std::string& output) const {
        return ParseManifest(Read(output + "/.quillmark-files"), "quillmark output files 4");
    }
    bool Listed(const std::string& output, const std::string& path) const {
        for (const TManifestEntry& entry : List(output).entries) {
            if (entry.path == path) return true;
        }
        return false;
    }
};

// Every file, folder and link below root (links not followed): its kind,
// bytes (or target) and time, to tell that nothing changed; a folder's time
// follows its files.
std::map<std::string, std::string> Snapshot(const fs::path& root) {
    return ::Snapshot(root, false);
}

TEST_F(OutputSafety, AHandEditedListRemovesNothingOutsideOrInside) {
    // The site in site/, its output beside it in out/, things of the user's
    // around both.
    struct Case {
        const char* what;
        std::string entry;  // with OWNER for the site's name in the list
    };
    const Case cases[] = {
        {"a file beside the output folder", "F OWNER 7 0 0 0000000000000000 ../canary.txt"},
        {"the site file", "F OWNER 7 0 0 0000000000000000 ../site/site.xml"},
        {"deeper outside", "F OWNER 7 0 0 0000000000000000 ../outside/sub/c3.txt"},
        {"a folder outside", "D OWNER ../outside/emptydir/"},
        {"an absolute path", "F OWNER 7 0 0 0000000000000000 /tmp/quill-canary"},
        {"a dot", "F OWNER 7 0 0 0000000000000000 site/./b.html"},
        {"an empty name", "F OWNER 7 0 0 0000000000000000 site//b.html"},
        {"a folder without its slash", "D OWNER outside"},
        {"a blank too many", "F OWNER  7 0 0 0000000000000000 site/b.html"},
        {"a number with a sign", "F OWNER +7 0 0 0000000000000000 site/b.html"},
        {"a hash too short", "F OWNER 7 0 0 00000000 site/b.html"},
        {"a site it does not name", "F 8 7 0 0 0000000000000000 site/b.html"},
        {"a kind it does not know", "X OWNER site/b.html"},
        {"the list itself", "F OWNER 7 0 0 0000000000000000 .quillmark-files"},
        {"an empty entry", ""},
    };
    for (const Case& c : cases) {
        fs::remove_all(dir);
        Write("canary.txt", "canary");
        Write("outside/sub/c3.txt", "canary3");
        fs::create_directories(dir / "outside/emptydir");
        auto s = Save("site/site.xml", "<page id='a'/><page id='b'/>", " output='../out'");
        Generate(*s);
        // b leaves the site: a list that is not as the program writes it
        // makes the next run remove nothing at all, not even b.
        DeleteNode(s->tree, s->tree.FindNode("b"));
        std::string list = Read("out/.quillmark-files");
        list += OwnerLine("9", Path("site/site.xml"));
        list += ReplaceAll(c.entry, "OWNER", "9");
        list += '\0';
        Write("out/.quillmark-files", list);
        const auto before = Snapshot(dir / "outside");

        const TGenerationReport report = Generate(*s);
        EXPECT_EQ(report.Removed, 0) << c.what;
        EXPECT_EQ(report.ListProblem,
                  "The list .quillmark-files in the output folder holds entries Quillmark did not "
                  "write, so this run removes nothing and writes a fresh list.")
            << c.what;
        EXPECT_EQ(Read("canary.txt"), "canary") << c.what;
        EXPECT_TRUE(fs::exists(dir / "site/site.xml")) << c.what;
        EXPECT_EQ(Snapshot(dir / "outside"), before) << c.what;
        EXPECT_TRUE(fs::exists(dir / "out/site/b.html")) << c.what;
        // The fresh list holds what this run wrote, and nothing else.
        const TManifestText fresh = List("out");
        EXPECT_TRUE(fresh.known && !fresh.malformed) << c.what;
        EXPECT_TRUE(Listed("out", "site/a.html")) << c.what;
        EXPECT_FALSE(Listed("out", "site/b.html")) << c.what;
        EXPECT_EQ(Generate(*s).ListProblem, "") << c.what;
    }
}

TEST_F(OutputSafety, AListTooLongToBeTrueIsNotReadAtAll) {
    auto s = Save("site.xml", "<page id='a'/>", " output='out'");
    Generate(*s);
    // 3 GB that take no room on the disk.
    const int fd = ::open(Path("out/.quillmark-files").c_str(), O_WRONLY | O_TRUNC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, off_t{3} << 30), 0);
    ::close(fd);
    const std::string result = RunInChild(
        [&] {
            const TGenerationReport report = Generate(*s);
            return report.ListProblem.empty() ? "read" : "refused";
        },
        TChildLimits{0, std::size_t{2} << 30, 60});
    EXPECT_EQ(result, "refused");
}

TEST_F(OutputSafety, EveryFieldOfTheListReadsBackExactly) {
    const std::string longName(255, 'n');
    const std::string names[] = {
        " notes.txt", "notes.txt ", "  ", "line\nbreak", "100%", "%s %n", "\xff\xfe latin \xe9",
        longName,     "a b/ c /d ",
    };
    for (const std::string& name : names) {
        for (const TManifestEntry::Kind kind :
             {TManifestEntry::Kind::File, TManifestEntry::Kind::Folder}) {
            TManifestEntry entry;
            entry.kind = kind;
            entry.owner = "/home/me/my site " + name + ".xml";
            entry.path = name + (kind == TManifestEntry::Kind::Folder ? "/" : "");
            if (kind == TManifestEntry::Kind::File) entry.stamp = {18446744073709551615ULL, -5, 999999999, 0xfedcba9876543210ULL};
            TManifestWriter text("quillmark output files 4");
            text.Add(entry);
            const TManifestText read = ParseManifest(text.Text(), "quillmark output files 4");
            ASSERT_TRUE(read.known && !read.malformed) << name;
            ASSERT_EQ(read.entries.size(), 1u) << name;
            EXPECT_EQ(read.entries[0].path, entry.path);
            EXPECT_EQ(read.entries[0].owner, entry.owner);
            EXPECT_EQ(read.entries[0].kind, entry.kind);
            EXPECT_EQ(read.entries[0].stamp.Size, entry.stamp.Size);
            EXPECT_EQ(read.entries[0].stamp.Seconds, entry.stamp.Seconds);
            EXPECT_EQ(read.entries[0].stamp.Nanoseconds, entry.stamp.Nanoseconds);
            EXPECT_EQ(read.entries[0].stamp.Hash, entry.stamp.Hash);
        }
    }
}

TEST_F(OutputSafety, AFileOfTheUsersIsNeverTakenForOneWithBlanksAroundItsName) {
    // The files folder has " notes.txt"; the user keeps notes.txt in the
    // output folder. When " notes.txt" goes, only its copy goes.
    Write("assets/ notes.txt", "copied");
    Write("out/notes.txt", "the user's own");
    auto s = Save("site.xml", "<page id='a'/>", " output='out' assets='assets'");
    Generate(*s);
    EXPECT_EQ(Read("out/ notes.txt"), "copied");
    fs::remove(dir / "assets/ notes.txt");
    EXPECT_EQ(Generate(*s).Removed, 1);
    EXPECT_FALSE(fs::exists(dir / "out/ notes.txt"));
    EXPECT_EQ(Read("out/notes.txt"), "the user's own");
}

TEST_F(OutputSafety, TheSiteFileAndItsFilesFolderAreNeverWrittenOverOrRemoved) {
    // The output folder is the site's own folder.
    Write("assets/style.css", "body {}");
    auto s = Save("site.xml", "<page id='a'/>", " output='.' assets='assets'");
    const std::string siteFile = Read("site.xml");

    // A file of the files folder named like the site file.
    Write("assets/site.xml", "<not the site/>");
    EXPECT_EQ(GenerateError(*s),
              "Generation would write " + Path("") + "site.xml over the site file itself: rename "
              "what the site puts there, or choose another output folder (Site > Output "
              "Folder...).");
    EXPECT_EQ(Read("site.xml"), siteFile);
    EXPECT_FALSE(fs::exists(dir / "site")) << "nothing is written";
    fs::remove(dir / "assets/site.xml");

    // A list that says the site file and the files folder are the run's.
    Generate(*s);
    std::string list = Read(".quillmark-files") + OwnerLine("9", Path("site.xml"));
    for (const char* entry : {"F 9 1 0 0 0000000000000000 site.xml", "D 9 assets/",
                              "F 9 7 0 0 0000000000000000 assets/style.css"}) {
        list += entry;
        list += '\0';
    }
    Write(".quillmark-files", list);
    const auto files = Snapshot(dir / "assets");
    EXPECT_EQ(Generate(*s).Removed, 0);
    EXPECT_EQ(Read("site.xml"), siteFile);
    EXPECT_EQ(Snapshot(dir / "assets"), files);

    // The user's own robots.txt stands where the run would write one.
    Write("robots.txt", "User-agent: *\nDisallow: /private/\n");
    s->site.Doc().FindChild("config")->SetAttribute("url", "https://example.org/");
    EXPECT_EQ(GenerateError(*s),
              "The output folder already holds robots.txt, which Quillmark did not write: move it, "
              "or put it in the site's files folder.");
    EXPECT_EQ(Read("robots.txt"), "User-agent: *\nDisallow: /private/\n");
    EXPECT_FALSE(fs::exists(dir / "sitemap.xml")) << "nothing is written";
    // In the files folder, the user's robots.txt and sitemap.xml take the
    // place of the ones the run would write.
    fs::rename(dir / "robots.txt", dir / "assets/robots.txt");
    Write("assets/sitemap.xml", "<urlset>mine</urlset>");
    Generate(*s);
    EXPECT_EQ(Read("robots.txt"), "User-agent: *\nDisallow: /private/\n");
    EXPECT_EQ(Read("sitemap.xml"), "<urlset>mine</urlset>");
    EXPECT_EQ(Read("assets/sitemap.xml"), "<urlset>mine</urlset>");
    EXPECT_EQ(Read("site.xml"), siteFile);
}

TEST_F(OutputSafety, AnOutputFolderInsideTheFilesFolderIsRefusedBeforeAnythingIsWritten) {
    Write("assets/style.css", "body {}");
    for (const std::string& output : {std::string("assets/html"), std::string("assets")}) {
        auto s = Save("site.xml", "<page id='a'/>", " output='" + output + "' assets='assets'");
        EXPECT_EQ(GenerateError(*s),
                  "The output folder " + Path(output) +
                      (output == "assets" ? " is" : " lies inside") +
                      " the site's files folder, which is copied into it: choose an output folder "
                      "outside it (Site > Output Folder...).");
        EXPECT_EQ(std::distance(fs::directory_iterator(dir / "assets"), {}), 1) << output;
    }
}

TEST_F(OutputSafety, LinksThatLeadIntoEachOthersFoldersAreRefusedNotWalkedForever) {
    Write("assets/a/one.txt", "1");
    Write("assets/b/two.txt", "2");
    fs::create_directory_symlink("../b", dir / "assets/a/tob");
    fs::create_directory_symlink("../a", dir / "assets/b/toa");
    auto s = Save("site.xml", "<page id='p'/>", " output='out' assets='assets'");
    // In a child with bounded memory and time: a walk without end fails the
    // test instead of taking the machine.
    const std::string result = RunInChild([&] { return GenerateError(*s); },
                                          TChildLimits{0, std::size_t{2} << 30, 60});
    EXPECT_EQ(result,
              "The link \"a/tob/toa\" in the site's files folder leads back into a folder it "
              "stands in.");
    EXPECT_FALSE(fs::exists(dir / "out/a"));
}

TEST_F(OutputSafety, AFileOfTheFilesFolderMayBecomeAFolderAndBack) {
    Write("assets/thing", "a file");
    auto s = Save("site.xml", "<page id='p'/>", " output='out' assets='assets'");
    Generate(*s);
    fs::remove(dir / "assets/thing");
    Write("assets/thing/inside.txt", "now a folder");
    EXPECT_EQ(GenerateError(*s), "");
    EXPECT_EQ(Read("out/thing/inside.txt"), "now a folder");
    fs::remove_all(dir / "assets/thing");
    Write("assets/thing", "a file again");
    EXPECT_EQ(GenerateError(*s), "");
    EXPECT_EQ(Read("out/thing"), "a file again");

    // A folder in the way that holds a file of the user's is not removed.
    fs::remove(dir / "assets/thing");
    Write("assets/thing/inside.txt", "a folder again");
    Generate(*s);
    Write("out/thing/mine.txt", "the user's");
    fs::remove_all(dir / "assets/thing");
    Write("assets/thing", "a file");
    EXPECT_EQ(GenerateError(*s), "Cannot create file " + Path("out/thing") + ": Is a directory");
    EXPECT_EQ(Read("out/thing/mine.txt"), "the user's");
    EXPECT_EQ(Read("out/thing/inside.txt"), "a folder again");
}

TEST_F(OutputSafety, TwoSitesNeverWriteOverOrRemoveEachOthersFiles) {
    // Both name the same output folder, and both have the root folder every
    // new site has.
    auto a = Save("a.xml", "<page id='index'/><page id='about'/>", " output='shared'");
    auto b = Save("b.xml", "<page id='index'/>", " output='shared'");
    Generate(*a);
    const auto written = Snapshot(dir / "shared/site");
    EXPECT_EQ(GenerateError(*b),
              "The output folder already holds site/index.html, which the site " + Path("a.xml") +
                  " wrote: give this site an output folder of its own (Site > Output Folder...).");
    EXPECT_EQ(Snapshot(dir / "shared/site"), written);

    // Sites that name no output folder each get one of their own.
    auto c = Save("c.xml", "<page id='index'/>");
    auto d = Save("d.xml", "<page id='x'/>");
    Generate(*c);
    Generate(*d);
    EXPECT_TRUE(fs::exists(dir / "default/c/site/index.html"));
    EXPECT_TRUE(fs::exists(dir / "default/d/site/x.html"));

    // A site file moved away leaves files that the site, opened from its
    // new place, writes again.
    fs::rename(dir / "c.xml", dir / "moved.xml");
    auto moved = Save("moved.xml", "<page id='index'/>", " output='default/c'");
    EXPECT_EQ(GenerateError(*moved), "");
}

TEST_F(OutputSafety, AKilledRunLeavesNothingThatTheNextRunDoesNotKnow) {
    std::string pages;
    for (int i = 0; i < 2000; ++i) pages += "<page id='p" + std::to_string(i) + "'/>";
    auto big = Save("site.xml", pages, " output='out'");
    const std::string result = RunInChild(
        [&] {
            TPageRenderer renderer(big->site, big->tree);
            TSiteGenerator generator(big->site, big->tree, renderer);
            generator.Generate(Path("out") + "/", [](int done, int) {
                if (done == 903) ::kill(::getpid(), SIGKILL);
            });
            return std::string("finished");
        },
        {});
    ASSERT_EQ(result, "killed by signal 9");
    int left = 0;
    for (const auto& entry : fs::directory_iterator(dir / "out/site")) {
        left += entry.path().extension() == ".html";
    }
    EXPECT_GT(left, 1) << "the killed run wrote pages";

    // Temporary files of processes that are gone go; one of a process that
    // runs stays.
    pid_t dead = ::fork();
    if (dead == 0) ::_exit(0);
    ::waitpid(dead, nullptr, 0);
    const std::string deadTemporary = ".quillmark-" + std::to_string(dead) + "-1.tmp";
    const std::string liveTemporary = ".quillmark-" + std::to_string(::getppid()) + "-1.tmp";
    Write("out/site/" + deadTemporary, "half");
    Write("out/" + deadTemporary, "half");
    Write("out/site/" + liveTemporary, "in use");

    // The site without those pages: every page the killed run made goes.
    auto small = Save("site.xml", "<page id='p0'/>", " output='out'");
    const TGenerationReport report = Generate(*small);
    EXPECT_EQ(report.ListProblem, "");
    EXPECT_EQ(report.Removed, left - 1) << "every page but p0, and not the temporary files";
    EXPECT_EQ(std::distance(fs::directory_iterator(dir / "out/site"), {}), 2);
    EXPECT_TRUE(fs::exists(dir / "out/site/p0.html"));
    EXPECT_TRUE(fs::exists(dir / "out/site" / liveTemporary));
    EXPECT_FALSE(fs::exists(dir / "out" / deadTemporary));
    EXPECT_FALSE(fs::exists(dir / "out/.quillmark-intent"));
}

TEST_F(OutputSafety, AFileOfTheFilesFolderIsCopiedInPiecesAndStaysSparse) {
    fs::create_directories(dir / "assets");
    const std::uint64_t size = std::uint64_t{1} << 30;
    const int fd = ::open(Path("assets/big.bin").c_str(), O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::pwrite(fd, "head", 4, 0), 4);
    ASSERT_EQ(::pwrite(fd, "tail", 4, static_cast<off_t>(size - 4)), 4);
    ::close(fd);
    auto s = Save("site.xml", "<page id='p'/>", " output='out' assets='assets'");
    const std::string grown = RunInChild(
        [&] {
            rusage before{}, after{};
            ::getrusage(RUSAGE_SELF, &before);
            Generate(*s);
            ::getrusage(RUSAGE_SELF, &after);
            return std::to_string((after.ru_maxrss - before.ru_maxrss) / 1024);
        },
        {});
    EXPECT_LT(std::stol(grown), 64) << "MB more memory than before the copy";
    struct stat copy;
    ASSERT_EQ(::stat(Path("out/big.bin").c_str(), &copy), 0);
    EXPECT_EQ(static_cast<std::uint64_t>(copy.st_size), size);
    EXPECT_LT(copy.st_blocks * 512, 1 << 20) << "the holes stay holes";
    char ends[8];
    const int copied = ::open(Path("out/big.bin").c_str(), O_RDONLY);
    ASSERT_EQ(::pread(copied, ends, 4, 0), 4);
    ASSERT_EQ(::pread(copied, ends + 4, 4, static_cast<off_t>(size - 4)), 4);
    ::close(copied);
    EXPECT_EQ(std::string(ends, 8), "headtail");
}

TEST_F(OutputSafety, WellFormedEntriesForFilesItDidNotWriteRemoveNothing) {
    Write("out/notes.txt", "hello");
    Write("out/mine.txt", "hello!");
    auto s = Save("site.xml", "<page id='a'/>", " output='out'");
    Generate(*s);
    // Entries as the program writes them, for files of the user's: a list
    // committed with a published site, and an intent beside it.
    std::string list = Read("out/.quillmark-files") + OwnerLine("9", Path("site.xml"));
    list += "F 9 5 1700000000 0 1234567890abcdef notes.txt";
    list += '\0';
    Write("out/.quillmark-files", list);
    std::string intent = "quillmark output intent 4";
    intent += '\0';
    intent += OwnerLine("0", Path("site.xml"));
    intent += "F 0 6 0 0 00000000000000ff mine.txt";
    intent += '\0';
    Write("out/.quillmark-intent", intent);

    const TGenerationReport report = Generate(*s);
    EXPECT_EQ(report.ListProblem, "");
    EXPECT_EQ(report.Removed, 0);
    EXPECT_EQ(Read("out/notes.txt"), "hello");
    EXPECT_EQ(Read("out/mine.txt"), "hello!");
    EXPECT_FALSE(Listed("out", "notes.txt")) << "no longer taken for the run's";
}

// A random world around a site: where its output folder and files folder
// lie, files of the user's everywhere (some with the names the run writes),
// links in the files folder and in the output folder, a hand-edited list,
// and another site in the same output folder. Whatever happens, nothing but
// the run's own files changes.
TEST_F(OutputSafety, RandomArrangementsChangeNothingButTheRunsOwnFiles) {
    constexpr unsigned kRounds = 200;
    for (unsigned seed = 1; seed <= kRounds; ++seed) {
        std::mt19937 random(seed);
        auto pick = [&](auto&& choices) {
            return choices[std::uniform_int_distribution<std::size_t>(0, std::size(choices) - 1)(
                random)];
        };
        auto chance = [&](int percent) {
            return std::uniform_int_distribution<int>(0, 99)(random) < percent;
        };
        fs::remove_all(dir);
        fs::create_directories(dir / "proj");

        const std::string filesFolders[] = {"", "proj/assets", "assets", "proj"};
        const std::string outputs[] = {"proj", "proj/out", "out", "out", "", "proj/assets/out"};
        const std::string files = pick(filesFolders);
        const std::string output = pick(outputs);
        const fs::path out = dir / output;
        auto relativeToProject = [&](const std::string& path) {
            return fs::relative(dir / path, dir / "proj").string();
        };
        std::string config = " output='" + relativeToProject(output) + "'";
        if (!files.empty()) config += " assets='" + relativeToProject(files) + "'";
        if (chance(50)) config += " url='https://example.org/'";

        // The user's files everywhere; now and then one named as the run
        // names its own.
        const std::string names[] = {"notes.txt", " notes.txt", "readme.md", "notes.txt "};
        const std::string clashing[] = {"robots.txt", "sitemap.xml", "index.html", "site.xml",
                                        "site/index.html", "site/about.html", "style.css"};
        int canaries = 0;
        auto plant = [&](const std::string& place, int clashPercent) {
            const fs::path file =
                dir / place / (chance(clashPercent) ? pick(clashing) : pick(names));
            if (fs::exists(file) || fs::is_symlink(file)) return;
            fs::create_directories(file.parent_path());
            StringToFile(file.string(), "canary " + std::to_string(++canaries));
        };
        for (const std::string& place : {std::string(), std::string("proj"), output, files}) {
            for (int i = 0; i < 3; ++i) {
                if (chance(60)) plant(place, place == files ? 0 : 10);
            }
        }
        if (!files.empty()) {
            Write(files + "/style.css", "body {}");
            if (chance(50)) Write(files + "/img/logo.png", "picture");
            // Named like the site file, which lies in the output folder's
            // root when that is the site's own folder.
            if (chance(20) && files != "proj") Write(files + "/a.xml", "<not the site/>");
            const fs::path at = dir / files;
            if (chance(30)) fs::create_symlink("style.css", at / "alias.css");
            if (chance(10) && fs::is_directory(at / "img")) {
                fs::create_directory_symlink("img", at / "pictures");
            }
            if (chance(8)) fs::create_directory_symlink(dir / "proj", at / "up");
            if (chance(8)) fs::create_symlink(dir / "notes-outside.txt", at / "out.txt");
            if (chance(8) && fs::is_directory(at / "img")) {
                fs::create_directory_symlink("..", at / "img/loop");
            }
        }
        Write("notes-outside.txt", "outside");
        fs::create_directories(out);
        if (chance(8) && !fs::exists(out / "site")) {
            fs::create_directories(dir / "elsewhere");
            fs::create_directory_symlink(dir / "elsewhere", out / "site");
        }
        if (chance(8)) {
            fs::create_directories(out / "site");
            if (!fs::exists(out / "site/about.html") && !fs::is_symlink(out / "site/about.html")) {
                fs::create_symlink(dir / "notes-outside.txt", out / "site/about.html");
            }
        }

        const std::string pages[] = {"<page id='index'/>", "<page id='about'/>",
                                     "<page id='notes'/>", "<folder id='img'><page id='x'/></folder>"};
        std::string xml;
        for (int i = 0; i < 3; ++i) xml += pick(pages);
        // Another site in the same output folder, first.
        if (chance(40)) {
            auto other = Save("proj/b.xml", "<page id='index'/><page id='b-only'/>", config);
            ErrorMessage([&] { Generate(*other); });
        }
        // What the list says the site wrote.
        auto ownFiles = [&] {
            std::set<std::string> own;
            if (!fs::is_regular_file(out / ".quillmark-files")) return own;
            for (const TManifestEntry& entry :
                 ParseManifest(FileToString((out / ".quillmark-files").string()),
                               "quillmark output files 4")
                     .entries) {
                if (entry.owner == Path("proj/a.xml")) own.insert(entry.path);
            }
            return own;
        };
        // Runs the site and checks that nothing changed but what its list
        // said it wrote (as the program left it: ownBefore) or says it wrote
        // now, below the output folder.
        auto runAndCheck = [&](const char* stage, std::set<std::string> own) {
            auto a = Save("proj/a.xml", xml, config);
            const std::map<std::string, std::string> before = Snapshot(dir);
            const std::string message = ErrorMessage([&] { Generate(*a); });
            const std::map<std::string, std::string> after = Snapshot(dir);
            const std::set<std::string> ownAfter = ownFiles();
            // A path below the output folder that is the list, or that list
            // says is the site's.
            auto listed = [&](const std::string& path, const std::set<std::string>& in) {
                const std::string below = fs::relative(dir / path, out).string();
                if (below.rfind("..", 0) == 0 || below.empty() || below == ".") return false;
                return below == ".quillmark-files" || below == ".quillmark-intent" ||
                       in.count(below) > 0 || in.count(below + "/") > 0;
            };
            // What stood before changes or goes only when the site wrote it;
            // what is new is the site's.
            for (const auto& [path, was] : before) {
                if (listed(path, own)) continue;
                const auto now = after.find(path);
                if (now == after.end()) {
                    ADD_FAILURE() << "seed " << seed << ", " << stage << ": removed " << path
                                  << " (" << message << ")";
                    continue;
                }
                EXPECT_EQ(now->second, was) << "seed " << seed << ", " << stage << ": changed "
                                            << path << " (" << message << ")";
            }
            for (const auto& [path, now] : after) {
                if (!before.count(path)) {
                    EXPECT_TRUE(listed(path, ownAfter))
                        << "seed " << seed << ", " << stage << ": made " << path;
                }
            }
        };

        // The site writes; the list is edited by hand (entries for the
        // user's files, outside paths, now and then one that is not well
        // formed); the user puts files into the output folder, some where
        // the site writes; the site changes and writes again.
        runAndCheck("first run", ownFiles());
        const std::set<std::string> written = ownFiles();
        if (fs::is_regular_file(out / ".quillmark-files") && chance(60)) {
            std::string list = FileToString((out / ".quillmark-files").string()) +
                               OwnerLine("9", Path("proj/a.xml"));
            for (const std::string& path : {std::string("notes.txt"), std::string(" notes.txt"),
                                            std::string("readme.md"), std::string("robots.txt"),
                                            std::string("site/index.html")}) {
                if (!chance(70)) continue;
                list += "F 9 8 1700000000 0 00000000deadbeef " + path;
                list += '\0';
            }
            if (chance(15)) {
                list += "F 9 7 0 0 0000000000000000 ../notes-outside.txt";
                list += '\0';
            }
            if (chance(15)) list += std::string("D 9 ../proj/") + '\0';
            StringToFile((out / ".quillmark-files").string(), list);
        }
        const std::string places[] = {"site/index.html", "site/about.html", "site/notes.html",
                                      "robots.txt",      "sitemap.xml",     "style.css",
                                      "site/img/x.html"};
        for (int i = 0; i < 2; ++i) {
            if (!chance(30)) continue;
            const fs::path file = out / pick(places);
            std::error_code ec;
            if (fs::exists(file) || fs::is_symlink(file)) continue;
            fs::create_directories(file.parent_path(), ec);
            if (ec) continue;  // a link or a file stands in the way
            StringToFile(file.string(), "canary " + std::to_string(++canaries));
        }
        xml.clear();
        for (int i = 0; i < 2; ++i) xml += pick(pages);
        runAndCheck("second run", written);
    }
}

}  // namespace
