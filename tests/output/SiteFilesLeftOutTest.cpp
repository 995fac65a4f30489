// What generation leaves out of the site's files folder: the kinds that
// hold secrets or litter, and what a .quillmarkignore names, are never read,
// copied or listed, and counted in the summary; a copy an older generation
// made of one goes as any file the site no longer has; and the names the
// program keeps for itself are refused before anything is written.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <set>

#include "Folder.h"
#include "IgnoreRules.h"
#include "OutputManifest.h"
#include "SiteFileNames.h"
#include "SiteGenerator.h"
#include "TestCommon.h"
#include "TestSite.h"
#include "mekStrings.h"

namespace fs = std::filesystem;

namespace {

// Put into files that must stay out of the output, so that a search through everything written
// shows whether one got in.
constexpr char kToken[] = "ghp_TOKENTOKENTOKEN";

// A site whose files folder is files/ in the test's folder; the output goes
// to out/.
class SiteFilesLeftOut : public TTempDirTest {
protected:
    // Can be called again in the same test: the site stays and the output folder is kept, so the
    // second run meets what the first one wrote, which the tests of removal rely on. The identity
    // is stored for the test that writes list entries in this site's name.
    TGenerationReport Generate() {
        s.site.Doc().FindChild("config")->SetAttribute("assets", Path("files"));
        TPageRenderer renderer(s.site, s.tree);
        TSiteGenerator generator(s.site, s.tree, renderer);
        identity = generator.Identity();
        return generator.Generate(Out());
    }
    std::string Out() const { return Path("out") + "/"; }
    // Creates the folders on the way, so tests can name a file at any depth, in the files folder
    // or straight in the output.
    void File(const std::string& relative, const std::string& text) {
        fs::create_directories((dir / relative).parent_path());
        StringToFile(Path(relative), text);
    }
    // Every file below out/ (not the lists), folders ending with "/".
    std::map<std::string, std::string> Output() const {
        std::map<std::string, std::string> found;
        for (const auto& entry : fs::recursive_directory_iterator(dir / "out")) {
            const std::string path = fs::relative(entry.path(), dir / "out").string();
            // Looks at the start of the path below out/, so it skips only names at the top;
            // "img/.quillmark-notes" would still be given.
            if (path.rfind(".quillmark-", 0) == 0) continue;
            // Folders are entered with an empty text, so that one left behind without files shows
            // up in a comparison too.
            found[entry.is_directory() ? path + "/" : path] =
                entry.is_directory() ? "" : FileToString(entry.path().string());
        }
        return found;
    }
    std::string List() const { return FileToString(Path("out/.quillmark-files")); }
    // The paths the output folder's list names.
    std::set<std::string> Listed() const {
        std::set<std::string> paths;
        for (const TManifestEntry& entry : ParseManifest(List(), kListHeader).entries) {
            paths.insert(entry.path);
        }
        return paths;
    }
    // The heading by which a list is recognised: ParseManifest is given it for reading, and the
    // writer below for a list that the next run has to accept.
    static constexpr char kListHeader[] = "quillmark output files 4";

