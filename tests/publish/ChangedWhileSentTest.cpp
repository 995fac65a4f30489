// A publish sends each file exactly as it was listed (its size and hash),
// read from one descriptor opened once: a file that a generation rewrites
// while the publish runs, or that is changed in place behind its back with
// its time put back, is not put in place on the server; the publish stops,
// says so, and leaves the server as its list says, every file whole.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

#include "ServerSiteFixture.h"
#include "mekStrings.h"

namespace fs = std::filesystem;

namespace {

using ChangedWhileSent = TServerSiteTest;

// Pages of the version given, each filler bytes long or so; the home page
// gives the site's version too.
std::string Version(const std::string& version, int pages) {
    std::string xml = "<page id='index' title='" + version + "'/><folder id='many'>";
    for (int i = 0; i < pages; ++i) {
        xml += "<page id='p" + std::to_string(i) + "' title='" + version + " " +
               std::to_string(i) + "'/>";
    }
    return xml + "</folder>";
}

// More pages than an upload keeps open at once, so that some are opened
// only after the generation wrote them again.
TEST_F(ChangedWhileSent, AGenerationDuringAPublishLeavesNoPageCutShort) {
    constexpr int kPages = 1200;
    WriteSite(Version("first", kPages), 30000);
    Publish();
    const std::map<std::string, std::string> first = TreeOf(Out());

    // The second version is listed and being sent when a generation writes
    // a third over it, with other sizes.
    WriteSite(Version("second", kPages), 30000);
    const std::map<std::string, std::string> second = TreeOf(Out());
    bool generated = false;
    TPublishHooks hooks;
    hooks.Progress = [&](const TPublishProgress& progress) {
        if (generated || progress.FilesDone < 20) return;
        generated = true;
        WriteSite(Version("third, longer", kPages), 31000);
    };
    const std::string message = PublishError(hooks);
    ASSERT_TRUE(generated);
    EXPECT_NE(message.find(" changed while it was sent, as when the site is being generated; the "
                           "server keeps every file whole and as its list says. Publish again "
                           "once generation has ended."),
              std::string::npos)
        << message;
    EXPECT_EQ(message.rfind("Publishing stopped after ", 0), 0u) << message;
    // Each page on the server is the first version or the second, whole.
    std::size_t seconds = 0;
    for (const auto& [path, bytes] : TreeOf(Root())) {
        if (path.back() == '/') continue;
        const bool isFirst = first.count(path) && first.at(path) == bytes;
        const bool isSecond = second.count(path) && second.at(path) == bytes;
        EXPECT_TRUE(isFirst || isSecond) << path;
        seconds += isSecond && !isFirst;
    }
    EXPECT_GT(seconds, 0u) << "those sent before the change are in place";
    ExpectServerMatchesItsList();
    EXPECT_TRUE(Temporaries(Root()).empty());

    // Once generation has ended, the next publish sends the rest.
    Publish();
    EXPECT_EQ(TreeOf(Root()), TreeOf(Out()));
    ExpectServerMatchesItsList();
}

// A file changed in place while it is read, its size and time as they were:
// only the hash of what was sent tells, and it is not put in place.
TEST_F(ChangedWhileSent, AFileChangedInPlaceWithItsTimeKeptIsNotPutInPlace) {
    std::string big(8 * 1024 * 1024, '\0');
    for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 131 % 251);
    StringToFile(Path("src/files/big.bin"), big);
    WriteSite("<page id='index'/>");
    Publish();
    const std::string published = FileToString((Root() / "big.bin").string());

    big[5] ^= 1;
    StringToFile(Path("src/files/big.bin"), big);
    WriteSite("<page id='index'/>");
    bool changed = false;
    TPublishHooks hooks;
    hooks.Progress = [&](const TPublishProgress& progress) {
        if (changed || progress.BytesDone == 0) return;
        changed = true;
        // Well past what is read ahead of what the server acknowledged.
        const std::string out = Out() + "big.bin";
        struct stat info;
        ASSERT_EQ(::stat(out.c_str(), &info), 0);
        const int fd = ::open(out.c_str(), O_WRONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::pwrite(fd, "changed", 7, 6 * 1024 * 1024), 7);
        const timespec times[2] = {info.st_atim, info.st_mtim};
        ASSERT_EQ(::futimens(fd, times), 0);
        ::close(fd);
    };
    const std::string message = PublishError(hooks);
    ASSERT_TRUE(changed);
    EXPECT_EQ(message.rfind("Publishing stopped after 0 of 1 files: big.bin changed while it was "
                            "sent",
                            0),
              0u)
        << message;
    EXPECT_EQ(FileToString((Root() / "big.bin").string()), published);
    ExpectServerMatchesItsList();
    EXPECT_TRUE(Temporaries(Root()).empty());
}

// Each way a file can differ from its stamp, found by the upload itself: not
// put in place, the old file left, no temporary file left, and the result
// saying the file changed.
TEST_F(ChangedWhileSent, AnUploadSendsAFileOnlyAsItWasListed) {
    fs::create_directories(Root());
    fs::create_directories(dir / "local");
    StringToFile(Path("local/page.html"), std::string(100000, 'n'));
    struct Case {
        const char* name;
        std::function<void(TFileStamp&)> spoil;  // the stamp it is listed with
    } cases[] = {
        {"listed longer than it is", [](TFileStamp& stamp) { stamp.Size += 1000; }},
        {"listed shorter than it is", [](TFileStamp& stamp) { stamp.Size -= 3; }},
        {"listed with another time", [](TFileStamp& stamp) { stamp.Nanoseconds ^= 1; }},
        {"listed with other bytes", [](TFileStamp& stamp) { stamp.Hash ^= 1; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StringToFile((Root() / "page.html").string(), "old page");
        TTestPrompts prompts;
        TSshConnection connection(Options(), prompts);
        const std::unique_ptr<TRemoteFiles> folder = connection.OpenFolder(Root().string());
        folder->OpenRoot();
        const std::string local = Path("local/page.html");
        struct stat info;
        ASSERT_EQ(::stat(local.c_str(), &info), 0);
        TFileStamp stamp{static_cast<std::uint64_t>(info.st_size), info.st_mtim.tv_sec,
                         info.st_mtim.tv_nsec, ContentHash(FileToString(local))};
        c.spoil(stamp);
        TRemoteFiles::TResult result{true, "not done", false};
        TRemoteFiles::TProgress progress;
        progress.Done = [&](std::size_t, const TRemoteFiles::TResult& done) { result = done; };
        const std::atomic<bool> cancel{false};
        folder->Upload({{"page.html", stamp, [local] { return ::open(local.c_str(), O_RDONLY | O_CLOEXEC); }}},
                       progress, cancel, nullptr);
        EXPECT_EQ(result.Error, "page.html: it changed while it was sent; it was not put in place");
        EXPECT_TRUE(result.Changed);
        EXPECT_EQ(FileToString((Root() / "page.html").string()), "old page");
        EXPECT_TRUE(Temporaries(Root()).empty());
    }
}

}  // namespace
