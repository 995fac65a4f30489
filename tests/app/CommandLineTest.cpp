// Runs the program as a user would, without a window, and checks its exit
// status, its output and the files it writes.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <chrono>
#include <functional>
#include <regex>
#include <thread>

#include "SshServer.h"
#include "TestCommon.h"
#include "mekStrings.h"

namespace fs = std::filesystem;

namespace {

struct Outcome {
    int status;
    std::string out;
    std::string err;
};

class CommandLine : public TTempDirTest {
protected:
    // prefix: a command that runs the program ("timeout 60 ").
    Outcome Quillmark(const std::string& arguments, const std::string& prefix = "") const {
        const std::string out = (dir / "stdout").string(), err = (dir / "stderr").string();
        const std::string command =
            prefix + program + " " + arguments + " >" + out + " 2>" + err + " </dev/null";
        const int raw = std::system(command.c_str());
        return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, FileToString(out), FileToString(err)};
    }
    std::string Site(const std::string& folderXml, const std::string& rootAttributes = "",
                     const std::string& name = "site.xml") const {
        const std::string file = (dir / name).string();
        StringToFile(file,
                     "<quillmark><config><template>[content]</template></config><site>"
                     "<folder id='site'" +
                         rootAttributes + ">" + folderXml + "</folder></site></quillmark>");
        return file;
    }
    // The program Quillmark runs: the one built, or a copy of it elsewhere.
    std::string program = QUILLMARK_EXE;
};

// Every link of every written page that leads nowhere: hrefs, the sources
// of pictures and scripts, and the targets of navigation buttons, resolved
// from the page's own folder.
std::vector<std::string> BrokenLinks(const fs::path& root) {
    static const std::regex link(R"re((?:href|src)=["']([^"']*)["']|nav\("([^"]*)"\))re");
    std::vector<std::string> broken;
    int links = 0;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        if (entry.path().extension() != ".html") continue;
        const std::string html = FileToString(entry.path().string());
        for (std::sregex_iterator it(html.begin(), html.end(), link), end; it != end; ++it) {
            const std::string target = (*it)[1].matched ? (*it)[1].str() : (*it)[2].str();
            if (target.rfind("http", 0) == 0 || target.rfind("mailto:", 0) == 0 ||
                target.rfind("#", 0) == 0 || target.rfind("data:", 0) == 0) {
                continue;
            }
            ++links;
            if (!fs::exists(entry.path().parent_path() / target)) {
                broken.push_back(entry.path().string() + " -> " + target);
            }
        }
    }
    if (links == 0) broken.push_back("no links at all");
    return broken;
}

TEST_F(CommandLine, GeneratesTheDemoSiteWithoutBrokenLinks) {
    const Outcome run =
        Quillmark("--generate " QUILLMARK_DEMO " --output " + (dir / "out").string());
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(
        run.out.rfind(
            "Wrote 23 pages, 0 unchanged, 0 removed, to " + (dir / "out").string() + "/ in ", 0),
        0u)
        << run.out;
    EXPECT_TRUE(fs::exists(dir / "out/site/index.html"));
    EXPECT_EQ(BrokenLinks(dir / "out"), std::vector<std::string>{});

    const Outcome check = Quillmark("--check " QUILLMARK_DEMO);
    EXPECT_EQ(check.status, 0);
    EXPECT_EQ(check.out + check.err, "");

    const Outcome again =
        Quillmark("--generate " QUILLMARK_DEMO " --output " + (dir / "out").string());
    EXPECT_EQ(again.out.rfind("Wrote 0 pages, 23 unchanged, 0 removed, to ", 0), 0u) << again.out;
}

TEST_F(CommandLine, TheDemoAtTheWebRootHasItsHomePageThereAndNoBrokenLinks) {
    // The demo with its files folder, the option set in its config.
    fs::copy(fs::path(QUILLMARK_DEMO).parent_path(), dir / "demo", fs::copy_options::recursive);
    const std::string file = (dir / "demo/demo.xml").string();
    StringToFile(file, ReplaceAll(FileToString(file), "<config assets='assets'",
                                  "<config assets='assets' webroot='yes'"));
    const Outcome run = Quillmark("--generate " + file + " --output " + (dir / "out").string());
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out.rfind("Wrote 23 pages, 0 unchanged, 0 removed, to ", 0), 0u) << run.out;
    EXPECT_TRUE(fs::exists(dir / "out/index.html"));
    EXPECT_TRUE(fs::exists(dir / "out/about/story.html"));
    EXPECT_TRUE(fs::exists(dir / "out/style/bakery.css"));
    EXPECT_FALSE(fs::exists(dir / "out/site"));
    EXPECT_EQ(BrokenLinks(dir / "out"), std::vector<std::string>{})
        << "pages, pictures and style sheets are found from every page";
}