    TTestSite s{"<page id='p'/>"};
    TSiteIdentity identity;
};

TEST_F(SiteFilesLeftOut, SecretsAndLitterAreNeverReadCopiedOrListed) {
    File("files/style.css", "body{}");
    File("files/img/logo.png", "png");
    // A checkout of the files folder: its history and a remote holding a
    // token; a FIFO inside, which the walk would refuse had it gone in.
    File("files/.git/config", std::string("[remote \"origin\"]\nurl = https://me:") + kToken +
                                  "@example.org/site.git\n");
    ASSERT_EQ(::mkfifo(Path("files/.git/pipe").c_str(), 0600), 0);
    File("files/.env", std::string("TOKEN=") + kToken);
    File("files/.env.production", kToken);
    File("files/img/.env", kToken);
    File("files/img/.hg/store", kToken);
    File("files/.svn/entries", kToken);
    File("files/.DS_Store", "desktop");
    File("files/img/Thumbs.db", "desktop");
    File("files/style.css~", kToken);
    File("files/img/.logo.png.swp", kToken);
    // Not of those kinds: kept.
    File("files/env.txt", "kept");
    File("files/.envelope", "kept");
    File("files/swp", "kept");
    // A link out of the files folder among what is left out is not
    // followed, and so not refused.
    fs::create_directories(dir / "elsewhere");
    fs::create_directory_symlink(dir / "elsewhere", dir / "files/img/.svn");

    const TGenerationReport report = Generate();
    // A folder left out counts once, whatever it holds. At the top these are .git, .env,
    // .env.production, .svn, .DS_Store and style.css~, which makes 6; in img/ they are .env, .hg,
    // Thumbs.db, .logo.png.swp and the link .svn, which makes 11.
    EXPECT_EQ(report.FilesLeftOut, 11);
    // Compared whole, so that a file or folder too many fails as well as one missing.
    EXPECT_EQ(Output(), (std::map<std::string, std::string>{{".envelope", "kept"},
                                                            {"env.txt", "kept"},
                                                            {"img/", ""},
                                                            {"img/logo.png", "png"},
                                                            {"site/", ""},
                                                            {"site/p.html", ""},
                                                            {"style.css", "body{}"},
                                                            {"swp", "kept"}}));
    // The list names what was copied and nothing else, and nothing
    // written holds the token.
    EXPECT_EQ(Listed(), (std::set<std::string>{".envelope", "env.txt", "img/", "img/logo.png",
                                               "site/", "site/p.html", "style.css", "swp"}));
    // Walks the folder itself instead of using Output(), which skips the program's own lists:
    // those must not hold the token either.
    for (const auto& entry : fs::recursive_directory_iterator(dir / "out")) {
        if (entry.is_regular_file()) {
            EXPECT_EQ(FileToString(entry.path().string()).find(kToken), std::string::npos)
                << entry.path();
        }
    }
    EXPECT_EQ(GenerationSummary(report, Out(), 0.5),
              "Wrote 1 page, 0 unchanged, 0 removed, 11 files left out (secrets, backups or "
              ".quillmarkignore), to " +
                  Out() + " in 0.50 s.");
}

TEST_F(SiteFilesLeftOut, ASummaryWithNothingLeftOutIsAsItWas) {
    // Filled in by hand, as only the wording is tested. The part about files left out appears only
    // when there are some, and "file" is singular for one.
    TGenerationReport report;
    report.Written = 3;
    report.Unchanged = 9;
    report.Removed = 1;
    EXPECT_EQ(GenerationSummary(report, "/o/", 0.02),
              "Wrote 3 pages, 9 unchanged, 1 removed, to /o/ in 0.02 s.");
    report.FilesLeftOut = 1;
    EXPECT_EQ(GenerationSummary(report, "/o/", 0.02),
              "Wrote 3 pages, 9 unchanged, 1 removed, 1 file left out (secrets, backups or "
              ".quillmarkignore), to /o/ in 0.02 s.");
}

TEST_F(SiteFilesLeftOut, WhatAnIgnoreFileNamesIsLeftOutAndGoesFromAnEarlierOutput) {
    File("files/style.css", "body{}");
    File("files/art/cover.psd", "layers");
    File("files/art/cover.png", "png");
    File("files/art/keep.psd", "wanted");
    File("files/private/plan.txt", "plans");
    File("files/drafts/a.md", "draft");
    File("files/drafts/b.md", "draft");
    // The first run has no ignore file and copies everything, so that the second has copies to
    // take away.
    ASSERT_EQ(Generate().FilesLeftOut, 0);
    EXPECT_TRUE(fs::exists(dir / "out/art/cover.psd"));
    EXPECT_TRUE(fs::exists(dir / "out/private/plan.txt"));
    // Canaries: beside the output's files, inside a folder that loses its
    // copies, and above the output folder.
    File("out/mine.txt", "by hand");
    File("out/drafts/by-hand.md", "by hand");
    File("above.txt", "above");
    // Times are compared besides the texts, since a file written again with the same content would
    // otherwise go unnoticed.
    const auto stamps = [&] {
        return std::vector<fs::file_time_type>{fs::last_write_time(dir / "out/mine.txt"),
                                               fs::last_write_time(dir / "out/drafts/by-hand.md"),
                                               fs::last_write_time(dir / "above.txt")};
    };
    const auto before = stamps();

    // The root's ignore file, and one of a folder of its own, which speaks
    // for that folder over the root's.
    File("files/.quillmarkignore",
         "# the layered originals\n*.psd\n!keep.psd\n/private/\ndrafts/*\n");
    File("files/drafts/.quillmarkignore", "!b.md\n");
    const TGenerationReport report = Generate();
    // private/ counts as one, and the two ignore files are not counted although they are not
    // copied either.
    EXPECT_EQ(report.FilesLeftOut, 3);  // cover.psd, private/, drafts/a.md
    // Here files are counted and not folders: art/cover.psd, private/plan.txt and drafts/a.md.
    EXPECT_EQ(report.Removed, 3);       // the copies of those three files
    // private/ is gone with its only file, while drafts/ still holds b.md and the file made by
    // hand. The two files put there by hand are in the folder but not in the list checked next.
    EXPECT_EQ(Output(), (std::map<std::string, std::string>{{"art/", ""},
                                                            {"art/cover.png", "png"},
                                                            {"art/keep.psd", "wanted"},
                                                            {"drafts/", ""},
                                                            {"drafts/b.md", "draft"},
                                                            {"drafts/by-hand.md", "by hand"},
                                                            {"mine.txt", "by hand"},
                                                            {"site/", ""},
                                                            {"site/p.html", ""},
                                                            {"style.css", "body{}"}}));
    EXPECT_EQ(Listed(), (std::set<std::string>{"art/", "art/cover.png", "art/keep.psd", "drafts/",
                                               "drafts/b.md", "site/", "site/p.html", "style.css"}))
        << "the ignore files are never copied";
    EXPECT_EQ(FileToString(Path("above.txt")), "above");
    EXPECT_EQ(stamps(), before);
}

TEST_F(SiteFilesLeftOut, ACopyOfASecretAnOlderGenerationListedIsRemoved) {
    File("files/style.css", "body{}");
    // Writes an ordinary output with its list, to which the entries for the older copy are added
    // below.
    Generate();
    // What a version that copied everything left: out/.git/config, listed
    // as this site's with its stamp, and a file of somebody's beside it.
    const std::string config = std::string("url = https://me:") + kToken + "@example.org\n";
    File("out/.git/config", config);
    File("out/.git/by-hand", "not listed");
    // The size and time are read from the file just written, so the stamp in the list describes it
    // exactly as it lies there.
    struct stat info;
    ASSERT_EQ(::stat(Path("out/.git/config").c_str(), &info), 0);
    TManifestText listed = ParseManifest(List(), kListHeader);
    // Entries are copied from this list into the new one, so it has to be read completely before
    // the test goes on.
    ASSERT_TRUE(listed.known && !listed.malformed);
    TManifestWriter writer(kListHeader);
    // The run's own entries are carried over, so the new list still names style.css and the page.
    for (const TManifestEntry& entry : listed.entries) writer.Add(entry);
    TManifestEntry folder{TManifestEntry::Kind::Folder, identity.Owner(), ".git/", {}};
    // The entry carries this site's owner and the file's size, time and content hash, just as if a
    // run of this site had written the copy.
    TManifestEntry file{TManifestEntry::Kind::File,
                        identity.Owner(),
                        ".git/config",
                        {static_cast<std::uint64_t>(info.st_size), info.st_mtim.tv_sec,
                         info.st_mtim.tv_nsec, ContentHash(config)}};
    writer.Add(folder);
    writer.Add(file);
    StringToFile(Path("out/.quillmark-files"), writer.Text());
    const auto handTime = fs::last_write_time(dir / "out/.git/by-hand");

    // The files folder has its checkout now; the copy goes, the file put
    // there by hand stays, and with it the folder.
    File("files/.git/config", config);
    const TGenerationReport report = Generate();
    // Only config is removed: by-hand was never listed, and the folder that holds it stays.
    EXPECT_EQ(report.Removed, 1);
    // The .git folder among the site's files, counted once.
    EXPECT_EQ(report.FilesLeftOut, 1);
    EXPECT_FALSE(fs::exists(dir / "out/.git/config"));
    EXPECT_EQ(FileToString(Path("out/.git/by-hand")), "not listed");
    EXPECT_EQ(fs::last_write_time(dir / "out/.git/by-hand"), handTime);
    // The entry goes from the list together with the copy, so no later run finds it there.
    EXPECT_EQ(Listed().count(".git/config"), 0u);
}

// Each message names the path below the files folder and says which use the name is kept for. Two
// of the forms are refused inside img/ as well, which shows that temporary names are looked for at
// every depth.
TEST_F(SiteFilesLeftOut, NamesTheProgramKeepsForItselfAreRefusedBeforeAnythingIsWritten) {
    const struct {
        const char* path;
        const char* message;
    } cases[] = {
        {".index.html.quillmark-tmp",
         "The site's files folder holds \".index.html.quillmark-tmp\", which is the form of the "
         "temporary names Quillmark gives files while it publishes them: rename it."},
        {"img/.logo.png.quillmark-tmp",
         "The site's files folder holds \"img/.logo.png.quillmark-tmp\", which is the form of the "
         "temporary names Quillmark gives files while it publishes them: rename it."},
        {"img/.quillmark-123-4.tmp",
         "The site's files folder holds \"img/.quillmark-123-4.tmp\", which is the form of the "
         "temporary names Quillmark gives files while it writes them: rename it."},
        {".quillmark-published",
         "The site's files folder holds \".quillmark-published\", which is the name of the list "
         "Quillmark keeps in the server's folder: rename it."},
        {".quillmark-lock",
         "The site's files folder holds \".quillmark-lock\", which is a name Quillmark keeps for "
         "itself at the top of the output folder and of the server's folder: rename it."},
        {".quillmark-files",
         "The site's files folder holds \".quillmark-files\", which is the name of the list "
         "Quillmark keeps in the output folder."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        // Both folders are cleared for every case: a name left from the one before could be
        // refused first, and an old output would spoil the checks that nothing was written.
        fs::remove_all(dir / "files");
        fs::remove_all(dir / "out");
        File("files/style.css", "body{}");
        File(std::string("files/") + c.path, "x");
        EXPECT_EQ(ErrorMessage([&] { Generate(); }), c.message);
        // style.css is an ordinary file that would have been copied, so its absence, with that of
        // the site folder, shows that the refusal came first.
        EXPECT_FALSE(fs::exists(dir / "out/style.css"));
        EXPECT_FALSE(fs::exists(dir / "out/site"));
    }
    // Below the top, a name starting ".quillmark-" is the site's to use, and
    // one left out by the ignore file is not refused.
    fs::remove_all(dir / "files");
    File("files/img/.quillmark-notes", "fine");
    File("files/.quillmarkignore", "*.quillmark-tmp\n");
    File("files/.x.quillmark-tmp", "left out");
    // Only .x.quillmark-tmp counts as left out. The same form of name is refused in the table
    // above, so the ignore rules must be applied before names are refused.
    const TGenerationReport report = Generate();
    EXPECT_EQ(report.FilesLeftOut, 1);
    EXPECT_EQ(FileToString(Path("out/img/.quillmark-notes")), "fine");
}

TEST_F(SiteFilesLeftOut, AnIgnoreFileThatCannotBeReadStopsTheRunWithItsLine) {
    File("files/style.css", "body{}");
    // Each case makes its ignore file only when its turn comes, because the loop clears the folder
    // first. They cover a bad pattern on the second line, one in a folder below, a folder in place
    // of the file, a link to a file outside, and a file one byte over the limit. That last one is
    // a single comment line, so nothing but its size can be the reason.
    const struct {
        std::function<void()> make;
        std::string message;
    } cases[] = {
        {[&] { File("files/.quillmarkignore", "*.psd\n[abc\n"); },
         "Cannot read line 2 of " + Path("files/.quillmarkignore") +
             ": a \"[\" is never closed by \"]\"."},
        {[&] { File("files/sub/.quillmarkignore", "\\"); },
         "Cannot read line 1 of " + Path("files/sub/.quillmarkignore") +
             ": the \"\\\" at its end escapes nothing."},
        {[&] { fs::create_directories(dir / "files/.quillmarkignore"); },
         "Cannot open file " + Path("files/.quillmarkignore") + ": Is a directory"},
        {[&] {
             File("elsewhere/rules", "*.css");
             fs::create_symlink(dir / "elsewhere/rules", dir / "files/.quillmarkignore");
         },
         "The link \".quillmarkignore\" in the site's files folder leads outside it."},
        {[&] { File("files/.quillmarkignore", std::string(TIgnoreRules::kMaxFileSize + 1, '#')); },
         "\".quillmarkignore\" in the site's files folder is larger than 1 MiB, which no list of "
         "files to leave out needs."},
    };
    for (const auto& c : cases) {
        // The output goes too, so that style.css is missing afterwards only if this run wrote
        // nothing.
        fs::remove_all(dir / "out");
        fs::remove_all(dir / "files/sub");
        fs::remove_all(dir / "files/.quillmarkignore");
        fs::remove(dir / "files/.quillmarkignore");
        c.make();
        // The whole run must stop, not just the one rule: going on without it could copy files
        // that it was meant to keep out.
        EXPECT_EQ(ErrorMessage([&] { Generate(); }), c.message);
        EXPECT_FALSE(fs::exists(dir / "out/style.css"));
    }
}

// The second guard, at publishing: here a path comes from a list and not from a walk of the files
// folder. Any step of the path can be the reason, as ".git" is for ".git/config", and the message
// names that step.
TEST(SiteFileNames, APublishRefusesAListedPathOfAKindNeverPublished) {
    // The last four rows look similar but pass: ".quillmark-notes" lies below the top, "env" has
    // no dot in front, and the "~" in "a~b" is not at the end of the name.
    const struct {
        const char* path;
        const char* message;  // empty: published
    } cases[] = {
        {".git/config",
         "/out/.git/config is listed to be published, but \".git\" is a version-control folder, "
         "which is never published; generate the site again, which leaves it out."},
        {"img/.env.local",
         "/out/img/.env.local is listed to be published, but \".env.local\" is an environment "
         "file (secrets), which is never published; generate the site again, which leaves it out."},
        {".svn/",
         "/out/.svn is listed to be published, but \".svn\" is a version-control folder, which "
         "is never published; generate the site again, which leaves it out."},
        {"a/.p.html.swp",
         "/out/a/.p.html.swp is listed to be published, but \".p.html.swp\" is an editor's "
         "backup, which is never published; generate the site again, which leaves it out."},
        {"a/.index.html.quillmark-tmp",
         "/out/a/.index.html.quillmark-tmp is listed to be published, but its name is the form "
         "of the temporary names Quillmark gives files while it publishes them; rename it in the "
         "site's files folder and generate the site again."},
        {".quillmark-published",
         "/out/.quillmark-published is listed to be published, but its name is the name of the "
         "list Quillmark keeps in the server's folder; rename it in the site's files folder and "
         "generate the site again."},
        {"news/.quillmark-notes", ""},
        {"env/index.html", ""},
        {"a~b/c.html", ""},
        {"site/index.html", ""},
    };
    for (const auto& c : cases) {
        // ErrorMessage gives an empty text when nothing is thrown, so one comparison serves
        // refused and accepted paths alike.
        EXPECT_EQ(ErrorMessage([&] { RefuseUnpublishable(c.path, "/out/"); }), c.message) << c.path;
    }
}

}  // namespace
