// A folder on a real sshd by SFTP: each operation of TRemoteFiles, and
// uploads that replace files whole, never write through a planted link, and
// leave every file old or new when cancelled or cut off.

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include "SftpFixture.h"
#include "SftpFolder.h"
#include "mekError.h"

namespace fs = std::filesystem;

namespace {

// A file that cannot be opened reads as "", just like an empty one, so tests that must tell the
// two apart ask fs::exists or check the size as well.
std::string ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Writes in place and follows a link at path, unlike the uploads tested here. It makes missing
// parent folders, so a test that needs a folder to be missing must not write below it with this.
void WriteAll(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// The stamp a local file is listed with: its size, time and hash now.
TFileStamp StampOf(const fs::path& path) {
    struct stat info;
    // A file that cannot be examined gets a stamp of zeros rather than an error.
    if (::stat(path.c_str(), &info) != 0) return {};
    return {static_cast<std::uint64_t>(info.st_size), info.st_mtim.tv_sec, info.st_mtim.tv_nsec,
            ContentHash(ReadAll(path))};
}

// An upload of the local file at local as path.
TRemoteFiles::TUpload UploadOf(const std::string& path, const fs::path& local) {
    const std::string name = local.string();
    // The lambda keeps its own copy of the name, because the upload opens the file later, when the
    // caller's path may be gone. It returns a new descriptor on each call, or -1 with errno set;
    // nothing in these tests closes it.
    return {path, StampOf(local), [name] { return open(name.c_str(), O_RDONLY | O_CLOEXEC); }};
}

// Files left under a name of an upload's temporary files.
std::vector<std::string> Temporaries(const fs::path& folder) {
    std::vector<std::string> found;
    // The walk does not enter folders through links, but a planted link is itself listed when its
    // name matches. Unlike the fixture's function for whole sites, it throws when the folder is
    // missing.
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (name.find(".quillmark-tmp") != std::string::npos) found.push_back(entry.path().string());
    }
    return found;
}

// Gives each test a connection and a folder already opened on it at remote/site. That folder lies
// on the local disk too, so tests plant and check files there directly while the operations under
// test go through SFTP.
class SftpFolder : public TSshTest {
protected:
    void SetUp() override {
        TSshTest::SetUp();
        Connect();
    }
    void TearDown() override {
        // The folder was opened on the connection, so it goes first; both go before the base class
        // stops the server.
        folder.reset();
        connection.reset();
        TSshTest::TearDown();
    }
    // Also serves to reconnect after StartServer has been called with other options.
    void Connect() {
        folder.reset();
        connection.reset();
        // StartServer deletes the home folder and known_hosts with it, so the new server's key
        // must be trusted before connecting. A reconnect to the same server finds the file and
        // adds no second line.
        if (!fs::exists(KnownHostsPath())) Trust();
        connection = std::make_unique<TSshConnection>(Options(), prompts);
        folder = connection->OpenFolder(Remote().string());
        // remote/site does not exist at first; this call makes it.
        folder->OpenRoot();
    }
    fs::path Remote() const { return dir / "remote" / "site"; }
    fs::path Local() const { return dir / "local"; }

    // Uploads files (path to content), each written to the local folder
    // first; gives each file's result in order.
    std::vector<TRemoteFiles::TResult> Upload(const std::map<std::string, std::string>& files,
                                              const std::atomic<bool>& cancel,
                                              const TRemoteFiles::TProgress& more = {}) {
        std::vector<TRemoteFiles::TUpload> uploads;
        // The map hands out its paths sorted, and results come back under the same positions. That
        // is why tests can walk the map with a counter i and read results[i].
        for (const auto& [path, text] : files) {
            WriteAll(Local() / path, text);
            uploads.push_back(UploadOf(path, Local() / path));
        }
        return UploadList(uploads, cancel, more);
    }
    std::vector<TRemoteFiles::TResult> UploadList(const std::vector<TRemoteFiles::TUpload>& uploads,
                                                  const std::atomic<bool>& cancel,
                                                  const TRemoteFiles::TProgress& more = {},
                                                  TRemoteFiles::TFolders* folders = nullptr) {
        // Files that Done is never called for, as after a cancel, keep this failed result, so a
        // test can tell them from finished ones.
        std::vector<TRemoteFiles::TResult> results(uploads.size(), {false, "not done"});
        TRemoteFiles::TProgress progress = more;
        // Replaces Done in a copy of the caller's callbacks: the result is stored first and then
        // passed on, while Sent and PlaceLast stay as the caller set them.
        progress.Done = [&](std::size_t i, const TRemoteFiles::TResult& result) {
            results.at(i) = result;
            if (more.Done) more.Done(i, result);
        };
        folder->Upload(uploads, progress, cancel, folders);
        return results;
    }
    // The folders that hold the files, parents first.
    void MakeFoldersFor(const std::map<std::string, std::string>& files) {
        std::vector<std::string> folders;
        for (const auto& [path, text] : files) {
            // Cuts the path at each slash: "a/b/c.html" gives "a", then "a/b". A parent thus
            // enters the list before its children, which MakeFolders needs to make them in one
            // call.
            for (std::size_t at = path.find('/'); at != std::string::npos; at = path.find('/', at + 1)) {
                const std::string name = path.substr(0, at);
                if (std::find(folders.begin(), folders.end(), name) == folders.end()) folders.push_back(name);
            }
        }
        std::vector<bool> made;
        for (const TRemoteFiles::TResult& result : folder->MakeFolders(folders, made)) {
            ASSERT_TRUE(result.Ok) << result.Error;
        }
    }