TEST_F(CommandLine, RegeneratingRemovesWhatItWroteAndNoMore) {
    const std::string out = " --output " + (dir / "out").string();
    Quillmark("--generate " + Site("<page id='a'/><page id='b'/>") + out);
    StringToFile((dir / "out/site/mine.html").string(), "put here by hand");
    const Outcome run = Quillmark("--generate " + Site("<page id='a'/>") + out);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out.rfind("Wrote 0 pages, 1 unchanged, 1 removed, to ", 0), 0u) << run.out;
    EXPECT_FALSE(fs::exists(dir / "out/site/b.html"));
    EXPECT_TRUE(fs::exists(dir / "out/site/a.html"));
    EXPECT_EQ(FileToString((dir / "out/site/mine.html").string()), "put here by hand");
}

TEST_F(CommandLine, GenerateSaysHowManyFilesOfTheFilesFolderItLeftOut) {
    const std::string out = " --output " + (dir / "out").string();
    fs::create_directories(dir / "assets/.git");
    StringToFile((dir / "assets/.git/config").string(), "url = https://me:TOKEN@example.org");
    StringToFile((dir / "assets/.env").string(), "TOKEN=1");
    StringToFile((dir / "assets/draft.psd").string(), "layers");
    StringToFile((dir / "assets/.quillmarkignore").string(), "*.psd\n");
    StringToFile((dir / "assets/style.css").string(), "body{}");
    const std::string site = Site("<page id='a'/>");
    StringToFile(site, ReplaceAll(FileToString(site), "<config>", "<config assets='assets'>"));
    const Outcome run = Quillmark("--generate " + site + out);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out.rfind("Wrote 1 page, 0 unchanged, 0 removed, 3 files left out (secrets, "
                            "backups or .quillmarkignore), to ",
                            0),
              0u)
        << run.out;
    EXPECT_TRUE(fs::exists(dir / "out/style.css"));
    EXPECT_FALSE(fs::exists(dir / "out/.git"));
    EXPECT_FALSE(fs::exists(dir / "out/.env"));
    EXPECT_FALSE(fs::exists(dir / "out/draft.psd"));
    EXPECT_FALSE(fs::exists(dir / "out/.quillmarkignore"));
}

TEST_F(CommandLine, AListNotAsTheProgramWritesItIsReportedAndRemovesNothing) {
    const std::string out = " --output " + (dir / "out").string();
    Quillmark("--generate " + Site("<page id='a'/><page id='b'/>") + out);
    std::string list = FileToString((dir / "out/.quillmark-files").string());
    list += "F 00 1 0 0 0000000000000000 ../site.xml";
    list += '\0';
    StringToFile((dir / "out/.quillmark-files").string(), list);
    const Outcome run = Quillmark("--generate " + Site("<page id='a'/>") + out);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out.rfind("Wrote 0 pages, 1 unchanged, 0 removed, to ", 0), 0u) << run.out;
    EXPECT_NE(run.err.find("quillmark: warning: The list .quillmark-files in the output folder "
                           "holds entries Quillmark did not write, so this run removes nothing "
                           "and writes a fresh list.\n"),
              std::string::npos)
        << run.err;
    EXPECT_TRUE(fs::exists(dir / "out/site/b.html"));
    EXPECT_TRUE(fs::exists(dir / "site.xml"));
}

TEST_F(CommandLine, GeneratesIntoAFolderOfItsOwnInTheProgramsFolderByDefault) {
    // Named after the site file, not after its root folder, which every new
    // site calls "site": two sites never share it by chance.
    const std::string name = "quill-cli-default-" + std::to_string(::getpid());
    const std::string site = Site("<page id='p'/>", " homepage='p'", name + ".xml");
    const fs::path own = fs::path(QUILLMARK_EXE).parent_path() / "websites" / name;
    const Outcome run = Quillmark("--generate " + site);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(fs::exists(own / "site/p.html"));
    fs::remove_all(own);
}

