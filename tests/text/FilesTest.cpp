#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "TestCommon.h"
#include "mekStrings.h"

namespace fs = std::filesystem;

namespace {

class Files : public TTempDirTest {
protected:
    std::size_t EntriesInDir() const {
        return static_cast<std::size_t>(std::distance(fs::directory_iterator(dir), {}));
    }
};

TEST_F(Files, BytesTravelUnchanged) {
    const std::string bytes("a\r\nb\0c\xFF\n", 8);
    StringToFile(Path("f"), bytes);
    EXPECT_EQ(FileToString(Path("f")), bytes);
    StringToFile(Path("f"), "");
    EXPECT_EQ(FileToString(Path("f")), "");
    StringToFileAtomic(Path("f"), bytes);
    EXPECT_EQ(FileToString(Path("f")), bytes);
}

TEST_F(Files, Failures) {
    const std::string missing = Path("missing.xml");
    EXPECT_EQ(ErrorMessage([&] { FileToString(missing); }), "Cannot open file " + missing);
    EXPECT_EQ(ErrorMessage([&] { FileToString(dir.string()); }),
              "Cannot open file " + dir.string());
    const std::string noDir = Path("no/such/file.html");
    EXPECT_EQ(ErrorMessage([&] { StringToFile(noDir, "x"); }), "Cannot create file " + noDir);
    EXPECT_EQ(ErrorMessage([&] { StringToFileAtomic(noDir, "x"); }), "Cannot create file " + noDir);
}

TEST_F(Files, AtomicWriteReplacesWholeFileAndKeepsMode) {
    const std::string file = Path("site.xml");
    StringToFile(file, "old content that is longer");
    fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    StringToFileAtomic(file, "new");
    EXPECT_EQ(FileToString(file), "new");
    EXPECT_EQ(fs::status(file).permissions(),
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    EXPECT_EQ(EntriesInDir(), 1u) << "no temporary file is left behind";
}

TEST_F(Files, AtomicWriteFollowsSymbolicLink) {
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
    fs::permissions(dir, fs::perms::owner_read | fs::perms::owner_exec);
    EXPECT_THROW(StringToFileAtomic(file, "new"), EmekError);
    fs::permissions(dir, fs::perms::owner_all);
    EXPECT_EQ(FileToString(file), "old");
}

TEST_F(Files, FullDeviceReportsWriteError) {
    if (!fs::exists("/dev/full")) GTEST_SKIP();
    EXPECT_EQ(ErrorMessage([] { StringToFile("/dev/full", std::string(100000, 'x')); }),
              "Stream write error");
}

}  // namespace
