/*
 * Checks reading and writing of whole files against a real folder: the bytes, the error messages,
 * and what is left on disk after success or failure. Most tests put an old file in place, write
 * over it and then look at both its content and the number of entries in the folder. Failures are
 * provoked with real conditions such as permissions, FIFOs and a file size limit in a child
 * process.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "TestCommon.h"
#include "mekStrings.h"

namespace fs = std::filesystem;

namespace {

class Files : public TTempDirTest {
protected:
    // Counts direct entries only. With one file in the test, a result of 1 shows that no temporary
    // file stayed beside it.
    std::size_t EntriesInDir() const {
        return static_cast<std::size_t>(std::distance(fs::directory_iterator(dir), {}));
    }
};

TEST_F(Files, BytesTravelUnchanged) {
    // The length is given because the text holds a zero byte, at which a plain literal would end
    // after four characters.
    const std::string bytes("a\r\nb\0c\xFF\n", 8);
    StringToFile(Path("f"), bytes);
    EXPECT_EQ(FileToString(Path("f")), bytes);
    // Writing nothing over a longer file must leave it empty, with none of the old bytes at its
    // end.
    StringToFile(Path("f"), "");
    EXPECT_EQ(FileToString(Path("f")), "");
    StringToFileAtomic(Path("f"), bytes);
    EXPECT_EQ(FileToString(Path("f")), bytes);
}

TEST_F(Files, FailuresNameTheFileAndTheReason) {
    const std::string missing = Path("missing.xml");
    const std::string fifo = Path("fifo.xml");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string noDir = Path("no/such/file.html");
    const struct {
        std::function<void()> action;
        std::string message;
    } cases[] = {
        {[&] { FileToString(missing); },
         "Cannot open file " + missing + ": No such file or directory"},
        {[&] { FileToString(dir.string()); },
         "Cannot open file " + dir.string() + ": Is a directory"},
        // A FIFO or a device would block the program, or never end.
        {[&] { FileToString(fifo); }, "Cannot open file " + fifo + ": it is not a regular file"},
        {[&] { FileToString("/dev/zero"); },
         "Cannot open file /dev/zero: it is not a regular file"},
        {[&] { StringToFile(noDir, "x"); },
         "Cannot create file " + noDir + ": No such file or directory"},
        {[&] { StringToFileAtomic(noDir, "x"); },
         "Cannot create file " + noDir + ": No such file or directory"},
        // Nothing but a regular file (or a link) is ever replaced.
        {[&] { StringToFile(fifo, "x"); },
         "Cannot create file " + fifo + ": it is not a regular file"},
        {[&] { StringToFile(dir.string() + "/", "x"); },
         "Cannot create file " + dir.string() + "/: Is a directory"},
    };
    for (const auto& c : cases) EXPECT_EQ(ErrorMessage(c.action), c.message);
    // The refused write must also have left the FIFO in place, not replaced it with a file.
    EXPECT_TRUE(fs::is_fifo(fifo));
}

// A folder chosen for the output is made with the folders above it; when it
// cannot be, the message names it (without a final "/") and the reason.
TEST_F(Files, AFolderIsMadeWithTheFoldersAboveIt) {
    StringToFile(Path("plain"), "a file");
    // The cases run in order: "a/b" exists already when its turn comes, because "a/b/c/" made it,
    // and opening a folder that is there is no error.
    const struct {
        std::string path;
        std::string message;  // empty: made (or there) and opened
    } cases[] = {
        {Path("out"), ""},
        {Path("a/b/c/"), ""},
        {Path("a/b"), ""},
        {Path("plain/out/"), "Cannot create folder " + Path("plain/out") + ": Not a directory"},
        {Path("plain"), "Cannot create folder " + Path("plain") + ": Not a directory"},
        {Path("fifo/x"), "Cannot create folder " + Path("fifo/x") + ": Not a directory"},
    };
    ASSERT_EQ(::mkfifo(Path("fifo").c_str(), 0600), 0);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        // Stays false when OpenMade throws, so the check below covers both outcomes.
        bool valid = false;
        EXPECT_EQ(ErrorMessage([&] { valid = TFolder::OpenMade(c.path).Valid(); }), c.message);
        EXPECT_EQ(valid, c.message.empty());
        EXPECT_EQ(fs::is_directory(c.path), c.message.empty());
    }
    EXPECT_TRUE(fs::is_regular_file(Path("plain")));
}

TEST_F(Files, AFullDiskLeavesTheOldFileWholeAndNoTemporaryFile) {
    const std::string file = Path("site.xml");
    StringToFile(file, "old");
    const std::string big(100000, 'x');
    // The write runs in a child, but on the same disk, so the parent can inspect the file
    // afterwards. The content is compared once, after all three attempts, so the plain write must
    // spare the old file just as the atomic ones do.
    EXPECT_EQ(ErrorMessageOnFullDisk(1000, [&] { StringToFile(file, big); }),
              "Stream write error in " + file + ": File too large");
    EXPECT_EQ(ErrorMessageOnFullDisk(1000, [&] { StringToFileAtomic(file, big); }),
              "Stream write error in " + file + ": File too large");
    // A text made in pieces: the second piece goes past the limit.
    const TTextPieces inPieces = [&](const auto& put) {
        for (int i = 0; i < 3; ++i) {
            // With a limit of 150000 the first piece ends at 100000 and fits, while the second
            // would reach 200000. The maker then returns false, and the caller still gets the
            // message of the failed write.
            if (!put(big)) return false;
        }
        return true;
    };
    EXPECT_EQ(ErrorMessageOnFullDisk(150000, [&] { StringToFileAtomic(file, inPieces); }),
              "Stream write error in " + file + ": File too large");
    EXPECT_EQ(FileToString(file), "old");
    EXPECT_EQ(EntriesInDir(), 1u);
}

TEST_F(Files, ATextMadeInPiecesIsWrittenWholeOrNotAtAll) {
    const std::string file = Path("site.xml");
    StringToFile(file, "old");
    // The empty piece must count as written: if put("") gave false, the chain would stop and
    // "text" would never be put.
    StringToFileAtomic(file, [](const auto& put) { return put("new ") && put("") && put("text"); });
    EXPECT_EQ(FileToString(file), "new text");
    // The maker of the text fails half-way: the old file stays, nothing else.
    EXPECT_THROW(StringToFileAtomic(file,
                                    [](const auto& put) -> bool {
                                        // The exception comes after a piece was accepted, so the
                                        // new text is already begun. It must reach the caller as
                                        // std::bad_alloc, not turned into another type.
                                        put("half");
                                        throw std::bad_alloc();
                                    }),
                 std::bad_alloc);
    EXPECT_EQ(FileToString(file), "new text");
    EXPECT_EQ(EntriesInDir(), 1u);
}

TEST_F(Files, TheSiteFileIsNotSavedOverAReadOnlyFile) {
    const std::string file = Path("site.xml");
    StringToFile(file, "old");
    // Replacing a file by renaming needs write permission on the folder alone, which is still
    // there. The refusal therefore has to come from the permissions of the file itself.
    fs::permissions(file, fs::perms::owner_read | fs::perms::group_read);
    EXPECT_EQ(ErrorMessage([&] { StringToFileAtomic(file, "new"); }),
              "Cannot create file " + file + ": Permission denied");
    EXPECT_EQ(FileToString(file), "old");
    EXPECT_EQ(EntriesInDir(), 1u);
}

TEST_F(Files, ANameAsLongAsTheSystemAllowsSaves) {
    // 255 bytes is the usual limit for one file name on Linux, so a temporary name made by adding
    // to this one would be too long. The second save covers the case where the file already
    // exists.
    const std::string file = Path(std::string(255, 'n'));
    StringToFileAtomic(file, "first");
    StringToFileAtomic(file, "second");
    EXPECT_EQ(FileToString(file), "second");
    EXPECT_EQ(EntriesInDir(), 1u);
}

TEST_F(Files, AWriteReplacesALinkItselfAndNotWhatItNames) {
    const std::string outside = Path("outside.txt");
    StringToFile(outside, "keep");
    // StringToFile puts a regular file in the link's place, whereas StringToFileAtomic writes to
    // the link's target, as AtomicWriteFollowsSymbolicLink checks.
    fs::create_symlink(outside, dir / "page.html");
    StringToFile(Path("page.html"), "page");
    EXPECT_FALSE(fs::is_symlink(dir / "page.html"));
    EXPECT_EQ(FileToString(Path("page.html")), "page");
    EXPECT_EQ(FileToString(outside), "keep");
}

TEST_F(Files, AtomicWriteReplacesWholeFileAndKeepsMode) {
    const std::string file = Path("site.xml");
    StringToFile(file, "old content that is longer");
    // Mode 0640 differs from what a new file gets under the common umask 022, which is 0644, so a
    // replacement that did not take over the mode would show.
    fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    StringToFileAtomic(file, "new");
    EXPECT_EQ(FileToString(file), "new");
    EXPECT_EQ(fs::status(file).permissions(),
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    EXPECT_EQ(EntriesInDir(), 1u) << "no temporary file is left behind";
}

TEST_F(Files, AtomicWriteFollowsSymbolicLink) {
    // The target lies in another folder than the link, so the new content has to arrive there
    // while the link stays a link.
    fs::create_directories(dir / "real");
    const std::string target = Path("real/site.xml");
    StringToFile(target, "old");
    fs::create_symlink(target, dir / "link.xml");
    StringToFileAtomic(Path("link.xml"), "new");
    EXPECT_TRUE(fs::is_symlink(dir / "link.xml"));
    EXPECT_EQ(FileToString(target), "new");
}

TEST_F(Files, FailedAtomicWriteLeavesOldFile) {
    if (::geteuid() == 0) GTEST_SKIP() << "root may write into a read-only folder";
    const std::string file = Path("site.xml");
    StringToFile(file, "old");
    // Without write permission on the folder no entry can be made or replaced in it, although the
    // file itself is still writable.
    fs::permissions(dir, fs::perms::owner_read | fs::perms::owner_exec);
    EXPECT_THROW(StringToFileAtomic(file, "new"), EmekError);
    fs::permissions(dir, fs::perms::owner_all);
    EXPECT_EQ(FileToString(file), "old");
}

}  // namespace