TEST_F(CommandLine, Failures) {
    const std::string missing = (dir / "missing.xml").string();
    Outcome run = Quillmark("--generate " + missing);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "quillmark: Cannot open file " + missing + ": No such file or directory\n");

    run = Quillmark("--generate " + Site("<page id='ok'/><page id='../escape'/>") + " --output " +
                    (dir / "out").string());
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "quillmark: The page id \"../escape\" cannot be used as a file name.\n");
    EXPECT_FALSE(fs::exists(dir / "out/site"));
    EXPECT_FALSE(fs::exists(dir / "escape.html"));

    StringToFile((dir / "nofolder.xml").string(), "<quillmark><site/></quillmark>");
    run = Quillmark("--check " + (dir / "nofolder.xml").string());
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "quillmark: Missing quillmark/site/folder tag.\n");
}

TEST_F(CommandLine, HostileOrBrokenSiteFilesEndWithAMessage) {
    // Fields that fill each other: a few hundred bytes that would grow to
    // gigabytes.
    std::string values, names;
    for (int i = 1; i <= 10; ++i) {
        names += (i > 1 ? ";c" : "c") + std::to_string(i);
        values += "<c" + std::to_string(i) + ">";
        for (int copy = 0; copy < 10; ++copy) values += "[c" + std::to_string(i + 1) + "]";
        values += "</c" + std::to_string(i) + ">";
    }
    const std::string bomb = (dir / "bomb.xml").string();
    StringToFile(bomb, "<quillmark><config><template customfields='" + names +
                           "'>[c1]</template></config><site><folder id='site'><page id='p'>" +
                           values + "</page></folder></site></quillmark>");
    Outcome run = Quillmark("--generate " + bomb + " --output " + (dir / "out").string());
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err.rfind("quillmark: The page \"p\" grows past 64 MB while its fields are "
                            "filled",
                            0),
              0u)
        << run.err;

    // A FIFO would block the reading for ever.
    const std::string fifo = (dir / "fifo.xml").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    run = Quillmark("--generate " + fifo, "timeout 60 ");
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "quillmark: Cannot open file " + fifo + ": it is not a regular file\n");

    // A file cut short is not generated from the part that was read.
    const std::string demo = FileToString(QUILLMARK_DEMO);
    const std::string cut = (dir / "cut.xml").string();
    StringToFile(cut, demo.substr(0, demo.size() / 2));
    run = Quillmark("--generate " + cut + " --output " + (dir / "cutout").string());
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(
        run.err.rfind(
            "quillmark: " + cut + " could not be read to its end, so nothing was generated: ", 0),
        0u)
        << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_FALSE(fs::exists(dir / "cutout"));
}

TEST_F(CommandLine, HomePageProblemsAreWarnings) {
    const Outcome run =
        Quillmark("--generate " + Site("<page id='p'/>") + " --output " + (dir / "out").string());
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "quillmark: warning: You did not define a homepage.\n");
    EXPECT_TRUE(fs::exists(dir / "out/site/p.html"));
}

TEST_F(CommandLine, CheckReportsProblemsOneLineEach) {
    const Outcome run = Quillmark(
        "--check " + Site("<page id='a'><links><link href='gone'/></links></page><page id='a'/>",
                          " homepage='a'"));
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out,
              "The page \"a\" has a link to \"gone\", which names no page.\n"
              "The page id \"a\" is used by 2 pages.\n");
}

TEST_F(CommandLine, CheckReportsWhatKeepsTheListsOfPostsFromBeingWritten) {
    const Outcome run = Quillmark(
        "--check " + Site("<page id='p'/><folder id='news' feed='yes'/>", " homepage='p'"));
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out,
              "The folder \"news\" has a feed, whose links must be absolute: give the site its "
              "address (Edit > Page Template, \"Site address\"), or turn the folder's feed off.\n");
}

