// The record a finished generation keeps of its inputs, and the check that
// lets a later command skip generating: it must hold only while the output
// is exactly what that run left, and the key must change with every input.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>

#include "Folder.h"
#include "GenerationStamp.h"
#include "SiteGenerator.h"
#include "TestCommon.h"
#include "TestSite.h"

namespace fs = std::filesystem;

namespace {

// Waits past the clock tick in which the files were last changed, so that
// their status is trusted.
void Settle() { std::this_thread::sleep_for(std::chrono::milliseconds(30)); }

// Sets access and modification time to the same whole second. A link's own times are changed, not
// those of what it points to. A failed ASSERT leaves just this helper, so the calling test would
// go on.
void SetTime(const std::string& path, std::int64_t seconds) {
    const struct timespec times[2] = {{seconds, 0}, {seconds, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

// The label is the same in each call, so two keys differ through the path's state alone. An empty
// result means that no key could be made.
std::string KeyOf(const std::string& path) {
    TInputsKey key;
    key.AddPath("input", path);
    return key.Key();
}

class InputsKeyTest : public TTempDirTest {};

TEST_F(InputsKeyTest, ChangesWithEveryChangeToWhatItNames) {
    fs::create_directories(dir / "files/images");
    StringToFile(Path("site.xml"), "<quillmark/>");
    StringToFile(Path("files/style.css"), "body {}");
    StringToFile(Path("files/images/logo.png"), "png");
    Settle();

    // The cases run in order on the same files and each leaves its change behind. The first four
    // use site.xml and end with it gone; the link case needs the style2.css that the rename before
    // it made.
    struct Case {
        const char* what;
        const char* path;
        std::function<void()> change;
    } cases[] = {
        {"the same size, the time put back", "site.xml",
         [&] {
             // One letter differs and the length is the same, and the modification time is put
             // back. Size and that time therefore show nothing, and the key has to rest on more,
             // such as the status change time, which cannot be set back this way.
             const auto time = fs::last_write_time(dir / "site.xml");
             StringToFile(Path("site.xml"), "<quillmurk/>");
             fs::last_write_time(dir / "site.xml", time);
         }},
        {"replaced by a copy of itself", "site.xml",
         [&] {
             // The bytes are equal, but another file now has the name. The key stands for the file
             // as the file system knows it, not for its content alone.
             StringToFile(Path("copy"), FileToString(Path("site.xml")));
             fs::rename(dir / "copy", dir / "site.xml");
         }},
        {"its permissions", "site.xml",
         [&] { fs::permissions(dir / "site.xml", fs::perms::owner_read); }},
        {"gone", "site.xml", [&] { fs::remove(dir / "site.xml"); }},
        {"a file deep in a folder", "files",
         [&] { StringToFile(Path("files/images/logo.png"), "PNG"); }},
        {"a file added to a folder", "files",
         [&] { StringToFile(Path("files/images/new.png"), ""); }},
        {"a file renamed in a folder", "files",
         [&] { fs::rename(dir / "files/style.css", dir / "files/style2.css"); }},
        {"a link in a folder pointed elsewhere", "files",
         [&] {
             // The loop's own comparison would see just an added entry here, so the case makes its
             // own: the link exists first, then the same name points elsewhere. Settling before
             // each key matters, because an empty key would differ from a real one and prove
             // nothing.
             fs::create_symlink("style2.css", dir / "files/alias.css");
             Settle();
             const std::string before = KeyOf(Path("files"));
             fs::remove(dir / "files/alias.css");
             fs::create_symlink("images", dir / "files/alias.css");
             Settle();
             EXPECT_NE(KeyOf(Path("files")), before);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string before = KeyOf(Path(c.path));
        // Two empty keys are equal, so without this the next check could pass with no key made.
        ASSERT_FALSE(before.empty());
        EXPECT_EQ(KeyOf(Path(c.path)), before) << "nothing changed, the same key";
        c.change();
        // The change has just been made, and a key asked for at once could come out empty.
        Settle();
        const std::string after = KeyOf(Path(c.path));
        // Holds for the removed file as well: a missing path still gives a key, and a different
        // one.
        EXPECT_FALSE(after.empty());
        EXPECT_NE(after, before);
    }

    // Same label, different text: the value itself must enter the key. No path is named, so
    // nothing has to settle.
    TInputsKey a, b;
    a.AddText("output", "/srv/a/");
    b.AddText("output", "/srv/b/");
    EXPECT_NE(a.Key(), b.Key());
}

// A change in the clock tick the status is taken in may leave the status as
// it was: no key is made while anything named is that recent.
TEST_F(InputsKeyTest, IsNotMadeWhileAFileIsTooRecentToBeTrusted) {
    // The file lies two levels down, so the check for recent changes has to walk the whole tree
    // and not just look at the named folder.
    fs::create_directories(dir / "files/deep");
    StringToFile(Path("files/deep/a.css"), "a");
    StringToFile(Path("site.xml"), "<quillmark/>");
    Settle();
    ASSERT_FALSE(KeyOf(Path("files")).empty());
    // A time one hour (3600 seconds) ahead counts as recent however slowly the test runs, which a
    // freshly written file would not.
    const auto future = std::chrono::duration_cast<std::chrono::seconds>(
                            std::chrono::system_clock::now().time_since_epoch())
                            .count() +
                        3600;
    SetTime(Path("files/deep/a.css"), future);
    EXPECT_EQ(KeyOf(Path("files")), "") << "a file below the folder";
    SetTime(Path("site.xml"), future);
    // One path that is too recent leaves the whole key empty, even when text is added after it.
    TInputsKey key;
    key.AddPath("site", Path("site.xml"));
    key.AddText("output", "/srv/www/");
    EXPECT_EQ(key.Key(), "");

    TInputsKey missing;
    missing.AddPath("files", Path("none"));
    EXPECT_FALSE(missing.Key().empty()) << "a path that does not exist counts as such";
}

// Runs real generations into "out" below the temporary folder and asks whether the result still
// counts as current. Generate must come before Current, because it stores the site identity that
// Current passes on.
class GenerationRecordTest : public TTempDirTest {
protected:
    // The key has to be set before the run, which writes it into the record. Each call overwrites
    // identity, so a test with two sites must keep the first one's itself.
    void Generate(TTestSite& s, const std::string& key) {
        TPageRenderer renderer(s.site, s.tree);
        TSiteGenerator generator(s.site, s.tree, renderer);
        generator.SetInputsKey(key);
        generator.Generate(OutDir());
        identity = generator.Identity();
    }
    // The folder is opened anew for each question, so the answer comes from what is on disk now.
    // The root's name is handed out when the caller asks for it.
    bool Current(const std::string& key, std::string* rootFound = nullptr) {
        const TFolder output = TFolder::Open(OutDir());
        std::string root;
        const bool current = OutputIsCurrent(output, identity, key, root);
        if (rootFound) *rootFound = root;
        return current;
    }
    std::string OutDir() const { return (dir / "out").string() + "/"; }
    std::string Out(const std::string& relative) const { return (dir / "out" / relative).string(); }
    TSiteIdentity identity;
};

TEST_F(GenerationRecordTest, HoldsOnlyWhileTheOutputIsWhatTheRunLeft) {
    struct Case {
        const char* what;
        std::function<void()> disturb;
    } cases[] = {
        {"a page's time changed", [&] { SetTime(Out("site/b/c.html"), 1000000000); }},
        {"a page rewritten with the same size",
         [&] {
             // The first byte is changed to one that surely differs: "x" becomes "y", anything
             // else becomes "x". Size and modification time stay as they were, and this is the one
             // case after which the output still counts as current.
             const auto time = fs::last_write_time(Out("site/a.html"));
             std::string text = FileToString(Out("site/a.html"));
             text[0] = text[0] == 'x' ? 'y' : 'x';
             StringToFile(Out("site/a.html"), text);
             fs::last_write_time(Out("site/a.html"), time);
         }},
        {"a page gone", [&] { fs::remove(Out("site/b/c.html")); }},
        {"a page replaced by a link to itself",
         [&] {
             // Through the link the same bytes, size and time are found, so the check must look at
             // the name itself and not follow it.
             fs::rename(Out("site/a.html"), Out("elsewhere.html"));
             fs::create_symlink(Out("elsewhere.html"), Out("site/a.html"));
         }},
        {"a folder replaced by a link",
         [&] {
             // The page below is still reached under its old path, so the folders on the way have
             // to be checked too, not just the files.
             fs::rename(Out("site/b"), Out("b-aside"));
             fs::create_directory_symlink(Out("b-aside"), Out("site/b"));
         }},
        {"an empty folder it made gone", [&] { fs::remove(Out("site/d")); }},
        {"a run that did not finish", [&] { StringToFile(Out(".quillmark-intent"), ""); }},
        {"the list written again", [&] {
             // The record keeps the list's status, not its text, so the same bytes in a newly
             // written file no longer match.
             const std::string list = FileToString(Out(".quillmark-files"));
             fs::remove(Out(".quillmark-files"));
             StringToFile(Out(".quillmark-files"), list);
         }},
        {"the record cut short", [&] {
             const std::string record = FileToString(Out(".quillmark-generated"));
             StringToFile(Out(".quillmark-generated"), record.substr(0, record.size() / 2));
         }},
        {"the record a link to a good copy", [&] {
             // The link leads to a complete and valid record; being a link is all that is wrong
             // with it.
             fs::rename(Out(".quillmark-generated"), Out("record"));
             fs::create_symlink(Out("record"), Out(".quillmark-generated"));
         }},
        {"the record gone", [&] { fs::remove(Out(".quillmark-generated")); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts with no output, so nothing moved aside or damaged by the one before can
        // decide its result.
        fs::remove_all(dir / "out");
        // The site has what the cases disturb: a page at the root, a page in a folder, and the
        // folder "d" without pages, which is made on disk all the same.
        TTestSite s("<page id='a'/><folder id='b'><page id='c'/></folder><folder id='d'/>",
                    "[content]");
        Generate(s, "key one");
        std::string root;
        ASSERT_TRUE(Current("key one", &root));
        EXPECT_EQ(root, "site");
        EXPECT_FALSE(Current("key two")) << "other inputs";
        EXPECT_FALSE(Current("")) << "no key";

        c.disturb();
        const bool stillCurrent = Current("key one");
        // The label picks out the exception, so renaming that case means changing the text here
        // too.
        if (std::string_view(c.what) == "a page rewritten with the same size") {
            // Size and time kept to the nanosecond: what a status cannot show
            // and the record cannot either, as with every tool that goes by
            // the status (make, rsync, git).
            EXPECT_TRUE(stillCurrent);
            // The output still counts as current, so there is nothing to put right.
            continue;
        }
        EXPECT_FALSE(stillCurrent);
        // A full run puts it right and is recorded again.
        if (fs::is_symlink(Out("site/a.html"))) fs::remove(Out("site/a.html"));
        // Removing a link takes away the link itself; the folder it points to stays.
        if (fs::is_symlink(Out("site/b"))) fs::remove(Out("site/b"));
        if (fs::is_symlink(Out(".quillmark-generated"))) fs::remove(Out(".quillmark-generated"));
        // Runs for each case, since removing a file that is not there is no error.
        fs::remove(Out(".quillmark-intent"));
        Generate(s, "key one");
        EXPECT_TRUE(Current("key one"));
    }
}

// A large output is looked at in two halves at once: a change in either
// is seen.
TEST_F(GenerationRecordTest, AChangeAnywhereInALargeOutputIsSeen) {
    std::string pages;
    for (int i = 0; i < 3000; ++i) pages += "<page id='p" + std::to_string(i) + "'/>";
    TTestSite s(pages, "[content]");
    // The first page, one past the middle (1600 of 3000) and the last, so that both halves are
    // touched.
    for (const char* page : {"site/p0.html", "site/p1600.html", "site/p2999.html"}) {
        SCOPED_TRACE(page);
        // A new run makes the output current again after the last page's time was changed, so each
        // failure comes from one page alone.
        Generate(s, "key");
        ASSERT_TRUE(Current("key"));
        SetTime(Out(page), 1000000000);
        EXPECT_FALSE(Current("key"));
    }
}

TEST_F(GenerationRecordTest, ARunWithoutAKeyLeavesNoRecordAndAnotherSitesRunEndsIt) {
    TTestSite s("<page id='a'/>", "[content]");
    Generate(s, "");
    EXPECT_FALSE(fs::exists(Out(".quillmark-generated")));
    Generate(s, "key");
    ASSERT_TRUE(Current("key"));
    // The next Generate overwrites identity, so the first site's is kept for the question below.
    const TSiteIdentity first = identity;

    // Another site (another root folder) into the same folder.
    TTestSite other("<page id='z'/>", "[content]");
    // The root folder's id is what makes this another site; the pages go below "other" instead of
    // "site".
    other.site.RootFolder()->SetAttribute("id", "other");
    Generate(other, "");
    // With the first site's identity back, the answer shows that the other run ended the record,
    // and not merely that the identities differ.
    identity = first;
    EXPECT_FALSE(Current("key"));

    // A record the program did not write.
    Generate(s, "key");
    ASSERT_TRUE(Current("key"));
    // In turn: nothing at all, the first line alone, a 2 in place of the 1 in that line, and the
    // key and list lines swapped.
    for (const char* text : {"", "quillmark generation record 1\n",
                             "quillmark generation record 2\nkey 0\nlist 0\nroot site",
                             "quillmark generation record 1\nlist 0\nkey 0\nroot site"}) {
        StringToFile(Out(".quillmark-generated"), text);
        EXPECT_FALSE(Current("key")) << text;
    }
}

// The record is written through the safe writer: a link planted in its
// place is replaced, never written through, and what it points to (a canary
// outside the output folder) stays as it was.
TEST_F(GenerationRecordTest, ALinkPlantedInTheRecordsPlaceIsNeverWrittenThrough) {
    TTestSite s("<page id='a'/>", "[content]");
    Generate(s, "key");
    StringToFile(Path("canary"), "canary");
    // The record has to go first, because a link cannot be created under a name that exists.
    fs::remove(Out(".quillmark-generated"));
    fs::create_symlink(Path("canary"), Out(".quillmark-generated"));
    EXPECT_FALSE(Current("key")) << "a link is no record";
    Generate(s, "key");
    // The unchanged text shows that the run did not write through the link, and the next two
    // checks that a plain, valid record took its place.
    EXPECT_EQ(FileToString(Path("canary")), "canary");
    EXPECT_FALSE(fs::is_symlink(Out(".quillmark-generated")));
    EXPECT_TRUE(Current("key"));
}

TEST_F(GenerationRecordTest, TheRecordIsParsedExactly) {
    TGenerationRecord record;
    ASSERT_TRUE(ParseGenerationRecord(
        "quillmark generation record 1\nkey 00ff\nlist 1 2 3 4 5 6 7\nroot a\nb", record));
    EXPECT_EQ(record.KeyHash, "00ff");
    EXPECT_EQ(record.ListStatus, "1 2 3 4 5 6 7");
    EXPECT_EQ(record.Root, "a\nb") << "the root's name runs to the end, whatever it holds";
    // These lack the root line, have no value after "key", put the root on the list's line, or
    // begin with a blank; each one is refused as a whole.
    for (const char* text : {"quillmark generation record 1\nkey 00ff\nlist 1\n",
                             "quillmark generation record 1\nkey\nlist 1\nroot a",
                             "quillmark generation record 1\nkey 1\nlist 1 root a",
                             " quillmark generation record 1\nkey 1\nlist 1\nroot a"}) {
        EXPECT_FALSE(ParseGenerationRecord(text, record)) << text;
    }
}

}  // namespace
