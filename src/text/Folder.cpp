/*
 * Reads, writes, copies and hashes files, mostly relative to an open folder descriptor, so that
 * the work stays in that folder even if its path is renamed meanwhile. File replacements meet in
 * TFolder::Replace, which fills a file that does not yet carry the target's name and then links or
 * renames it into place, so readers find the old content or the complete new one. Most opens and
 * lookups by name refuse to follow a symbolic link at the last step. Failures that matter to the
 * user are thrown as EmekError with the name in its shown form; questions such as Exists or Holds
 * just answer false. Errors travel in errno, so it is saved before any cleanup call that could
 * overwrite it.
 */
#include "Folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "mekError.h"

namespace {

[[noreturn]] void Fail(std::string_view what, const std::string& shown, const std::string& reason) {
    std::string message(what);
    message += ' ';
    message += shown;
    message += ": ";
    message += reason;
    throw EmekError(message);
}

// Turns an errno value into its text. Callers pass errno as an argument, so it is read before
// anything here can change it.
[[noreturn]] void Fail(std::string_view what, const std::string& shown, int error) {
    Fail(what, shown, SystemReason(error));
}

constexpr std::string_view kCreateFile = "Cannot create file";
constexpr std::string_view kWriteError = "Stream write error in";
constexpr std::string_view kCreateFolder = "Cannot create folder";

// A name for a temporary file that no other writer of this process uses at
// the same time; the exclusive create takes care of other processes.
std::string TemporaryName() {
    // The counter is atomic, so threads get different numbers. RemoveDeadTemporaries takes these
    // names apart again to find the process id; the two must change together.
    static std::atomic<unsigned long> counter{0};
    return std::string(kTemporaryPrefix) + std::to_string(::getpid()) + "-" +
           std::to_string(++counter) + std::string(kTemporarySuffix);
}

// Writes all of text; false with errno set on failure.
bool WriteAll(int fd, std::string_view text) {
    const char* p = text.data();
    std::size_t left = text.size();
    while (left > 0) {
        // A write may take fewer bytes than asked, so the loop goes on with the rest. Empty text
        // makes no call and succeeds.
        const ssize_t written = ::write(fd, p, left);
        if (written < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        p += written;
        left -= static_cast<std::size_t>(written);
    }
    return true;
}

// The file descriptor, closed when it goes out of scope.
class FileHandle {
public:
    // Takes over the descriptor. A negative one is allowed, so the result of a failed open can be
    // passed straight in and tested with Get.
    explicit FileHandle(int fd) : FFd(fd) {}
    ~FileHandle() {
        if (FFd >= 0) ::close(FFd);
    }
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;
    int Get() const { return FFd; }
    // Closes it now; false with errno set when closing reports an error.
    bool Close() {
        const int fd = FFd;
        // Forgotten before closing, even if closing fails: the number may soon belong to another
        // file, and the destructor must not close that one. Some file systems report a failed
        // write only at close, hence the result.
        FFd = -1;
        return ::close(fd) == 0;
    }

private:
    int FFd;
};

}  // namespace

std::string SystemReason(int error) {
    return std::generic_category().message(error);
}

void TAppendLog::Open(const TFolder& folder, std::string_view name, std::string_view header,
                      const std::string& shown) {
    // Opening again on the same object drops the log that was open before.
    Close();
    FShown = shown;
    const std::string file(name);
    struct stat info;
    // A link at the name is removed so that the open below can create a real file there. Should a
    // link reappear in between, O_NOFOLLOW makes the open fail.
    if (::fstatat(folder.Descriptor(), file.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISLNK(info.st_mode)) {
        ::unlinkat(folder.Descriptor(), file.c_str(), 0);  // the link itself, never its target
    }
    // O_APPEND puts every write at the current end of the file. O_NONBLOCK keeps the open from
    // waiting for a reader when the name is a pipe.
    FFd = ::openat(folder.Descriptor(), file.c_str(),
                   O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666);
    if (FFd < 0) Fail(kCreateFile, shown, errno);
    // Asks the open descriptor rather than the name, so the answer is about the very file that
    // will be written.
    if (::fstat(FFd, &info) != 0 || !S_ISREG(info.st_mode)) {
        Close();
        Fail(kCreateFile, shown, "it is not a regular file");
    }
    // A size of zero means a new or still empty log. One that already has content goes on without
    // a second header.
    if (info.st_size == 0) Append(header);
}

void TAppendLog::Append(std::string_view text, bool sync) {
    // With sync set, returns only after the data has been handed to the disk; fdatasync leaves out
    // metadata, such as times, that reading the data back does not need.
    if (!WriteAll(FFd, text) || (sync && ::fdatasync(FFd) != 0)) Fail(kWriteError, FShown, errno);
}

void TAppendLog::Close() {
    if (FFd >= 0) ::close(FFd);
    FFd = -1;
}

TReadFile::TReadFile(const std::string& path, bool followLink)
    : FFd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | (followLink ? 0 : O_NOFOLLOW))) {
    // The destructor does not run for an object whose constructor throws, so the descriptor must
    // be closed here.
    auto fail = [&](const std::string& reason) {
        if (FFd >= 0) ::close(FFd);
        throw EmekError("Cannot open file " + path + ": " + reason);
    };
    // The reason is built from errno before fail closes the descriptor. FInfo describes the opened
    // file, even if the path later names another one.
    if (FFd < 0 || ::fstat(FFd, &FInfo) != 0) fail(SystemReason(errno));
    if (S_ISDIR(FInfo.st_mode)) fail(SystemReason(EISDIR));
    if (!S_ISREG(FInfo.st_mode)) fail("it is not a regular file");
}