TEST_F(CommandLine, DatesThatCannotBeReadAreWarningsOfGenerateAndProblemsOfCheck) {
    const std::string site = Site(
        "<page id='p' date='2026-03-02T09:30+02:00'/><page id='q' date='2026-03-03T09:30Z'/>"
        "<page id='d' date='2026-02-30'/><page id='t' date='2026-03-02T25:00'/>",
        " homepage='p'");
    const std::string d =
        "The page \"d\" has the date \"2026-02-30\", which cannot be read: February 2026 has "
        "28 days.\n";
    const std::string t =
        "The page \"t\" has the date \"2026-03-02T25:00\", which cannot be read: there is no "
        "hour 25 (a day's are 00 to 23).\n";
    Outcome run = Quillmark("--generate " + site + " --output " + (dir / "out").string());
    EXPECT_EQ(run.status, 0) << "the pages are written all the same";
    EXPECT_EQ(run.err, "quillmark: warning: " + d + "quillmark: warning: " + t);
    EXPECT_TRUE(fs::exists(dir / "out/site/d.html"));

    run = Quillmark("--check " + site);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, d + t);
    EXPECT_EQ(run.err, "");
}

TEST_F(CommandLine, AnUnknownOptionIsAnErrorWithTheUsageAndOpensNoWindow) {
    // Without a display: a window would end in the platform's error instead.
    const std::string noDisplay = "env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=xcb ";
    const std::string site = Site("<page id='p'/>");
    for (const std::string& arguments :
         {std::string("--bogus"), "--bogus " + site, site + " --bogus",
          "--generate " + site + " --bogus"}) {
        const Outcome run = Quillmark(arguments, noDisplay);
        EXPECT_EQ(run.status, 2) << arguments << "\n" << run.err;
        EXPECT_EQ(run.err.rfind("quillmark: unknown option --bogus\nUsage: ", 0), 0u)
            << arguments << "\n" << run.err;
        EXPECT_NE(run.err.find("--generate SITE [--output DIR]"), std::string::npos) << run.err;
        EXPECT_EQ(run.out, "");
    }
    EXPECT_FALSE(fs::exists(dir / "site")) << "nothing was generated";

    // A single letter is shown as typed.
    const Outcome run = Quillmark("-x", noDisplay);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err.rfind("quillmark: unknown option -x\n", 0), 0u) << run.err;
}

// The command line does without the window's libraries: they are loaded
// with the window module only. LD_TRACE_LOADED_OBJECTS lists every library
// the program loads as it starts, as ldd does, and runs nothing.
TEST_F(CommandLine, StartsWithoutTheWindowsLibraries) {
    const Outcome run = Quillmark("--version", "env LD_TRACE_LOADED_OBJECTS=1 ");
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("libQt6Core.so"), std::string::npos) << run.out;
    for (const char* library : {"libQt6Gui", "libQt6Widgets", "libQt6WebEngine", "libQt6Svg",
                                "libqscintilla2", "libqt6keychain", "quillmark-window"}) {
        EXPECT_EQ(run.out.find(library), std::string::npos) << library << " is loaded:\n" << run.out;
    }
}

// Without a display a window ends in Qt's message that no platform could be
// started, which only the window module's libraries give: when it appears,
// the module was found and loaded. The program looks for the module beside
// itself (the build tree), then in quillmark/ in the library folder beside
// its own folder (an installed program); a module missing or broken is said
// so, naming the file and the reason, with exit status 1.
TEST_F(CommandLine, TheWindowModuleIsLoadedFromBesideTheProgramOrFromWhereItIsInstalled) {
    const fs::path module = QUILLMARK_WINDOW_MODULE_FILE;
    const std::string name = module.filename().string();
    const fs::path installed = fs::path(QUILLMARK_WINDOW_MODULE_DIR) / name;
    const std::string notLoaded = "quillmark: cannot load the window from ";
    const std::string noDisplay =
        "ulimit -c 0; env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=xcb timeout 60 ";

    const Outcome built = Quillmark("", noDisplay);
    EXPECT_EQ(built.err.find(notLoaded), std::string::npos) << built.err;
    EXPECT_NE(built.err.find("Qt platform plugin"), std::string::npos) << built.err;

    struct Case {
        const char* layout;
        fs::path moduleAt;  // relative to the program's folder; empty: none
        bool notAModule;    // a text file in the module's place
        const char* reason; // empty: the module loads
    };
    for (const Case& c : {Case{"beside", name, false, ""},
                          Case{"installed", installed, false, ""},
                          Case{"missing", "", false, "No such file or directory"},
                          Case{"not-a-module", name, true, "file too short"}}) {
        const fs::path root = dir / c.layout, bin = root / "bin";
        fs::create_directories(bin);
        program = (bin / "quillmark").string();
        fs::copy_file(QUILLMARK_EXE, program);
        const fs::path at = (bin / c.moduleAt).lexically_normal();
        if (!c.moduleAt.empty()) {
            fs::create_directories(at.parent_path());
            if (c.notAModule) StringToFile(at.string(), "not a module\n");
            else fs::copy_file(module, at);
        }
        const Outcome run = Quillmark("", noDisplay);
        if (*c.reason == '\0') {
            EXPECT_EQ(run.err.find(notLoaded), std::string::npos) << c.layout << "\n" << run.err;
            EXPECT_NE(run.err.find("Qt platform plugin"), std::string::npos)
                << c.layout << "\n" << run.err;
            continue;
        }
        const std::string file = c.moduleAt.empty() ? (bin / installed).lexically_normal().string()
                                                    : at.string();
        EXPECT_EQ(run.status, 1) << c.layout << "\n" << run.err;
        EXPECT_EQ(run.err.rfind(notLoaded + file + ": ", 0), 0u) << c.layout << "\n" << run.err;
        EXPECT_NE(run.err.find(c.reason), std::string::npos) << c.layout << "\n" << run.err;
        EXPECT_EQ(run.err.find("Qt platform plugin"), std::string::npos) << run.err;
        EXPECT_EQ(run.out, "");
    }
}

