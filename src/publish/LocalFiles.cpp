/*
 * Turns the list of a site's generated files into what a publish sends, and opens those files for
 * reading without following a symbolic link. Both builders put entries into folders and files in
 * the list's order, after RefuseUnpublishable has seen each path. One takes the listed stamps as
 * they are; the other compares each file with the disk and hashes again those whose stamp differs.
 * Failures to open come back as -1 with errno, while the check against the disk raises EmekError.
 */
#include "LocalFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "SiteFileNames.h"
#include "mekError.h"

namespace {

// Closes a descriptor when it goes out of scope.
struct TDescriptor {
    int Fd = -1;
    ~TDescriptor() {
        if (Fd >= 0) ::close(Fd);
    }
};

}  // namespace

// Opens one name at a time, each relative to the folder before it, because O_NOFOLLOW guards just
// the last name of a path. For "a/b.html", "a" is opened below output, then "b.html" below "a".
// The caller closes the descriptor returned.
int OpenLocalFile(const TFolder& output, std::string_view path) {
    int folder = output.Descriptor();
    TDescriptor held;  // the folder opened last, when not output itself
    for (;;) {
        const std::size_t slash = path.find('/');
        const std::string name(path.substr(0, slash));
        if (slash == std::string_view::npos) {
            // O_NONBLOCK keeps the open from waiting for a writer when the name is a FIFO; the
            // fstat below then turns it away.
            const int fd = ::openat(folder, name.c_str(),
                                    O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
            if (fd < 0) return -1;
            struct stat info;
            if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
                ::close(fd);
                // Set after the close, which could itself change errno; a successful fstat of a
                // folder sets none.
                errno = EINVAL;
                return -1;
            }
            // Reads wait for the data again, as for any file.
            ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
            return fd;
        }
        const int next =
            ::openat(folder, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (next < 0) return -1;
        // The parent can go only now that next has been opened through it. Output's own descriptor
        // is never in held, so it stays open for the caller.
        if (held.Fd >= 0) ::close(held.Fd);
        held.Fd = next;
        folder = next;
        path.remove_prefix(slash + 1);
    }
}

TLocalFiles LocalFilesOf(std::vector<TManifestEntry>&& entries) {
    TLocalFiles local;
    for (TManifestEntry& entry : entries) {
        RefuseUnpublishable(entry.path, "");
        if (entry.kind == TManifestEntry::Kind::Folder) {
            local.Folders.push_back(std::move(entry.path));
        } else {
            local.Files.push_back({std::move(entry.path), entry.stamp});
        }
    }
    return local;
}

TLocalFiles CollectLocalFiles(const TFolder& output, const TSiteIdentity& site,
                              const std::string& shown) {
    TLocalFiles local;
    TFolderWalk walk(output);
    for (TManifestEntry& entry : ReadOwnEntries(output, site, shown)) {
        RefuseUnpublishable(entry.path, shown);
        if (entry.kind == TManifestEntry::Kind::Folder) {
            local.Folders.push_back(std::move(entry.path));
            continue;
        }
        // The file's status is read without opening it: an unchanged file
        // (nearly all of them) costs one call.
        const TFolder* folder = walk.FolderOf(entry.path);
        const std::string name = LastName(entry.path);
        struct stat info;
        if (!folder ||
            ::fstatat(folder->Descriptor(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
            throw EmekError(shown + entry.path + " was generated but " +
                            (errno == ENOENT ? std::string("is gone")
                                             : "cannot be read: " + std::string(std::strerror(errno))) +
                            "; generate the site again.");
        }
        // A link put in the file's place fails here too, since the status above is the link's own.
        if (!S_ISREG(info.st_mode)) {
            throw EmekError(shown + entry.path +
                            " was generated but cannot be read: it is no longer a regular file; "
                            "generate the site again.");
        }
        // Today's size and time with the listed hash, which holds only if the comparison below
        // finds no difference.
        TFileStamp stamp{static_cast<std::uint64_t>(info.st_size), info.st_mtim.tv_sec,
                         info.st_mtim.tv_nsec, entry.stamp.Hash};
        // A file changed since it was listed (or listed without its time)
        // is read for the hash of what it holds now.
        if (stamp.Size != entry.stamp.Size || stamp.Seconds != entry.stamp.Seconds ||
            stamp.Nanoseconds != entry.stamp.Nanoseconds || entry.stamp.Seconds == 0) {
            const int fd = ::openat(folder->Descriptor(), name.c_str(),
                                    O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
            if (fd < 0) {
                throw EmekError("Cannot read file " + shown + entry.path + ": " +
                                std::strerror(errno));
            }
            // Closes the file on each way out from here, the raised errors included.
            const TDescriptor file{fd};
            struct stat opened;
            // The name may stand for another file since its status was read, so the opened one is
            // checked again.
            if (::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode) ||
                opened.st_size != info.st_size) {
                throw EmekError(shown + entry.path +
                                " changed while it was read; generate the site again.");
            }
            ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
            TContentHasher hasher(stamp.Size);
            char buffer[65536];
            std::uint64_t total = 0;
            for (;;) {
                const ssize_t got = ::read(fd, buffer, sizeof buffer);
                if (got < 0 && errno == EINTR) continue;
                if (got < 0) {
                    throw EmekError("Cannot read file " + shown + entry.path + ": " +
                                    std::strerror(errno));
                }
                if (got == 0) break;
                total += static_cast<std::uint64_t>(got);
                // Ends the loop before surplus bytes reach the hasher, so a file that keeps
                // growing cannot hold it here. With a size of 100, a read of 130 stops at once,
                // and a file cut to 80 ends at 80; both differ from 100 and are refused below.
                if (total > stamp.Size) break;
                hasher.Add(std::string_view(buffer, static_cast<std::size_t>(got)));
            }
            if (total != stamp.Size) {
                throw EmekError(shown + entry.path +
                                " changed while it was read; generate the site again.");
            }
            stamp.Hash = hasher.Final();
        }
        // The path is moved out last, as the messages above still need it.
        local.Files.push_back({std::move(entry.path), stamp});
    }
    return local;
}