TReadFile::~TReadFile() {
    ::close(FFd);
}

TFolder& TFolder::operator=(TFolder&& other) noexcept {
    // Moving an object onto itself would otherwise close the descriptor and lose it. The source is
    // set to -1 so that two objects never own the same descriptor.
    if (this != &other) {
        Close();
        FFd = other.FFd;
        FNew = other.FNew;
        other.FFd = -1;
    }
    return *this;
}

void TFolder::Close() {
    if (FFd >= 0) ::close(FFd);
    FFd = -1;
}

TFolder TFolder::Open(const std::string& path) {
    // Does not throw: a failed open gives a folder that is not Valid, and the caller decides what
    // that means. Links in the path are followed.
    return TFolder(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
}

TFolder TFolder::OpenMade(const std::string& path) {
    std::string shown = path;
    // Only the name for messages loses its slash; the root "/" keeps its own.
    if (shown.size() > 1 && shown.back() == '/') shown.pop_back();
    std::error_code ec;
    // An error here is not final. What counts is whether the folder opens afterwards; if it does
    // not, this first error is the preferred reason.
    std::filesystem::create_directories(path, ec);
    TFolder folder = Open(path);
    if (!folder.Valid()) Fail(kCreateFolder, shown, ec ? ec.value() : errno);
    return folder;
}

TFolder TFolder::OpenPrivate(const std::string& path) {
    std::error_code ec;
    const std::filesystem::path folder(path);
    // A parent that could not be made shows itself in the mkdir below, so ec is not looked at.
    if (folder.has_parent_path()) std::filesystem::create_directories(folder.parent_path(), ec);
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) Fail(kCreateFolder, path, errno);
    // O_NOFOLLOW guards the last part of the path only; links among the parents are followed. The
    // later checks use this descriptor and so concern the same folder that is returned.
    TFolder opened(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat info;
    if (!opened.Valid()) {
        const int error = errno;
        // Opening a link this way fails with a general error code, so the name is looked at again
        // to give the user the real reason.
        if (::lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode)) {
            throw EmekError("The folder " + path + " is a symbolic link; nothing is written into it.");
        }
        Fail(kCreateFolder, path, error);
    }
    if (::fstat(opened.FFd, &info) != 0) Fail(kCreateFolder, path, errno);
    if (info.st_uid != ::geteuid()) {
        throw EmekError("The folder " + path +
                        " belongs to another user; nothing is written into it.");
    }
    // Applies to a folder that existed before with wider access. Bits are taken away, never added:
    // 0755 becomes 0700, and 0550 becomes 0500.
    if ((info.st_mode & 077) != 0 && ::fchmod(opened.FFd, info.st_mode & 0700) != 0) {
        Fail(kCreateFolder, path, errno);
    }
    return opened;
}