TEST_F(CommandLine, HelpAndVersion) {
    Outcome run = Quillmark("--help");
    EXPECT_EQ(run.status, 0);
    EXPECT_NE(run.out.find("--generate"), std::string::npos);
    run = Quillmark("--version");
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out.rfind("Quillmark ", 0), 0u);
}

}  // namespace

// --publish: generates, then publishes to the site's target (here a bare
// git repository on disk); the summary on stdout; the target chosen by id.
class CommandLinePublish : public CommandLine {
protected:
    void SetUp() override {
        CommandLine::SetUp();
        repository = (dir / "site.git").string();
        ASSERT_EQ(std::system(("git init -q --bare " + repository).c_str()), 0);
    }
    // The program with a home and a cache of the test's own.
    Outcome Publish(const std::string& arguments) const {
        return Quillmark("--publish " + arguments,
                         "env HOME=" + (dir / "home").string() +
                             " XDG_CACHE_HOME=" + (dir / "cache").string() + " timeout 120 ");
    }
    // The site generates into a folder of the test's own.
    std::string SiteWith(const std::string& targets) const {
        const std::string file = (dir / "site.xml").string();
        StringToFile(file,
                     "<quillmark><config webroot='yes' output='out'><template>[content]</template>" +
                         targets +
                         "</config><site><folder id='site'><page id='index'/><page id='about'/>"
                         "</folder></site></quillmark>");
        return file;
    }
    std::string Target(const std::string& id) const {
        return "<publish id='" + id + "' to='git+file://" + repository + "' branch='main'/>";
    }
    std::string repository;
};