    TTestPrompts prompts;
    std::unique_ptr<TSshConnection> connection;
    std::unique_ptr<TRemoteFiles> folder;
};

// Many small files in folders, and some large ones.
std::map<std::string, std::string> ManyFiles(std::size_t count, const std::string& tag) {
    // The paths depend on i alone, so two calls with the same count and different tags give the
    // same files with different text. For i = 20 the path is "f3/page20.html" and the text ends in
    // 20 times 'u'. The tags "old" and "new" are equally long, so sizes match too and just the
    // bytes tell old from new.
    std::map<std::string, std::string> files;
    for (std::size_t i = 0; i < count; ++i) {
        std::string text = tag + " file " + std::to_string(i) + "\n";
        text += std::string(i % 700, static_cast<char>('a' + i % 26));
        files["f" + std::to_string(i % 17) + "/page" + std::to_string(i) + ".html"] = text;
    }
    return files;
}

TEST_F(SftpFolder, OpenRootMakesMissingFoldersAndRefusesAFile) {
    EXPECT_TRUE(fs::is_directory(Remote()));
    // Neither a nor b exists, and the path ends in a slash: OpenRoot has to make the parents as
    // well and cope with the slash.
    auto deeper = connection->OpenFolder((dir / "remote/a/b/c").string() + "/");
    deeper->OpenRoot();
    EXPECT_TRUE(fs::is_directory(dir / "remote/a/b/c"));
    WriteAll(dir / "remote/file", "x");
    auto onFile = connection->OpenFolder((dir / "remote/file/below").string());
    // Compares the start of the message, because the reason after it is the server's own wording.
    // When the root itself is a file, as below, the reason is the client's and can be compared
    // whole.
    EXPECT_EQ(ErrorMessage([&] { onFile->OpenRoot(); }).rfind("Cannot create folder " + Shown() + ":" + (dir / "remote/file/below").string() + ": ", 0), 0u);
    auto isFile = connection->OpenFolder((dir / "remote/file").string());
    EXPECT_EQ(ErrorMessage([&] { isFile->OpenRoot(); }),
              "Cannot create folder " + Shown() + ":" + (dir / "remote/file").string() + ": it is not a folder");
}

TEST_F(SftpFolder, UploadLandsEveryFileByteForByteAndNeverThroughALink) {
    std::map<std::string, std::string> files = ManyFiles(2000, "new");
    std::string large(1024 * 1024 + 123, '\0');
    // The pattern repeats after 251 bytes, a prime, so blocks whose size is a power of two differ
    // from each other and one written at the wrong offset would show. The odd 123 bytes make the
    // last block a short one.
    for (std::size_t i = 0; i < large.size(); ++i) large[i] = static_cast<char>(i * 7919 % 251);
    files["large.bin"] = large;
    files["empty.txt"] = "";
    MakeFoldersFor(files);
    // A link planted at the name of a temporary file (as an upload without
    // a tag of its own names it), pointing out of the folder: the upload
    // must not write through it, and leaves it (it takes a name of its own).
    const fs::path canary = dir / "canary";
    WriteAll(canary, "canary");
    // The name belongs to page3.html, which ManyFiles puts into f3 because 3 % 17 is 3; the link
    // thus lies right where that upload works.
    const fs::path planted = Remote() / "f3" / ".page3.html.quillmark-tmp";
    fs::create_symlink(canary, planted);
    // An old file to be replaced.
    WriteAll(Remote() / "f1/page1.html", "old");

    std::uint64_t sent = 0;
    TRemoteFiles::TProgress progress;
    // Sent reports a running total, so the value is assigned and not added; the last one must
    // equal the sum of the file sizes.
    progress.Sent = [&](std::uint64_t bytes) { sent = bytes; };
    const std::vector<TRemoteFiles::TResult> results = Upload(files, false, progress);
    std::uint64_t total = 0;
    std::size_t i = 0;
    for (const auto& [path, text] : files) {
        ASSERT_TRUE(results[i].Ok) << results[i].Error;
        ASSERT_EQ(ReadAll(Remote() / path), text) << path;
        total += text.size();
        ++i;
    }
    EXPECT_EQ(sent, total);
    EXPECT_EQ(ReadAll(canary), "canary");
    EXPECT_TRUE(fs::is_symlink(planted));
    // The planted link is the one name left, which shows that the upload removed or renamed its
    // own temporary files.
    EXPECT_EQ(Temporaries(Remote()), std::vector<std::string>{planted.string()});
}

TEST_F(SftpFolder, UploadReplacesFilesWithAndWithoutPosixRename) {
    // The second round has sftp-server refuse the posix-rename request, so replacing an existing
    // file must also work by another way.
    for (const char* sftpOptions : {"", "-P posix-rename"}) {
        SCOPED_TRACE(sftpOptions);
        TSshServerOptions options;
        options.SftpOptions = sftpOptions;
        // The old folder and connection must be gone before StartServer ends the server they talk
        // to.
        folder.reset();
        connection.reset();
        StartServer(options);
        Connect();
        const std::map<std::string, std::string> old = ManyFiles(300, "old");
        MakeFoldersFor(old);
        // StartServer does not clear remote/site, so the second round finds the new files of the
        // first. Writing the old text again makes sure that the upload has something to replace.
        for (const auto& [path, text] : old) WriteAll(Remote() / path, text);
        const std::map<std::string, std::string> files = ManyFiles(300, "new");
        for (const TRemoteFiles::TResult& result : Upload(files, false)) ASSERT_TRUE(result.Ok) << result.Error;
        for (const auto& [path, text] : files) ASSERT_EQ(ReadAll(Remote() / path), text) << path;
        EXPECT_TRUE(Temporaries(Remote()).empty());
        // A second upload on the same folder (the choice of rename kept).
        for (const TRemoteFiles::TResult& result : Upload({{"f1/page1.html", "again"}}, false)) {
            ASSERT_TRUE(result.Ok) << result.Error;
        }
        EXPECT_EQ(ReadAll(Remote() / "f1/page1.html"), "again");
    }
}

TEST_F(SftpFolder, ReaderOnTheServerNeverSeesHalfAFile) {
    // A large file replaced again and again while a reader on the server
    // reads it: each read finds it whole, old or new.
    const std::size_t size = 3 * 1024 * 1024;
    WriteAll(Remote() / "big.bin", std::string(size, 'a'));
    std::atomic<bool> stop = false;
    std::atomic<int> reads = 0;
    // Written by the reader thread and read by the test after join, so it needs no lock of its
    // own.
    std::string seen;
    std::thread reader([&] {
        while (!stop) {
            const std::string now = ReadAll(Remote() / "big.bin");
            ++reads;
            // The size is compared first, so now[0] is not touched for an empty read. Each version
            // is one letter repeated, so a second letter in the text means a mix of two versions.
            if (now.size() != size || now.find_first_not_of(now[0]) != std::string::npos) {
                seen = "a read of " + std::to_string(now.size()) + " bytes, not whole";
                return;
            }
        }
    });
    for (char fill : {'b', 'c', 'd', 'e', 'f', 'g'}) {
        for (const TRemoteFiles::TResult& result : Upload({{"big.bin", std::string(size, fill)}}, false)) {
            // EXPECT and not ASSERT: an ASSERT would leave the test while the reader is still
            // running, and destroying a thread that was not joined ends the whole program.
            EXPECT_TRUE(result.Ok) << result.Error;
        }
    }
    stop = true;
    reader.join();
    EXPECT_EQ(seen, "");
    // Six versions are uploaded; more than six reads show that the reader was really at work
    // meanwhile and the empty message means something.
    EXPECT_GT(reads.load(), 6);
    EXPECT_EQ(ReadAll(Remote() / "big.bin"), std::string(size, 'g'));
}

TEST_F(SftpFolder, FailedFileLeavesTheOldOneWhole) {
    WriteAll(Remote() / "gone.html", "old gone");
    WriteAll(Local() / "page.html", "12345");
    std::vector<TRemoteFiles::TUpload> uploads = {
        // Its source cannot be opened.
        {"gone.html", {5, 0, 0, 0}, [] {
             // The opener's contract: -1, with the reason in errno, which ends up in the file's
             // error message.
             errno = ENOENT;
             return -1;
         }},
        // Its folder on the server is missing.
        UploadOf("missing/page.html", Local() / "page.html"),
    };
    // A file that fails gets its own result and does not throw or stop the batch: the second
    // upload is still tried and fails for a reason of its own.
    const std::vector<TRemoteFiles::TResult> results = UploadList(uploads, false);
    EXPECT_EQ(results[0].Error, "gone.html: cannot be read here: No such file or directory");
    EXPECT_EQ(results[1].Error, "missing/page.html: No such file");
    EXPECT_EQ(ReadAll(Remote() / "gone.html"), "old gone");
    EXPECT_TRUE(Temporaries(Remote()).empty());
}

TEST_F(SftpFolder, CancelLeavesEveryFileOldOrNew) {
    const std::map<std::string, std::string> old = ManyFiles(3000, "old");
    MakeFoldersFor(old);
    for (const auto& [path, text] : old) WriteAll(Remote() / path, text);
    const std::map<std::string, std::string> files = ManyFiles(3000, "new");
    std::atomic<bool> cancel = false;
    std::size_t done = 0;
    TRemoteFiles::TProgress progress;
    progress.Done = [&](std::size_t, const TRemoteFiles::TResult&) {
        // Cancels from inside the callback. Files already under way may still be finished, so done
        // can pass 100, but it must stay below 3000.
        if (++done == 100) cancel = true;
    };
    const std::vector<TRemoteFiles::TResult> results = Upload(files, cancel, progress);
    EXPECT_LT(done, files.size());
    std::size_t replaced = 0;
    std::size_t i = 0;
    for (const auto& [path, text] : files) {
        const std::string now = ReadAll(Remote() / path);
        // The sizes are the same in both versions, so a file that was half replaced could be found
        // out just by comparing the text.
        ASSERT_TRUE(now == text || now == old.at(path)) << path;
        if (results[i].Ok) {
            EXPECT_EQ(now, text) << path;
            ++replaced;
        }
        ++i;
    }
    // done counts the calls of Done and replaced the results that are Ok. That they are equal
    // means that no call reported a failure; the files that were not reached keep "not done".
    EXPECT_EQ(replaced, done);
    EXPECT_TRUE(Temporaries(Remote()).empty());
}

TEST_F(SftpFolder, DroppedConnectionIsReportedAndLeavesFilesWhole) {
    const std::map<std::string, std::string> old = ManyFiles(3000, "old");
    MakeFoldersFor(old);
    for (const auto& [path, text] : old) WriteAll(Remote() / path, text);
    const std::map<std::string, std::string> files = ManyFiles(3000, "new");
    bool dropped = false;
    TRemoteFiles::TProgress progress;
    progress.Sent = [&](std::uint64_t bytes) {
        // The 3000 files hold about 1 MB, so the cut comes after roughly a tenth, with many files
        // still to go. The flag keeps later calls from dropping the connections again.
        if (!dropped && bytes > 100000) {
            dropped = true;
            server->DropConnections();
        }
    };
    // A lost connection throws out of Upload, unlike the failure of a single file, which is
    // reported in its result.
    const std::string error = ErrorMessage([&] { Upload(files, false, progress); });
    EXPECT_EQ(error.rfind("The connection to " + Shown() + " was lost: ", 0), 0u) << error;
    for (const auto& [path, text] : files) {
        const std::string now = ReadAll(Remote() / path);
        ASSERT_TRUE(now == text || now == old.at(path)) << path;
    }
    // The folder stays broken, with the same message.
    EXPECT_EQ(ErrorMessage([&] { folder->Stat({"f1"}); }), error);
}

TEST_F(SftpFolder, RemoveFilesTakesOnlyRegularFilesOfTheirSize) {
    WriteAll(Remote() / "a.html", "12345");
    WriteAll(Remote() / "b.html", "changed on the server");
    WriteAll(dir / "target", "outside");
    fs::create_symlink(dir / "target", Remote() / "link.html");
    fs::create_directories(Remote() / "folder.html");
    // The sizes match the paths by position. The link is given 7, the length of "outside" in its
    // target, so it is refused for being a link and not for its size.
    const std::vector<TRemoteFiles::TResult> results =
        folder->RemoveFiles({"a.html", "b.html", "link.html", "folder.html", "none.html"}, {5, 5, 7, 0, 3});
    EXPECT_TRUE(results[0].Ok);
    EXPECT_EQ(results[1].Error, "b.html: it has changed on the server (21 bytes, not 5); it was left");
    EXPECT_EQ(results[2].Error, "link.html: it is not a regular file; it was left");
    EXPECT_EQ(results[3].Error, "folder.html: it is not a regular file; it was left");
    // A file that is already gone counts as removed.
    EXPECT_TRUE(results[4].Ok);
    EXPECT_FALSE(fs::exists(Remote() / "a.html"));
    EXPECT_TRUE(fs::exists(Remote() / "b.html"));
    EXPECT_TRUE(fs::is_symlink(Remote() / "link.html"));
    EXPECT_EQ(ReadAll(dir / "target"), "outside");
}

TEST_F(SftpFolder, RemoveFoldersLeavesOnesThatAreNotEmpty) {
    fs::create_directories(Remote() / "a/b");
    fs::create_directories(Remote() / "full");
    WriteAll(Remote() / "full/page.html", "x");
    // Children come before parents: "a" can be removed because "a/b" went just before it.
    const std::vector<TRemoteFiles::TResult> results = folder->RemoveFolders({"a/b", "a", "full"});
    EXPECT_TRUE(results[0].Ok) << results[0].Error;
    EXPECT_TRUE(results[1].Ok) << results[1].Error;
    EXPECT_FALSE(results[2].Ok);
    EXPECT_EQ(results[2].Error.rfind("full: ", 0), 0u);
    EXPECT_FALSE(fs::exists(Remote() / "a"));
    EXPECT_TRUE(fs::exists(Remote() / "full/page.html"));
}

TEST_F(SftpFolder, StatListAndMakeFoldersSayWhatStandsThere) {
    WriteAll(Remote() / "page.html", "12345");
    fs::create_directories(Remote() / "sub");
    WriteAll(Remote() / "sub/inner.txt", "1");
    fs::create_symlink("page.html", Remote() / "link");
    using K = TRemoteFiles::TKind;
    // The empty path means the folder itself. The link points to a regular file and still comes
    // back as Other, so Stat does not follow it.
    const std::vector<TRemoteFiles::TEntry> entries = folder->Stat({"page.html", "sub", "link", "none", ""});
    EXPECT_EQ(entries[0].Kind, K::File);
    EXPECT_EQ(entries[0].Size, 5u);
    EXPECT_EQ(entries[1].Kind, K::Folder);
    EXPECT_EQ(entries[2].Kind, K::Other);
    EXPECT_EQ(entries[3].Kind, K::None);
    EXPECT_EQ(entries[4].Kind, K::Folder);

    // Enough names that the server sends them in several replies.
    for (int i = 0; i < 250; ++i) WriteAll(Remote() / "many" / ("n" + std::to_string(i)), "");
    const auto lists = folder->List({"", "sub", "none", "many"});
    // Collected in a map because the server may list names in any order. Comparing the whole map
    // also shows that "." and ".." are left out.
    std::map<std::string, K> root;
    for (const auto& listed : lists[0]) root[listed.Name] = listed.Entry.Kind;
    EXPECT_EQ(root, (std::map<std::string, K>{
                        {"page.html", K::File}, {"sub", K::Folder}, {"link", K::Other}, {"many", K::Folder}}));
    ASSERT_EQ(lists[1].size(), 1u);
    EXPECT_EQ(lists[1][0].Name, "inner.txt");
    EXPECT_EQ(lists[1][0].Entry.Size, 1u);
    // A folder that does not exist gives an empty list, not an error, so List alone cannot tell it
    // from an empty folder.
    EXPECT_TRUE(lists[2].empty());
    EXPECT_EQ(lists[3].size(), 250u);

    std::vector<bool> made;
    const auto results = folder->MakeFolders({"sub", "new", "new/deeper", "page.html"}, made);
    // made tells what this call created, not what stands there: "sub" was there before, so it is
    // Ok and yet false. "new" comes before "new/deeper" because the deeper one needs it.
    EXPECT_EQ(made, (std::vector<bool>{false, true, true, false}));
    EXPECT_TRUE(results[0].Ok && results[1].Ok && results[2].Ok);
    EXPECT_EQ(results[3].Error, "page.html: something that is not a folder stands there");
    EXPECT_TRUE(fs::is_directory(Remote() / "new/deeper"));
}

TEST_F(SftpFolder, ReadFileAndWriteFile) {
    std::string large(200 * 1024 + 17, '\0');
    for (std::size_t i = 0; i < large.size(); ++i) large[i] = static_cast<char>(i % 253);
    WriteAll(Remote() / "large.bin", large);
    std::string text;
    // The limit is inclusive: a file of exactly that size is read, while a limit one byte lower
    // throws below.
    ASSERT_TRUE(folder->ReadFile("large.bin", text, large.size(), nullptr));
    EXPECT_EQ(text, large);
    const std::string remote = (Remote() / "large.bin").string();
    EXPECT_EQ(ErrorMessage([&] { folder->ReadFile("large.bin", text, large.size() - 1, nullptr); }),
              "The file " + Shown() + ":" + remote + " is larger than " + std::to_string(large.size() - 1) +
                  " bytes.");
    // A missing file is an ordinary answer, false; a folder in its place or a file over the limit
    // throws.
    EXPECT_FALSE(folder->ReadFile("none.txt", text, 100, nullptr));
    fs::create_directories(Remote() / "sub");
    EXPECT_EQ(ErrorMessage([&] { folder->ReadFile("sub", text, 100, nullptr); }),
              "Cannot read file " + Shown() + ":" + (Remote() / "sub").string() + ": it is not a regular file");

    folder->WriteFile("list.txt", "one\ntwo\n", 0);
    // The second text is shorter, 6 bytes after 8, so anything left of the first one would show at
    // the end.
    folder->WriteFile("list.txt", "three\n", 0);
    ASSERT_TRUE(folder->ReadFile("list.txt", text, 100, nullptr));
    EXPECT_EQ(text, "three\n");
    // WriteFile makes no folders of its own and throws when the parent is missing.
    EXPECT_EQ(ErrorMessage([&] { folder->WriteFile("missing/list.txt", "x", 0); }),
              "Cannot write file " + Shown() + ":" + (Remote() / "missing/list.txt").string() + ": No such file");
    EXPECT_TRUE(Temporaries(Remote()).empty());
}

// A small file written with a time, and read again with the copy kept from
// then: the copy stands in for the file exactly while the file on the server
// keeps its size and time.
TEST_F(SftpFolder, AKnownCopyIsTakenOnlyWhileTheFileKeepsItsSizeAndTime) {
    const std::uint32_t time = 1700000000;
    folder->WriteFile("list.txt", "first list\n", time);
    const fs::path onServer = Remote() / "list.txt";
    struct stat info;
    ASSERT_EQ(::stat(onServer.c_str(), &info), 0);
    EXPECT_EQ(info.st_mtime, time) << "the time given is the file's time";

    // Valid, size, time and text of the copy. "first list\n" and "other list\n" are both 11 bytes
    // long, so the next write leaves the size as the copy has it.
    TRemoteFiles::TKnownFile known{true, 11, time, "first list\n"};
    // Changed behind the copy's back with the same size and time: the copy
    // is taken (the quick check cannot tell, as with rsync).
    WriteAll(onServer, "other list\n");
    const timespec times[2] = {{time, 0}, {time, 0}};
    // Set after writing, because writing gives the file the current time.
    ASSERT_EQ(::utimensat(AT_FDCWD, onServer.c_str(), times, 0), 0);
    std::string text;
    ASSERT_TRUE(folder->ReadFile("list.txt", text, 100, &known));
    EXPECT_EQ(text, "first list\n");

    struct Case {
        const char* what;
        std::string bytes;
        std::uint32_t time;
    } cases[] = {
        {"another time", "other list\n", time + 1},
        {"another size", "a longer list\n", time},
    };
    for (const Case& c : cases) {
        // Filled in again for each case, since a read that goes to the server replaces the copy
        // with what it found.
        known = {true, 11, time, "first list\n"};
        WriteAll(onServer, c.bytes);
        // The first case keeps the 11 bytes and moves the time by a second; the second keeps the
        // time and has 14 bytes. Either difference alone must make the copy useless.
        const timespec changed[2] = {{c.time, 0}, {c.time, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, onServer.c_str(), changed, 0), 0);
        ASSERT_TRUE(folder->ReadFile("list.txt", text, 100, &known)) << c.what;
        EXPECT_EQ(text, c.bytes) << c.what;
        // The copy given back is of what was read.
        EXPECT_TRUE(known.Valid) << c.what;
        EXPECT_EQ(known.Text, c.bytes) << c.what;
        EXPECT_EQ(known.Size, c.bytes.size()) << c.what;
        EXPECT_EQ(known.Time, c.time) << c.what;
    }
    // Gone: no file, whatever the copy says.
    fs::remove(onServer);
    EXPECT_FALSE(folder->ReadFile("list.txt", text, 100, &known));
}

// The folders an upload needs are made in the same flight as its files: a
// new folder is made and said to be, one that stands is fine, and where a
// file stands in a folder's place the folder fails with why, and so do the
// files meant to go into it.
TEST_F(SftpFolder, AnUploadMakesItsFoldersInTheSameFlight) {
    fs::create_directories(Remote() / "old");
    WriteAll(Remote() / "blocked", "a file where a folder should be");
    std::vector<TRemoteFiles::TUpload> uploads;
    const std::map<std::string, std::string> files = {
        {"new/deeper/a.html", "a"}, {"old/b.html", "b"}, {"blocked/c.html", "c"}};
    for (const auto& [path, text] : files) {
        WriteAll(Local() / path, text);
        uploads.push_back(UploadOf(path, Local() / path));
    }
    // The paths end in "/" here and parents come first. Upload fills the two empty lists, one
    // entry for each path in the same order.
    TRemoteFiles::TFolders folders{{"new/", "new/deeper/", "old/", "blocked/"}, {}, {}};
    const std::atomic<bool> cancel{false};
    const auto results = UploadList(uploads, cancel, {}, &folders);
    // "old/" was there already, so it is not made but still Ok; "blocked/" is not made and fails.
    EXPECT_EQ(folders.Made, (std::vector<bool>{true, true, false, false}));
    ASSERT_EQ(folders.Results.size(), 4u);
    EXPECT_TRUE(folders.Results[0].Ok && folders.Results[1].Ok && folders.Results[2].Ok);
    EXPECT_EQ(folders.Results[3].Error, "blocked/: something that is not a folder stands there");
    // In the map's order: blocked/c.html, new/deeper/a.html, old/b.html.
    EXPECT_FALSE(results[0].Ok);
    EXPECT_TRUE(results[1].Ok) << results[1].Error;
    EXPECT_TRUE(results[2].Ok) << results[2].Error;
    EXPECT_EQ(ReadAll(Remote() / "new/deeper/a.html"), "a");
    EXPECT_EQ(ReadAll(Remote() / "blocked"), "a file where a folder should be");
    EXPECT_TRUE(Temporaries(Remote()).empty());
}

// A batch's last file is written beside the others and put in place only
// once every other one is: when it is asked for, they all stand on the
// server already. Refused then, it is dropped, the old file left whole.
TEST_F(SftpFolder, TheLastFileOfABatchIsPlacedOnlyAfterAllTheOthers) {
    for (const bool place : {true, false}) {
        SCOPED_TRACE(place ? "placed" : "refused");
        WriteAll(Remote() / "list.txt", "old list");
        std::vector<TRemoteFiles::TUpload> uploads;
        std::vector<std::string> paths;
        for (int i = 0; i < 300; ++i) {
            const std::string path = "f" + std::to_string(i % 7) + "/p" + std::to_string(i) + ".html";
            // The digit at the end is 1 in the first round and 0 in the second. Files left from
            // the first round therefore differ from the second round's, and the comparison in
            // PlaceLast cannot pass on leftovers.
            const std::string text = std::string(1000 + i, 'x') + std::to_string(place);
            WriteAll(Local() / path, text);
            uploads.push_back(UploadOf(path, Local() / path));
            paths.push_back(path);
        }
        TRemoteFiles::TFolders folders;
        for (int i = 0; i < 7; ++i) folders.Paths.push_back("f" + std::to_string(i) + "/");
        const std::string list = place ? "new list" : "unused list";
        // This file has no stamp and no opener: its content comes from list through a pointer, so
        // list must live until Upload returns. The number is the time it is to have on the server,
        // and true marks it as the one to place last.
        uploads.push_back({"list.txt", {}, nullptr, &list, 1700000000, true});
        bool asked = false;
        TRemoteFiles::TProgress progress;
        // Called while the upload waits; the value returned decides whether the last file replaces
        // the old one.
        progress.PlaceLast = [&] {
            asked = true;
            for (std::size_t i = 0; i < paths.size(); ++i) {
                // EXPECT, because an ASSERT returns without a value and this lambda must give one.
                EXPECT_EQ(ReadAll(Remote() / paths[i]), ReadAll(Local() / paths[i])) << paths[i];
            }
            EXPECT_EQ(ReadAll(Remote() / "list.txt"), "old list");
            return place;
        };
        const std::atomic<bool> cancel{false};
        const auto results = UploadList(uploads, cancel, progress, &folders);
        // Without this the test could pass although PlaceLast was never called and nothing in it
        // was checked.
        EXPECT_TRUE(asked);
        for (std::size_t i = 0; i < paths.size(); ++i) EXPECT_TRUE(results[i].Ok) << results[i].Error;
        EXPECT_EQ(results.back().Ok, place);
        EXPECT_EQ(ReadAll(Remote() / "list.txt"), place ? "new list" : "old list");
        if (place) {
            struct stat info;
            ASSERT_EQ(::stat((Remote() / "list.txt").c_str(), &info), 0);
            EXPECT_EQ(info.st_mtime, 1700000000);
        }
        EXPECT_TRUE(Temporaries(Remote()).empty());
    }
}

using SftpBadServer = TSshTest;

TEST_F(SftpBadServer, MalformedRepliesEndTheConnectionWithAMessage) {
    // A stand-in for sftp-server that agrees on version 3, waits for the
    // first request and answers it with the bytes given (in printf's
    // octal escapes).
    struct Case {
        const char* what;
        // The backslashes are doubled so that printf in the script makes the bytes. Made by the
        // compiler, the first zero byte would end the C string.
        const char* reply;
        const char* reason;
    } cases[] = {
        {"a reply to no request", "\\000\\000\\000\\011\\145\\000\\000\\000\\143\\000\\000\\000\\000",
         "a reply to request 99, which was not sent"},
        {"a length past the bound", "\\177\\000\\000\\000\\145", "a packet of 2130706432 bytes"},
        {"a cut status", "\\000\\000\\000\\003\\145\\000\\000", "a packet of type 101 cut short"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string script = Path("stand-in.sh");
        {
            // The block closes the stream, so the whole script is on disk before the server is
            // told to run it.
            std::ofstream out(script);
            out << "#!/bin/sh\nprintf '\\000\\000\\000\\005\\002\\000\\000\\000\\003'\n"
                << "head -c 9 >/dev/null\nprintf '" << c.reply << "'\nsleep 5\n";
        }
        chmod(script.c_str(), 0755);
        TSshServerOptions options;
        options.SftpProgram = script;
        StartServer(options);
        Trust();
        TTestPrompts prompts;
        TSshConnection connection(Options(), prompts);
        // Declared after the connection, so it is destroyed before it at the end of each round.
        std::unique_ptr<TRemoteFiles> folder = connection.OpenFolder(Path("remote"));
        const std::string expected = "The server " + Shown() + " sent a malformed SFTP reply (" + c.reason +
                                     "); the connection was closed.";
        // OpenRoot sends the first request, so this is where the bad reply arrives.
        EXPECT_EQ(ErrorMessage([&] { folder->OpenRoot(); }), expected);
        // It stays closed.
        EXPECT_EQ(ErrorMessage([&] { folder->Stat({""}); }), expected);
    }
}

}  // namespace

namespace {

// The time of a first publish to a distant server: 10,000 files of about
// 4 KB through a proxy that holds every piece 25 ms each way (a 50 ms round
// trip). Run by hand, as it measures rather than checks:
//   QUILLMARK_LATENCY_PROXY=/work/shared/tools/latency_proxy.py \
//     build/bin/sftp_tests --gtest_filter='SftpSpeed.*'
class SftpSpeed : public SftpFolder {
protected:
    void SetUp() override {
        proxy = std::getenv("QUILLMARK_LATENCY_PROXY");
        // The skip returns from SetUp before a server is started. TearDown still runs and resets
        // pointers that are empty.
        if (!proxy || !*proxy) GTEST_SKIP() << "QUILLMARK_LATENCY_PROXY names no latency proxy";
        SftpFolder::SetUp();
    }
    const char* proxy = nullptr;
};

TEST_F(SftpSpeed, TenThousandFilesOverAFiftyMillisecondRoundTrip) {
    const std::string portFile = Path("proxy.port");
    // The proxy runs as a child process of the test, which must end it and wait for it below.
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        const std::string port = std::to_string(server->Port());
        execlp("python3", "python3", proxy, "0", "127.0.0.1", port.c_str(), "25", "--port-file",
               portFile.c_str(), nullptr);
        // Reached when python3 could not be started. _exit leaves at once, so the child does not
        // go on as a second copy of the test or flush the parent's buffers.
        _exit(127);
    }
    int proxyPort = 0;
    // Waits for the proxy to write its port, at most 200 times 50 ms, or 10 seconds. While the
    // file is missing or empty proxyPort stays 0, and so it does if the proxy never started.
    for (int i = 0; i < 200 && proxyPort == 0; ++i) {
        std::ifstream(portFile) >> proxyPort;
        if (proxyPort == 0) usleep(50000);
    }
    ASSERT_NE(proxyPort, 0);
    std::map<std::string, std::string> files;
    for (int i = 0; i < 10000; ++i) {
        // 50 folders with 200 files each, of 4000 to 4199 bytes.
        files["p" + std::to_string(i % 50) + "/page" + std::to_string(i) + ".html"] =
            std::string(4000 + i % 200, static_cast<char>('a' + i % 26));
    }
    // Drops the direct connection made in SetUp, so that what is measured goes through the proxy.
    folder.reset();
    connection.reset();
    TSshOptions options = Options();
    options.Port = proxyPort;
    // The connection goes to the proxy's port and not the server's own, so the key is accepted by
    // its fingerprint.
    options.AcceptHostKey = server->Fingerprint();
    const auto connectStart = std::chrono::steady_clock::now();
    connection = std::make_unique<TSshConnection>(options, prompts);
    folder = connection->OpenFolder(Remote().string());
    folder->OpenRoot();
    MakeFoldersFor(files);
    const auto start = std::chrono::steady_clock::now();
    // Upload first writes and hashes the local files, so the second figure includes that work as
    // well as the sending.
    for (const TRemoteFiles::TResult& result : Upload(files, false)) ASSERT_TRUE(result.Ok) << result.Error;
    const auto end = std::chrono::steady_clock::now();
    using ms = std::chrono::milliseconds;
    std::printf("connect and folders: %lld ms; upload of %zu files: %lld ms\n",
                static_cast<long long>(std::chrono::duration_cast<ms>(start - connectStart).count()), files.size(),
                static_cast<long long>(std::chrono::duration_cast<ms>(end - start).count()));
    // The connection is closed while the proxy still runs; the proxy is then ended, and waitpid
    // collects it so that no dead child remains.
    folder.reset();
    connection.reset();
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    // Compared after the clock has stopped, directly on the server's disk, so the check costs
    // nothing in the figures.
    for (const auto& [path, text] : files) ASSERT_EQ(ReadAll(Remote() / path), text) << path;
}

}  // namespace