TFolder TFolder::OpenChild(std::string_view name, bool create, const std::string& shown) const {
    const std::string child(name);
    bool made = false;
    if (create) {
        // A folder that is already there is fine. Remembering who made it matters: FNew lets
        // Replace skip its look at the target, since a folder just made is empty.
        made = ::mkdirat(FFd, child.c_str(), 0777) == 0;
        if (!made && errno != EEXIST) Fail(kCreateFolder, shown, errno);
    }
    const int fd = ::openat(FFd, child.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0) {
        TFolder folder(fd);
        folder.FNew = made;
        return folder;
    }
    const int error = errno;
    struct stat info;
    // This must come before the test for a missing folder: a link can also fail with ENOTDIR and
    // would then pass as absent. A link therefore throws even when create is false.
    if (::fstatat(FFd, child.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(info.st_mode)) {
        throw EmekError("The folder " + shown + " is a symbolic link; nothing is written into it.");
    }
    // Without create, a missing child or one that is no folder is an ordinary answer, an invalid
    // TFolder. Other errors, such as a denied access, still throw.
    if (!create && (error == ENOENT || error == ENOTDIR)) return TFolder();
    Fail(kCreateFolder, shown, error);
}

TFolder TFolder::OpenParent(dev_t device, ino_t inode) const {
    TFolder parent(::openat(FFd, "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    struct stat info;
    // If this folder was moved, ".." leads somewhere else. Device and inode together identify a
    // folder, so a parent other than the expected one comes back as invalid.
    if (!parent.Valid() || ::fstat(parent.FFd, &info) != 0 || info.st_dev != device ||
        info.st_ino != inode) {
        return TFolder();
    }
    return parent;
}

bool TFolder::TryLock() const {
    // Does not wait: false when another holder has the lock, and also on any other error. The lock
    // belongs to the open descriptor, so the folder must stay open as long as the lock is needed.
    return ::flock(FFd, LOCK_EX | LOCK_NB) == 0;
}

bool TFolder::Exists(std::string_view name) const {
    const std::string entry(name);
    struct stat info;
    // Looks at the entry itself, so a link whose target is gone still counts as existing. An error
    // counts as not existing.
    return ::fstatat(FFd, entry.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0;
}

bool TFolder::Holds(std::string_view name, std::string_view text) const {
    const std::string file(name);
    FileHandle handle(::openat(FFd, file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat info;
    // Comparing sizes first spares reading a file that cannot be equal.
    if (handle.Get() < 0 || ::fstat(handle.Get(), &info) != 0 || !S_ISREG(info.st_mode) ||
        static_cast<std::size_t>(info.st_size) != text.size()) {
        return false;
    }
    char buffer[65536];
    std::size_t at = 0;
    while (at < text.size()) {
        const ssize_t got = ::read(handle.Get(), buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        // The length is compared before memcmp, as a file that grew could return more bytes than
        // text has left. An early end, from a file that shrank, is a difference too.
        if (got <= 0 || static_cast<std::size_t>(got) > text.size() - at ||
            std::memcmp(buffer, text.data() + at, static_cast<std::size_t>(got)) != 0) {
            return false;
        }
        at += static_cast<std::size_t>(got);
    }
    char more;
    // The file must end exactly here. For empty text this is the only read, and it catches bytes
    // added after the size was taken.
    return ::read(handle.Get(), &more, 1) == 0;
}

TFolder TFolder::Find(std::string_view name) const {
    const std::string child(name);
    return TFolder(::openat(FFd, child.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}

bool TFolder::RemoveFile(std::string_view name) const {
    const std::string file(name);
    struct stat info;
    // Links, folders and special files are left alone and give false, as does a missing name.
    return ::fstatat(FFd, file.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(info.st_mode) &&
           ::unlinkat(FFd, file.c_str(), 0) == 0;
}

bool TFolder::RemoveEmptyFolder(std::string_view name) const {
    const std::string folder(name);
    // The system refuses to remove a folder that still has entries, so no content can be lost
    // here.
    return ::unlinkat(FFd, folder.c_str(), AT_REMOVEDIR) == 0;
}

void TFolder::Identity(dev_t& device, ino_t& inode) const {
    // Zeroed first, so that a failed fstat gives device 0 and inode 0 rather than leftover memory.
    struct stat info {};
    ::fstat(FFd, &info);
    device = info.st_dev;
    inode = info.st_ino;
}

namespace {

// The hash: the length first, then eight bytes at a time, each multiplied
// into the state and mixed down, then the bytes left over; a 64-bit
// finisher spreads every bit over the result.
constexpr std::uint64_t kMultiplier = 0xC6A4A7935BD1E995ULL;

std::uint64_t HashStart(std::uint64_t size) {
    return 0x9E3779B97F4A7C15ULL ^ (size * kMultiplier);
}

inline std::uint64_t HashWord(std::uint64_t hash, const char* p) {
    // memcpy allows any alignment. The word takes the machine's byte order, so the same text
    // hashes differently on little-endian and big-endian machines.
    std::uint64_t word;
    std::memcpy(&word, p, 8);
    word *= kMultiplier;
    word ^= word >> 47;
    word *= kMultiplier;
    hash ^= word;
    return hash * kMultiplier;
}

// Needs left below 8, as the rest is copied into a single word padded with zeros. "a" and "a" plus
// a zero byte give the same word; the size in the starting value tells them apart.
std::uint64_t HashEnd(std::uint64_t hash, const char* p, std::size_t left) {
    if (left > 0) {
        std::uint64_t word = 0;
        std::memcpy(&word, p, left);
        hash ^= word;
        hash *= kMultiplier;
    }
    hash ^= hash >> 47;
    hash *= kMultiplier;
    hash ^= hash >> 47;
    return hash;
}

}  // namespace

std::uint64_t ContentHash(std::string_view text) {
    std::uint64_t hash = HashStart(text.size());
    const char* p = text.data();
    std::size_t left = text.size();
    for (; left >= 8; p += 8, left -= 8) hash = HashWord(hash, p);
    return HashEnd(hash, p, left);
}

// The size enters the hash first, so it has to be known before any content. Final matches
// ContentHash only if the pieces add up to exactly this size.
TContentHasher::TContentHasher(std::uint64_t size) : FHash(HashStart(size)) {}

void TContentHasher::Add(std::string_view piece) {
    const char* p = piece.data();
    std::size_t left = piece.size();
    // Tops up the word left over from the last call, so the cut between pieces does not affect the
    // result. Pieces of 5 and 6 bytes: 5 wait, 3 complete the word, and the last 3 wait.
    if (FPendingSize > 0) {
        const std::size_t take = std::min(left, 8 - FPendingSize);
        std::memcpy(FPending + FPendingSize, p, take);
        FPendingSize += take;
        p += take;
        left -= take;
        // Still short of a word. Going on would overwrite the waiting bytes and set their count to
        // zero.
        if (FPendingSize < 8) return;
        FHash = HashWord(FHash, FPending);
        FPendingSize = 0;
    }
    for (; left >= 8; p += 8, left -= 8) FHash = HashWord(FHash, p);
    std::memcpy(FPending, p, left);
    FPendingSize = left;
}

std::uint64_t TContentHasher::Final() {
    // Changes nothing in the object; the bytes still waiting serve as the tail.
    return HashEnd(FHash, FPending, FPendingSize);
}

bool FileContentHash(int folder, const std::string& name, std::uint64_t& hash) {
    FileHandle file(::openat(folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat info;
    // Answers false for what cannot be opened or is not a regular file, links included. The output
    // hash is set only on success.
    if (file.Get() < 0 || ::fstat(file.Get(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
    TContentHasher hasher(static_cast<std::uint64_t>(info.st_size));
    std::string buffer(1 << 20, '\0');
    std::uint64_t total = 0;
    for (;;) {
        const ssize_t got = ::read(file.Get(), buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return false;
        if (got == 0) break;
        hasher.Add(std::string_view(buffer.data(), static_cast<std::size_t>(got)));
        total += static_cast<std::uint64_t>(got);
    }
    // The hash began with the size from fstat, so with another byte count it would match neither
    // the old file nor the new one.
    if (total != static_cast<std::uint64_t>(info.st_size)) return false;  // changed meanwhile
    hash = hasher.Final();
    return true;
}

int TFolder::RemoveDeadTemporaries() const {
    // A second descriptor is needed because fdopendir takes it over and closedir closes it; FFd
    // must stay open for the folder's other work.
    const int fd = ::openat(FFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return 0;
    DIR* listing = ::fdopendir(fd);
    if (!listing) {
        ::close(fd);
        return 0;
    }
    int removed = 0;
    while (const dirent* entry = ::readdir(listing)) {
        // ".quillmark-PID-N.tmp", digits only.
        const std::string_view name(entry->d_name);
        // The name must be longer than prefix and suffix together, so the two cannot overlap and
        // something is left between them.
        if (name.size() <= kTemporaryPrefix.size() + kTemporarySuffix.size() ||
            !name.starts_with(kTemporaryPrefix) || !name.ends_with(kTemporarySuffix)) {
            continue;
        }
        const std::string_view middle = name.substr(
            kTemporaryPrefix.size(), name.size() - kTemporaryPrefix.size() - kTemporarySuffix.size());
        const std::size_t dash = middle.find('-');
        // Takes "123-4" but not "-4", "123-" or "1-2-3". At most nine digits are allowed before
        // the dash, so the number fits both stol and a 32-bit pid_t.
        if (dash == 0 || dash == std::string_view::npos || dash + 1 == middle.size() ||
            middle.find_first_not_of("0123456789-") != std::string_view::npos ||
            middle.find('-', dash + 1) != std::string_view::npos || dash > 9) {
            continue;
        }
        const pid_t pid = static_cast<pid_t>(std::stol(std::string(middle.substr(0, dash))));
        // kill treats 0 and negative numbers as process groups, so they must not reach it. Files
        // of this process are skipped, as another thread may be writing them.
        if (pid <= 0 || pid == ::getpid()) continue;
        // Signal 0 delivers nothing and only tests for the process. EPERM means it exists under
        // another user, so ESRCH alone proves it gone.
        if (::kill(pid, 0) == 0 || errno != ESRCH) continue;  // it runs, or may
        struct stat info;
        // Even with a dead writer, the entry goes only if it is a regular file owned by this user.
        if (::fstatat(FFd, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISREG(info.st_mode) && info.st_uid == ::geteuid() &&
            ::unlinkat(FFd, entry->d_name, 0) == 0) {
            ++removed;
        }
    }
    ::closedir(listing);
    return removed;
}

namespace {

// Stamp and Replace both fill through here, so a stamp taken while writing can be compared with
// one taken later from the name.
void FillStamp(const struct stat& info, TFileStamp& stamp) {
    stamp.Size = static_cast<std::uint64_t>(info.st_size);
    stamp.Seconds = info.st_mtim.tv_sec;
    stamp.Nanoseconds = info.st_mtim.tv_nsec;
}

}  // namespace

bool TFolder::Stamp(std::string_view name, TFileStamp& stamp) const {
    const std::string file(name);
    struct stat info;
    // On false, stamp keeps its old values.
    if (::fstatat(FFd, file.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(info.st_mode)) {
        return false;
    }
    FillStamp(info, stamp);
    return true;
}

void TFolder::ReplaceFile(std::string_view name, std::string_view text,
                          const TReplaceOptions& options, const std::string& shown,
                          TFileStamp* written) const {
    ReplaceFile(name, OnePiece(text), options, shown, written);
}

void TFolder::ReplaceFile(std::string_view name, const TTextPieces& text,
                          const TReplaceOptions& options, const std::string& shown,
                          TFileStamp* written) const {
    // The text passes its pieces to the inner function, which answers false when a write fails.
    // Replace may run this body a second time on another file, so the text must be able to produce
    // itself again from the start.
    Replace(
        name,
        [&text](int fd) { return text([fd](std::string_view piece) { return WriteAll(fd, piece); }); },
        options, shown, written);
}

namespace {

// Copies length bytes from source at offset to the same place in target:
// by the system where it can, else through a buffer. False with errno set.
bool CopyRange(int source, int target, off_t offset, off_t length, bool& systemCopies) {
    while (length > 0 && systemCopies) {
        // The call moves the offsets it is given, so it gets copies; offset and length advance
        // only by what was really copied.
        off_t in = offset, out = offset;
        const ssize_t copied = ::copy_file_range(source, &in, target, &out,
                                                 static_cast<std::size_t>(length), 0);
        if (copied > 0) {
            offset += copied;
            length -= copied;
            continue;
        }
        if (copied == 0) {  // the source ended early: it shrank meanwhile
            errno = EIO;
            return false;
        }
        if (errno == EINTR) continue;
        // Not between these files or on this system: copy through a buffer.
        if (errno != EXDEV && errno != ENOSYS && errno != EINVAL && errno != EOPNOTSUPP &&
            errno != EPERM) {
            return false;
        }
        // Remembered by the caller for the ranges still to come. The loop below takes over at the
        // current offset, so what the system already copied is not copied again.
        systemCopies = false;
    }
    static constexpr std::size_t kPiece = 1 << 20;
    std::string buffer;
    while (length > 0) {
        if (buffer.empty()) buffer.resize(kPiece);
        const ssize_t got = ::pread(source, buffer.data(),
                                    std::min<std::size_t>(kPiece, static_cast<std::size_t>(length)),
                                    offset);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) {
            // A read of zero bytes is no error to the system and leaves errno alone, so a reason
            // is set here for the message.
            if (got == 0) errno = EIO;
            return false;
        }
        for (ssize_t done = 0; done < got;) {
            const ssize_t put = ::pwrite(target, buffer.data() + done,
                                         static_cast<std::size_t>(got - done), offset + done);
            if (put < 0 && errno == EINTR) continue;
            if (put < 0) return false;
            done += put;
        }
        offset += got;
        length -= got;
    }
    return true;
}

}  // namespace

void TFolder::CopyFile(std::string_view name, int source, const std::string& sourceShown,
                       const TReplaceOptions& options, const std::string& shown,
                       TFileStamp* written) const {
    struct stat info;
    if (::fstat(source, &info) != 0) Fail("Cannot read file", sourceShown, errno);
    if (!S_ISREG(info.st_mode)) Fail("Cannot read file", sourceShown, "it is not a regular file");
    // The copy is held to this size: bytes added to the source later are left out, and a source
    // that shrinks inside a data range fails the copy.
    const off_t size = info.st_size;
    Replace(
        name,
        [&](int fd) {
            // The parts that hold data, each copied to its place; the holes
            // between them stay holes, and the size is set at the end.
            bool systemCopies = true;
            // In a 10 MiB file with data in its first MiB, the first round copies 0 to 1 MiB, the
            // second finds only a hole and stops, and ftruncate then sets 10 MiB. Offsets are
            // explicit, so the body can run again from the start.
            for (off_t at = 0; at < size;) {
                off_t data = ::lseek(source, at, SEEK_DATA);
                if (data < 0) {
                    if (errno == ENXIO) break;  // only a hole is left
                    data = at;                  // no holes known here: all of it
                }
                off_t hole = ::lseek(source, data, SEEK_HOLE);
                // The end of a file counts as a hole, so a file without holes is one range. If the
                // source grew and its next data lies past size, the length turns negative and
                // CopyRange does nothing.
                if (hole < 0 || hole > size) hole = size;
                if (!CopyRange(source, fd, data, hole - data, systemCopies)) return false;
                at = hole;
            }
            // Needed when the file ends in a hole, as nothing was written there and the target
            // would be too short.
            return ::ftruncate(fd, size) == 0;
        },
        options, shown, written);
}

// Tries three ways in turn: an unnamed file linked straight to a free name, an unnamed file linked
// to a temporary name and renamed, and a temporary file named from the start. Until the last step
// an existing target stays untouched, so a failure while writing leaves the old content in place.
void TFolder::Replace(std::string_view name, const std::function<bool(int fd)>& body,
                      const TReplaceOptions& options, const std::string& shown,
                      TFileStamp* written) const {
    const std::string target(name);

    // What stands at the name decides the new file's permissions. In a
    // folder just made nothing stands there, unless the name turns out to
    // be taken after all.
    struct stat old;
    mode_t mode = options.NewFileMode >= 0 ? static_cast<mode_t>(options.NewFileMode) : 0666;
    // keep asks for the mode to be set exactly; otherwise the umask decides what remains of 0666.
    bool exists = false, keep = options.NewFileMode >= 0;  // exactly that mode
    auto inspect = [&] {
        if (::fstatat(FFd, target.c_str(), &old, AT_SYMLINK_NOFOLLOW) != 0) return;
        exists = true;
        if (S_ISDIR(old.st_mode)) Fail(kCreateFile, shown, EISDIR);
        // The permissions of an existing regular file win over NewFileMode.
        if (S_ISREG(old.st_mode)) {
            keep = true;
            mode = old.st_mode & 07777;
            // Renaming over a file needs write access to the folder, not to the file, so a
            // read-only file would be replaced without this test. The mode bits are tested
            // separately because faccessat lets root pass.
            if (options.RefuseReadOnly) {
                if ((old.st_mode & 0222) == 0) Fail(kCreateFile, shown, EACCES);
                if (::faccessat(FFd, target.c_str(), W_OK, AT_EACCESS) != 0) {
                    Fail(kCreateFile, shown, errno);
                }
            }
        } else if (!S_ISLNK(old.st_mode)) {
            Fail(kCreateFile, shown, "it is not a regular file");
        }
    };
    if (!FNew) inspect();
    // The new file never has more permissions than the old one, not even
    // for a moment: it is created with them (less the umask) and given them
    // exactly before a byte is written.
    auto fill = [&](FileHandle& file) {
        if (keep) {
            if (exists && (old.st_uid != ::geteuid() || old.st_gid != ::getegid())) {
                // Comes before fchmod because a change of owner can clear the set-user and
                // set-group bits. Ordinary users may not give files away, so a failure is accepted
                // and the file stays with this user.
                [[maybe_unused]] const int ignored = ::fchown(file.Get(), old.st_uid, old.st_gid);
            }
            ::fchmod(file.Get(), mode);
        }
        // The content is synced while the file has no final name, so after a power cut that name
        // does not stand for data that never reached the disk.
        if (!body(file.Get()) || (options.Sync && ::fsync(file.Get()) != 0)) {
            return false;
        }
        // Set after the body, since writing would move the modification time again. The access
        // time is left out.
        if (options.ModifiedAs) {
            const struct timespec times[2] = {{0, UTIME_OMIT},
                                              {static_cast<time_t>(options.ModifiedAs->Seconds),
                                               static_cast<long>(options.ModifiedAs->Nanoseconds)}};
            if (::futimens(file.Get(), times) != 0) return false;
        }
        struct stat info;
        // Read after the times are set, so the stamp carries them; the later link or rename does
        // not change size or modification time.
        if (written && ::fstat(file.Get(), &info) == 0) FillStamp(info, *written);
        return true;
    };
    auto closeOrRemove = [&](FileHandle& file, const std::string& linked) {
        // Runs once the file has a name, so a failed close must also take that name away again.
        // Replacing an old file, it comes before the rename, and the old content survives.
        if (file.Close()) return;
        const int error = errno;
        ::unlinkat(FFd, linked.c_str(), 0);
        Fail(kWriteError, shown, error);
    };
    auto syncFolder = [&] {
        if (options.Sync) ::fsync(FFd);  // the new name itself survives a power cut
    };

    // An unnamed file, which leaves nothing behind when the program dies
    // before it has a name. A new file gets its name at once, complete; an
    // old one is replaced by renaming a temporary name over it.
    std::string temporary;
    {
        // Needs support from the file system; where that is missing, the open fails and the named
        // temporary file further down is used.
        FileHandle file(::openat(FFd, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, mode));
        if (file.Get() >= 0) {
            if (!fill(file)) Fail(kWriteError, shown, errno);
            // The unnamed file gets a name: directly where the system lets
            // this process (AT_EMPTY_PATH wants a capability), else through
            // its entry in /proc.
            static std::atomic<bool> emptyPathRefused{false};
            const std::string self = "/proc/self/fd/" + std::to_string(file.Get());
            auto link = [&](const std::string& to) {
                if (!emptyPathRefused.load(std::memory_order_relaxed)) {
                    if (::linkat(file.Get(), "", FFd, to.c_str(), AT_EMPTY_PATH) == 0) return true;
                    // A taken name is no refusal of the method, and the way through /proc would
                    // meet the same name. Any other error switches all later calls of this process
                    // to /proc.
                    if (errno == EEXIST) return false;
                    emptyPathRefused.store(true, std::memory_order_relaxed);
                }
                // The entry in /proc is itself a link, so it has to be followed to reach the open
                // file.
                return ::linkat(AT_FDCWD, self.c_str(), FFd, to.c_str(), AT_SYMLINK_FOLLOW) == 0;
            };
            if (!exists) {
                // linkat never overwrites, so the target appears here only if the name is still
                // free, and then with its full content.
                if (link(target)) {
                    closeOrRemove(file, target);
                    syncFolder();
                    return;
                }
                if (errno == EEXIST && FNew) inspect();  // taken after all: replace it
            }
            for (int attempt = 0; attempt < 100; ++attempt) {
                temporary = TemporaryName();
                if (link(temporary)) {
                    break;
                }
                const int error = errno;
                temporary.clear();
                // A taken temporary name is worth another try; any other error means linking does
                // not work here. The empty name then sends the work to the named file below.
                if (error != EEXIST) break;
            }
            if (!temporary.empty()) closeOrRemove(file, temporary);
        }
    }
    // A named temporary file where the file system has no unnamed ones.
    if (temporary.empty()) {
        // Also reached when the unnamed file was filled but could not be linked; its content is
        // gone, so fill runs again on this file.
        int fd = -1;
        for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
            temporary = TemporaryName();
            // O_EXCL makes the open fail on any existing name, so another process's file is never
            // opened, and the loop moves on to the next number.
            fd = ::openat(FFd, temporary.c_str(),
                          O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
            if (fd < 0 && errno != EEXIST) break;
        }
        if (fd < 0) Fail(kCreateFile, shown, errno);
        FileHandle file(fd);
        bool filled = false;
        try {
            filled = fill(file);
        } catch (...) {  // the text could not be made: nothing may stay behind
            ::unlinkat(FFd, temporary.c_str(), 0);
            throw;
        }
        if (!filled) {
            const int error = errno;
            ::unlinkat(FFd, temporary.c_str(), 0);
            Fail(kWriteError, shown, error);
        }
        closeOrRemove(file, temporary);
    }

    // Both names are in the same folder, so the change happens in one step and the target name is
    // never missing in between.
    if (::renameat(FFd, temporary.c_str(), FFd, target.c_str()) != 0) {
        const int error = errno;
        ::unlinkat(FFd, temporary.c_str(), 0);
        Fail(kCreateFile, shown, error);
    }
    syncFolder();
}

void ReplaceFileAt(const std::string& path, std::string_view text, const TReplaceOptions& options,
                   bool followLink) {
    ReplaceFileAt(path, OnePiece(text), options, followLink);
}

void ReplaceFileAt(const std::string& path, const TTextPieces& text, const TReplaceOptions& options,
                   bool followLink) {
    namespace fs = std::filesystem;
    fs::path target(path);
    std::error_code ec;
    // Following the link means writing beside the real file, so the link survives and the rename
    // stays within one folder. Otherwise Replace puts a regular file in the link's place.
    if (followLink && fs::is_symlink(target, ec)) {
        const fs::path resolved = fs::weakly_canonical(target, ec);
        if (!ec) target = resolved;
    }
    const std::string name = target.filename().string();
    // A path such as "notes/" has no file name at its end and is reported as a folder.
    if (name.empty() || name == "." || name == "..") Fail(kCreateFile, path, EISDIR);
    const TFolder folder =
        TFolder::Open(target.has_parent_path() ? target.parent_path().string() : ".");
    if (!folder.Valid()) Fail(kCreateFile, path, errno);
    // Messages show the path as the caller gave it, even when a link led elsewhere.
    folder.ReplaceFile(name, text, options, path);
}
