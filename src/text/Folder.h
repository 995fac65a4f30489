#pragma once

// Folders opened once and files written into them by name, so that what the
// program writes can never be half a file and never goes through a symbolic
// link. Every file the program writes (the site file, generated pages) goes
// through TFolder::ReplaceFile.
//
// Failures raise EmekError with a message that names the file or folder and
// gives the system's reason: "Cannot create file NAME: REASON", "Stream write
// error in NAME: REASON", "Cannot create folder NAME: REASON", "Cannot open
// folder NAME: REASON".

#include <sys/stat.h>
#include <sys/types.h>

#include <functional>
#include <string>
#include <string_view>

// What tells a file's content without reading it: its size and modification
// time as the system has them, and a hash of the bytes that were written.
struct TFileStamp {
    std::uint64_t Size = 0;
    std::int64_t Seconds = 0;
    std::int64_t Nanoseconds = 0;
    std::uint64_t Hash = 0;
};

struct TReplaceOptions {
    // Flush the file and the folder entry to the device before returning
    // (the site file; generated pages can be written again).
    bool Sync = false;
    // Refuse to replace a file the user may not write (as an editor does):
    // one without write permission for this user, or with no write
    // permission bit at all (which even the superuser is told about).
    bool RefuseReadOnly = false;
    // The permissions a file gets that does not exist yet; -1 for the usual
    // ones (read and write for all, less the umask).
    int NewFileMode = -1;
    // The modification time the new file gets (a copy keeps its source's);
    // none: the time it is written.
    const TFileStamp* ModifiedAs = nullptr;
};

// Takes one piece of a text; false when it could not (errno tells why).
using TTextPut = std::function<bool(std::string_view piece)>;
// A text made in pieces while it is written, so that a long one never stands
// whole in memory: called with put, it gives put each piece in order and
// stops, returning false, as soon as put returns false.
using TTextPieces = std::function<bool(const TTextPut& put)>;
// The text in one piece (it must outlive the call that writes it).
inline TTextPieces OnePiece(std::string_view text) {
    return [text](const auto& put) { return put(text); };
}

// A 64-bit hash of text, the same in every run and every build.
std::uint64_t ContentHash(std::string_view text);

// The same hash of a text given in pieces whose total size is known at the
// start (a file read in parts): Add each piece in order, then Final.
class TContentHasher {
public:
    explicit TContentHasher(std::uint64_t size);
    void Add(std::string_view piece);
    std::uint64_t Final();

private:
    std::uint64_t FHash;
    char FPending[8];
    std::size_t FPendingSize = 0;
};

// The hash of the regular file name in folder (a descriptor), read in
// pieces; false when it cannot be read.
bool FileContentHash(int folder, const std::string& name, std::uint64_t& hash);

// The name part of the temporary files ReplaceFile makes: ".quillmark-PID-N.tmp".
inline constexpr std::string_view kTemporaryPrefix = ".quillmark-";
inline constexpr std::string_view kTemporarySuffix = ".tmp";

// One open folder. Moving hands the folder over; the last owner closes it.
class TFolder {
public:
    TFolder() = default;
    ~TFolder() { Close(); }
    TFolder(TFolder&& other) noexcept : FFd(other.FFd), FNew(other.FNew) { other.FFd = -1; }
    TFolder& operator=(TFolder&& other) noexcept;
    TFolder(const TFolder&) = delete;
    TFolder& operator=(const TFolder&) = delete;

    // Opens the folder at path; links within the path are followed (the user
    // named it). Not Valid, with errno set, when it cannot be opened.
    static TFolder Open(const std::string& path);

    // Opens the folder at path, made first with the folders above it when
    // it is missing. Refused with "Cannot create folder PATH: REASON" (PATH
    // without a final "/") when it cannot be made or opened: below a regular
    // file, in a folder the user may not write, and so on.
    static TFolder OpenMade(const std::string& path);

    // Opens a folder of this user's own at path, made with permissions for
    // this user alone when it is missing (the folders above it are made as
    // usual). The last step is never followed as a link, and a folder that
    // others may enter loses those permissions (on the folder itself, never
    // through a link). Refused, with a message naming it: "The folder PATH
    // is a symbolic link; nothing is written into it.", "The folder PATH
    // belongs to another user; nothing is written into it.", "Cannot create
    // folder PATH: REASON".
    static TFolder OpenPrivate(const std::string& path);

    // Opens the folder name inside this one without following a link, after
    // creating it when create is set (the folder is then New). A name that is a symbolic link fails
    // with "The folder SHOWN is a symbolic link; nothing is written into
    // it."; one that is not a folder, or cannot be created, with "Cannot
    // create folder SHOWN: REASON". With create unset, a missing folder gives
    // a TFolder that is not Valid.
    TFolder OpenChild(std::string_view name, bool create, const std::string& shown) const;

    // Opens the folder above this one; not Valid when that is no longer the
    // folder of the given identity (something was moved meanwhile).
    TFolder OpenParent(dev_t device, ino_t inode) const;