TEST_F(CommandLinePublish, PublishesToItsTargetAndSaysWhatItDid) {
    const std::string site = SiteWith(Target("local"));
    Outcome first = Publish(site);
    EXPECT_EQ(first.status, 0) << first.err;
    EXPECT_TRUE(std::regex_match(
        first.out, std::regex("Published 2 files, 0 unchanged, 0 removed, to git\\+file://" +
                              repository + " in [0-9.]+ s\\.\n")))
        << first.out;
    const Outcome again = Publish(site + " --target local");
    EXPECT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(again.out.substr(0, 41), "Published 0 files, 2 unchanged, 0 removed");

    struct Case {
        std::string targets, arguments, message;
    } cases[] = {
        {"", "", "has no publish target: add one"},
        {Target("a") + Target("b"), "", "has several publish targets (a, b): name one with --target ID."},
        {Target("a"), " --target c", "has no publish target c; it has a."},
        {"<publish id='x' to='ftp://h/www'/>", "", "must start with sftp://"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        const Outcome refused = Publish(SiteWith(c.targets) + c.arguments);
        EXPECT_EQ(refused.status, 1);
        EXPECT_NE(refused.err.find(c.message), std::string::npos) << refused.err;
        EXPECT_EQ(refused.out, "");
    }
}

// A branch that holds files of others: those the site would replace are
// named and the publish stops unless --overwrite; their other files stay,
// and a file of ours a teammate changed is kept and named in a warning.
TEST_F(CommandLinePublish, FilesOfOthersOnTheBranchAreReplacedOnlyWithOverwrite) {
    const std::string clone = (dir / "clone").string();
    const std::string in = "git -C " + clone + " ";
    const auto commit = [&](const std::string& file, const std::string& text) {
        StringToFile(clone + "/" + file, text);
        ASSERT_EQ(std::system((in + "add -A && " + in +
                               "-c user.name=O -c user.email=o@example.org commit -q -m mine && " +
                               in + "push -q origin main").c_str()),
                  0);
    };
    ASSERT_EQ(std::system(("git clone -q " + repository + " " + clone + " 2>/dev/null && " + in +
                           "checkout -q -b main").c_str()),
              0);
    commit("index.html", "their page");
    commit("README.md", "their notes");
    const std::string site = SiteWith(Target("local"));
    const Outcome refused = Publish(site);
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.err.find("the branch main of git+file://" + repository +
                               " holds files Quillmark did not put there, which this publish "
                               "would replace (its other files stay):\n  index.html\n"),
              std::string::npos)
        << refused.err;
    EXPECT_NE(refused.err.find("Nothing was published: 1 file on the branch main"),
              std::string::npos);

    const Outcome replaced = Publish(site + " --overwrite");
    EXPECT_EQ(replaced.status, 0) << replaced.err;
    EXPECT_EQ(replaced.out.substr(0, 41), "Published 2 files, 0 unchanged, 0 removed");
    EXPECT_NE(replaced.err.find("quillmark: warning: The branch main of git+file://" + repository +
                                " holds 1 file that Quillmark did not put there; they stay: "
                                "README.md."),
              std::string::npos)
        << replaced.err;

    ASSERT_EQ(std::system((in + "pull -q origin main").c_str()), 0);
    commit("about.html", "about, by hand");
    const Outcome kept = Publish(site);
    EXPECT_EQ(kept.status, 0) << kept.err;
    EXPECT_NE(kept.err.find("quillmark: warning: 1 file that Quillmark published on the branch "
                            "main was changed there by another commit since"),
              std::string::npos)
        << kept.err;
}

TEST_F(CommandLinePublish, ASecondPublishToTheSamePlaceIsRefusedWhileOneRuns) {
    const std::string site = SiteWith(Target("local"));
    ASSERT_EQ(Publish(site).status, 0);
    // The first publish made the target's folder in the cache; a publish
    // under way holds its lock.
    const fs::path publish = dir / "cache/Quillmark/publish";
    std::vector<fs::path> folders;
    for (const auto& entry : fs::directory_iterator(publish)) folders.push_back(entry.path());
    ASSERT_EQ(folders.size(), 1u);
    const std::string hold = "flock -n " + folders[0].string() + " ";
    const Outcome refused = Quillmark("--publish " + site,
                                      hold + "env HOME=" + (dir / "home").string() +
                                          " XDG_CACHE_HOME=" + (dir / "cache").string() + " ");
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.err.find("Another publish to git+file://" + repository + " is under way"),
              std::string::npos)
        << refused.err;
}

