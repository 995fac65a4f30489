/*
 * Gives the blob ids of the files to publish, in their order, reading from disk only what the blob
 * list and the repository cannot answer together. For such a file MakeBlobs finds its folder, has
 * StoreFile stream the bytes into the object database, and records the new id in the list.
 * StoreFile hashes the bytes on their way and finalizes the object only when size and hash match
 * the stamp, so a file altered since then raises an error instead of getting an id.
 */
#include "GitBlobs.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "GitLibrary.h"
#include "mekError.h"

namespace {

// The file descriptor, closed when it goes.
struct TOpenFile {
    int Fd;
    ~TOpenFile() {
        if (Fd >= 0) ::close(Fd);
    }
};

// Reads the file and stores its bytes as a blob as they are read; checks on
// the way that they are what the stamp says.
git_oid StoreFile(git_odb* odb, const TFolder& folder, const TLocalFile& file,
                  const std::string& shown, std::string& buffer) {
    const std::string name = LastName(file.Path);
    const TOpenFile open{
        ::openat(folder.Descriptor(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC)};
    if (open.Fd < 0) throw EmekError("Cannot read file " + shown + ": " + SystemReason(errno));
    const std::string changed = shown + " changed after it was generated; generate again, then publish.";
    struct stat info;
    if (::fstat(open.Fd, &info) != 0) {
        throw EmekError("Cannot read file " + shown + ": " + SystemReason(errno));
    }
    if (!S_ISREG(info.st_mode)) {
        throw EmekError("Cannot read file " + shown + ": it is not a regular file.");
    }
    if (static_cast<std::uint64_t>(info.st_size) != file.Stamp.Size) throw EmekError(changed);

    git_odb_stream* opened = nullptr;
    // A git object begins with its size, so the stream needs it before the first byte; this is why
    // the size is compared with the stamp beforehand.
    GitCheck(git_odb_open_wstream(&opened, odb, file.Stamp.Size, GIT_OBJECT_BLOB),
             "Cannot store " + shown + " in the publish cache");
    const TGitOdbStream stream(opened);
    TContentHasher hasher(file.Stamp.Size);
    std::uint64_t total = 0;
    for (;;) {
        // The buffer must not be empty: a read of zero bytes returns 0, which the loop takes for
        // the end of the file.
        const ssize_t got = ::read(open.Fd, buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) throw EmekError("Cannot read file " + shown + ": " + SystemReason(errno));
        if (got == 0) break;
        const std::string_view piece(buffer.data(), static_cast<std::size_t>(got));
        total += piece.size();
        // The file can grow after fstat; this stops before more bytes than announced go to the
        // stream.
        if (total > file.Stamp.Size) throw EmekError(changed);
        hasher.Add(piece);
        GitCheck(git_odb_stream_write(stream.get(), piece.data(), piece.size()),
                 "Cannot store " + shown + " in the publish cache");
    }
    // Catches a file that became shorter, and one of the same length with other bytes. It has to
    // come before the finalizing call, which is what puts the object into the database.
    if (total != file.Stamp.Size || hasher.Final() != file.Stamp.Hash) throw EmekError(changed);
    git_oid blob;
    GitCheck(git_odb_stream_finalize_write(&blob, stream.get()),
             "Cannot store " + shown + " in the publish cache");
    return blob;
}

}  // namespace

TBlobsMade MakeBlobs(git_repository* repository, const TFolder& output,
                     const std::string& outputShown, const std::vector<TLocalFile>& files,
                     TBlobList& known, const std::function<void(std::size_t done)>& done,
                     const std::atomic<bool>& cancel) {
    git_odb* opened = nullptr;
    GitCheck(git_repository_odb(&opened, repository), "Cannot open the publish cache");
    const TGitOdb odb(opened);
    TBlobsMade made;
    made.Blobs.reserve(files.size());
    TFolderWalk walk(output);
    std::string buffer;
    for (const TLocalFile& file : files) {
        // Looked at between files only, so a file being stored is finished first.
        if (cancel) break;
        const git_oid* blob = known.Use(file.Stamp.Size, file.Stamp.Hash);
        // The list is only a hint: an object it names may be gone from the repository, and the
        // file is then read and stored again.
        if (blob && git_odb_exists(odb.get(), blob)) {
            made.Blobs.push_back(*blob);
        } else {
            // One buffer of 1 MiB serves the whole run, made at the first file that must be read.
            if (buffer.empty()) buffer.resize(1 << 20);
            const TFolder* folder = walk.FolderOf(file.Path);
            if (!folder) {
                throw EmekError("Cannot read file " + outputShown + file.Path + ": a folder on "
                                "its way is gone or is not a plain folder.");
            }
            const git_oid stored =
                StoreFile(odb.get(), *folder, file, outputShown + file.Path, buffer);
            known.Add(file.Stamp.Size, file.Stamp.Hash, stored);
            made.Blobs.push_back(stored);
            ++made.Read;
        }
        if (done) done(made.Blobs.size());
    }
    return made;
}