    // Replaces the file name in this folder with text, or creates it: the
    // text goes to a new, unnamed or temporary file in this folder with the
    // old file's permissions (and owner, where the system lets us), which is
    // then renamed over the name. A reader sees the old file or the new one,
    // never a part; a failure removes the temporary file and leaves the old
    // one whole. A symbolic link named name is replaced itself, as a rename
    // does; what it pointed to is not touched. shown is the file's name in
    // messages.
    // With written, its size and modification time are given back.
    void ReplaceFile(std::string_view name, std::string_view text, const TReplaceOptions& options,
                     const std::string& shown, TFileStamp* written = nullptr) const;
    // The same with a text made in pieces as it is written.
    void ReplaceFile(std::string_view name, const TTextPieces& text, const TReplaceOptions& options,
                     const std::string& shown, TFileStamp* written = nullptr) const;
    // The same with the bytes of the open regular file source, copied by
    // the system where it can (copy_file_range), else in pieces of 1 MB, so
    // that a large file never stands in memory; holes in a sparse source
    // stay holes. sourceShown names the source in messages ("Cannot read
    // file SOURCE: REASON").
    void CopyFile(std::string_view name, int source, const std::string& sourceShown,
                  const TReplaceOptions& options, const std::string& shown,
                  TFileStamp* written = nullptr) const;
    // The size and modification time of the regular file name (not a link);
    // false when there is none.
    bool Stamp(std::string_view name, TFileStamp& stamp) const;

    // True when anything stands at name in this folder: a file, a folder,
    // a symbolic link (not followed, so a dangling one too).
    bool Exists(std::string_view name) const;
    // True when the file name in this folder is a regular file holding
    // exactly text (a link or anything else is not).
    bool Holds(std::string_view name, std::string_view text) const;
    // Opens the folder name inside this one when it is a folder and not a
    // link; not Valid otherwise. Never creates anything, never fails.
    TFolder Find(std::string_view name) const;
    // Removes the file name from this folder when it is a regular file (not
    // a link, not a folder); true when it was removed.
    bool RemoveFile(std::string_view name) const;
    // Removes the folder name from this folder when it is an empty folder;
    // true when it was removed.
    bool RemoveEmptyFolder(std::string_view name) const;

    // Takes an exclusive lock on the folder, held until it is closed; false
    // when another process (or another open of it) holds one.
    bool TryLock() const;

    // Removes the temporary files that ReplaceFile of a process that no
    // longer runs left in this folder (a kill between naming the file and
    // renaming it over its target leaves one): only regular files of this
    // user, named as ReplaceFile names them, whose process is gone. Returns
    // how many it removed.
    int RemoveDeadTemporaries() const;

    // The folder's device and inode.
    void Identity(dev_t& device, ino_t& inode) const;

    bool Valid() const { return FFd >= 0; }
    // True when OpenChild made the folder: files written into it look for
    // an old file of their name only when the name turns out to be taken.
    bool New() const { return FNew; }
    int Descriptor() const { return FFd; }
    void Close();

private:
    explicit TFolder(int fd) : FFd(fd) {}
    // ReplaceFile with what writes the new file's bytes into the open file
    // (false with errno set when it could not).
    void Replace(std::string_view name, const std::function<bool(int fd)>& body,
                 const TReplaceOptions& options, const std::string& shown,
                 TFileStamp* written) const;
    int FFd = -1;
    bool FNew = false;
};

// A log that only grows, for what must be known before the work it
// announces is done: each Append is in the file before it returns (in the
// system's cache, which a process that is killed does not take with it; with
// sync, on the device too, which costs the wait for everything written
// before it on most file systems). It is opened in its folder without
// following a link (a link of its name is replaced by a new log; anything
// else but a regular file is refused), so nothing is ever written through
// one. A kill or a power cut can cut the last entry short; its reader must
// expect that.
class TAppendLog {
public:
    TAppendLog() = default;
    ~TAppendLog() { Close(); }
    TAppendLog(const TAppendLog&) = delete;
    TAppendLog& operator=(const TAppendLog&) = delete;

    // Opens the log name in folder, created with header when it is new or
    // empty; shown is its name in messages. Raises "Cannot create file
    // SHOWN: REASON".
    void Open(const TFolder& folder, std::string_view name, std::string_view header,
              const std::string& shown);
    // Adds text at the end; with sync, waits until it is on the device.
    // Raises "Stream write error in SHOWN: REASON".
    void Append(std::string_view text, bool sync = false);
    bool IsOpen() const { return FFd >= 0; }
    void Close();

private:
    int FFd = -1;
    std::string FShown;
};

// A regular file open for reading, closed when it goes: opened without
// waiting, so that a FIFO or a device named as a file is refused at once
// instead of blocking the program, and, unless followLink, not through a
// symbolic link. Failures raise "Cannot open file PATH: REASON".
class TReadFile {
public:
    explicit TReadFile(const std::string& path, bool followLink = true);
    ~TReadFile();
    TReadFile(const TReadFile&) = delete;
    TReadFile& operator=(const TReadFile&) = delete;
    int Descriptor() const { return FFd; }
    // What the system said of it when it was opened.
    const struct stat& Info() const { return FInfo; }

private:
    int FFd;
    struct stat FInfo;
};

// The system's text for an error number ("No such file or directory").
std::string SystemReason(int error);

// Replaces the file at path as TFolder::ReplaceFile does, in the folder that
// holds it. With followLink, a path that is a symbolic link has the file it
// names replaced and the link stays.
void ReplaceFileAt(const std::string& path, std::string_view text, const TReplaceOptions& options,
                   bool followLink);
void ReplaceFileAt(const std::string& path, const TTextPieces& text, const TReplaceOptions& options,
                   bool followLink);