// A publish with nothing changed skips generating (the output folder's
// record says it holds what the site generates); whatever changed in
// between, in the site file or in the output folder, is generated and
// published all the same.
TEST_F(CommandLinePublish, WhatIsPublishedIsWhatTheSiteGeneratesNowWhateverChangedBetween) {
    const std::string site = SiteWith(Target("local"));
    const fs::path out = dir / "out";
    auto published = [&](const std::string& file) {
        std::string text;
        const std::string command = "git --git-dir=" + repository + " show main:" + file +
                                    " > " + (dir / "shown").string() + " 2>/dev/null";
        if (std::system(command.c_str()) == 0) text = FileToString((dir / "shown").string());
        return text;
    };
    auto settle = [] { std::this_thread::sleep_for(std::chrono::milliseconds(30)); };
    const std::string about = "<page id='about'/>";
    ASSERT_EQ(Publish(site).status, 0);
    ASSERT_TRUE(fs::is_regular_file(out / ".quillmark-generated"));
    const std::string generated = FileToString((out / "about.html").string());
    settle();

    struct Case {
        const char* what;
        std::function<void()> change;
        std::string published;  // what the summary begins with
        std::string aboutText;  // about.html in the output and on the branch after
    } cases[] = {
        {"nothing", [] {}, "Published 0 files, 2 unchanged", generated},
        {"the site file, its size and time kept",
         [&] {
             const auto time = fs::last_write_time(site);
             std::string text = FileToString(site);
             text.replace(text.find(about), about.size(), "<page id='abuot'/>");
             StringToFile(site, text);
             fs::last_write_time(site, time);
         },
         "Published 1 file, 1 unchanged, 1 removed", ""},
        {"back again",
         [&] {
             std::string text = FileToString(site);
             text.replace(text.find("<page id='abuot'/>"), about.size(), about);
             StringToFile(site, text);
         },
         "Published 1 file, 1 unchanged, 1 removed", generated},
        {"a page of the output, by hand",
         [&] { StringToFile((out / "about.html").string(), "changed by hand"); },
         "Published 0 files, 2 unchanged", generated},
        {"a page of the output removed", [&] { fs::remove(out / "about.html"); },
         "Published 0 files, 2 unchanged", generated},
        {"the record", [&] { StringToFile((out / ".quillmark-generated").string(), "x"); },
         "Published 0 files, 2 unchanged", generated},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.change();
        settle();
        const Outcome run = Publish(site);
        EXPECT_EQ(run.status, 0) << run.err << FileToString(site);
        EXPECT_EQ(run.out.substr(0, c.published.size()), c.published) << run.out;
        EXPECT_EQ(published("about.html"), c.aboutText);
        if (!c.aboutText.empty()) {
            EXPECT_EQ(FileToString((out / "about.html").string()), c.aboutText);
        }
        EXPECT_TRUE(fs::is_regular_file(out / ".quillmark-generated"));
        settle();
    }
}

// The program's own folders for a target, planted as links to elsewhere
// (canaries there): the publish is refused, and nothing is written through
// the link; put back, the next publish goes as before.
TEST_F(CommandLinePublish, NothingIsWrittenThroughALinkPlantedInThePublishCache) {
    const std::string site = SiteWith(Target("local"));
    ASSERT_EQ(Publish(site).status, 0);
    const fs::path publish = dir / "cache/Quillmark/publish";
    std::vector<fs::path> folders;
    for (const auto& entry : fs::directory_iterator(publish)) folders.push_back(entry.path());
    ASSERT_EQ(folders.size(), 1u);
    const fs::path target = folders[0];
    const fs::path canary = dir / "canary";
    fs::create_directories(canary);
    StringToFile((canary / "keep.txt").string(), "canary");
    auto canaryIntact = [&] {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(canary)) {
            names.push_back(entry.path().filename().string());
        }
        EXPECT_EQ(names, std::vector<std::string>{"keep.txt"});
        EXPECT_EQ(FileToString((canary / "keep.txt").string()), "canary");
    };

    struct Case {
        const char* name;
        fs::path planted;  // made a link to the canary folder
    } cases[] = {
        {"the target's folder", target},
        {"its cache repository", target / "repository.git"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path aside = c.planted.string() + ".aside";
        fs::rename(c.planted, aside);
        fs::create_directory_symlink(canary, c.planted);
        const Outcome refused = Publish(site);
        EXPECT_EQ(refused.status, 1);
        EXPECT_NE(refused.err.find("is a symbolic link; nothing is written into it"),
                  std::string::npos)
            << refused.err;
        canaryIntact();
        fs::remove(c.planted);
        fs::rename(aside, c.planted);
        const Outcome again = Publish(site);
        EXPECT_EQ(again.status, 0) << again.err;
    }
}

// The same with a real sshd of the test's own: the site's target "web" a
// folder on it, and the program run with the server's client home.
class CommandLinePublishSsh : public CommandLinePublish {
protected:
    void SetUp() override {
        CommandLinePublish::SetUp();
        server = std::make_unique<TSshServer>(dir.string());
        www = (dir / "www").string();
        site = SiteWith("<publish id='web' to='sftp://127.0.0.1:" +
                        std::to_string(server->Port()) + www + "'/>");
    }
    void TearDown() override {
        server.reset();
        CommandLinePublish::TearDown();
    }
    Outcome PublishOver(const std::string& arguments) const {
        return Quillmark("--publish " + site + arguments,
                         "env HOME=" + server->Home() + " XDG_CACHE_HOME=" +
                             (dir / "cache").string() + " SSH_AUTH_SOCK= timeout 120 ");
    }

    std::unique_ptr<TSshServer> server;
    std::string www;  // the folder published to
    std::string site;
};

// --publish by SFTP to a real sshd: a server not known yet is refused with
// its fingerprint and what to do; --accept-host-key takes exactly that key
// (and keeps it); a changed key is refused with the warning.
TEST_F(CommandLinePublishSsh, AServerIsTrustedOnlyByTheFingerprintGivenAndNeverWhenItsKeyChanged) {
    auto publish = [&](const std::string& arguments) { return PublishOver(arguments); };
    const std::string fingerprint = server->Fingerprint();
    const std::string knownHosts = server->Home() + "/.ssh/known_hosts";

    Outcome refused = publish("");
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.err.find("is not known"), std::string::npos) << refused.err;
    EXPECT_NE(refused.err.find(fingerprint), std::string::npos) << refused.err;
    EXPECT_NE(refused.err.find("--accept-host-key"), std::string::npos) << refused.err;
    EXPECT_FALSE(fs::exists(knownHosts));
    EXPECT_FALSE(fs::exists(www));

    refused = publish(" --accept-host-key SHA256:AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA");
    EXPECT_EQ(refused.status, 1);
    EXPECT_FALSE(fs::exists(knownHosts));

    const Outcome accepted = publish(" --accept-host-key " + fingerprint);
    EXPECT_EQ(accepted.status, 0) << accepted.err;
    EXPECT_EQ(accepted.out.substr(0, 42), "Published 2 files, 0 unchanged, 0 removed,");
    EXPECT_TRUE(fs::is_regular_file(www + "/index.html"));
    EXPECT_TRUE(fs::is_regular_file(www + "/about.html"));
    const Outcome known = publish("");
    EXPECT_EQ(known.status, 0) << "the key was kept: " << known.err;

    server->NewHostKey();
    refused = publish(" --accept-host-key " + server->Fingerprint());
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.err.find("has changed"), std::string::npos) << refused.err;
}

// The connection starts from the target named at the site file's head while
// the whole file loads; a file whose head does not tell it (here its config
// comes last, after a page whose text quotes another target) is published
// to the target the whole file names.
TEST_F(CommandLinePublishSsh, TheTargetIsTheOneTheWholeFileNames) {
    StringToFile(server->Home() + "/.ssh/known_hosts", server->KnownHostsLine() + "\n");
    const std::string real = "<publish id='web' to='sftp://127.0.0.1:" +
                             std::to_string(server->Port()) + www + "'/>";
    StringToFile(site,
                 "<quillmark><site><folder id='site'><page id='index'><description><![CDATA["
                 "<config><publish id='web' to='sftp://127.0.0.1:1/nowhere'/></config>"
                 "]]></description></page></folder></site><config webroot='yes' output='out'>"
                 "<template>[content]</template>" + real + "</config></quillmark>");
    const Outcome published = PublishOver("");
    EXPECT_EQ(published.status, 0) << published.err;
    EXPECT_EQ(published.out.substr(0, 41), "Published 1 file, 0 unchanged, 0 removed,") << published.out;
    EXPECT_TRUE(fs::is_regular_file(www + "/index.html"));
}

// A first publish over files somebody put on the server stops and names
// them; --overwrite replaces them.
TEST_F(CommandLinePublishSsh, FilesSomebodyPutThereAreReplacedOnlyWithOverwrite) {
    StringToFile(server->Home() + "/.ssh/known_hosts", server->KnownHostsLine() + "\n");
    fs::create_directories(www);
    StringToFile(www + "/index.html", "their home page");
    auto publish = [&](const std::string& arguments) { return PublishOver(arguments); };
    const Outcome refused = publish("");
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.err.find("  index.html\n"), std::string::npos) << refused.err;
    EXPECT_NE(refused.err.find("give --overwrite to replace them"), std::string::npos);
    EXPECT_NE(refused.err.find("Nothing was published: 1 file on the server"), std::string::npos);
    EXPECT_EQ(FileToString(www + "/index.html"), "their home page");
    EXPECT_FALSE(fs::exists(www + "/about.html"));

    const Outcome replaced = publish(" --overwrite");
    EXPECT_EQ(replaced.status, 0) << replaced.err;
    EXPECT_EQ(FileToString(www + "/index.html"), FileToString((dir / "out/index.html").string()));
    EXPECT_TRUE(fs::is_regular_file(www + "/about.html"));
}
