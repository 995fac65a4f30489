#pragma once

// A folder on a server as a publish sees it: reached over one connection,
// with each batch of operations sent with many requests in flight, so that
// the cost of a batch is a few round trips, not one per file. Paths are
// relative to the folder, names joined by "/" (as the output folder's list
// has them); the folder itself is "".
//
// Every operation on one path that fails is reported with the server's
// reason and the path in the result; a connection that fails (dropped,
// closed) raises EmekError naming the server, after which no further
// operation is tried.
//
// Nothing is made, written or removed below a folder on the server that is
// not known to be a real folder (a symbolic link there is not followed, and
// what lies below it is left with an error saying so), the folder itself
// included; folders above the folder itself are the server's own business.
// The folders written into or removed from lose what uploads cut off there
// left: the regular files named as an upload's temporary files.

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "Folder.h"

class TRemoteFiles {
public:
    virtual ~TRemoteFiles() = default;

    // What stands at a path, as lstat tells it (a link is not followed).
    enum class TKind { None, File, Folder, Other };
    struct TEntry {
        TKind Kind = TKind::None;
        std::uint64_t Size = 0;
    };
    // The folder itself: made (with the folders above it) when missing.
    // Raises EmekError when it cannot be made, is not a folder, or is a
    // symbolic link.
    virtual void OpenRoot() = 0;
    // What stands at each path.
    virtual std::vector<TEntry> Stat(const std::vector<std::string>& paths) = 0;
    // The names in each folder ("" for the root; names only, "." and ".."
    // left out), with what each is. A folder that cannot be read gives an
    // empty list.
    struct TListed {
        std::string Name;
        TEntry Entry;
    };
    virtual std::vector<std::vector<TListed>> List(const std::vector<std::string>& folders) = 0;

    // Reads the regular file at path, at most maxSize bytes (more: an
    // error). False when there is none; raises EmekError when it cannot be
    // read or is larger, or when a folder on its way (the folder itself
    // too) is a symbolic link.
    // With known: a copy of the file from an earlier read or write, taken
    // in place of reading while the file keeps the size and modification
    // time it had then (the quick check rsync makes of each file); given
    // back as what was read, with the file's size and time.
    struct TKnownFile {
        bool Valid = false;
        std::uint64_t Size = 0;
        std::uint32_t Time = 0;  // seconds since 1970
        std::string Text;
    };
    virtual bool ReadFile(const std::string& path, std::string& text, std::size_t maxSize,
                          TKnownFile* known) = 0;

    // Starts looking at folders that later operations are likely to work
    // in, without waiting for the answers, so that those operations find
    // them in (a folder is looked at before anything is written into it
    // or removed from it either way).
    virtual void Foresee(const std::vector<std::string>& folders) { (void)folders; }

    // Makes each folder that is missing, in order (so parents come first).
    // made[i] tells whether folder i was made by this call; a folder that
    // already stands there is fine; anything else standing there, or a
    // refusal, is an error for that folder.
    struct TResult {
        bool Ok = true;
        std::string Error;  // "PATH: REASON" when not Ok
        // A file of an upload that changed here while it was sent (it was
        // not put in place).
        bool Changed = false;
    };
    virtual std::vector<TResult> MakeFolders(const std::vector<std::string>& folders,
                                             std::vector<bool>& made) = 0;

    // One file to put in place: its bytes come from Open (a descriptor the
    // upload reads from and closes), or are Text.
    //
    // A file from Open is sent exactly as Stamp, the stamp it was listed
    // with, tells: the descriptor is opened once, and its size and time are
    // checked against the stamp when it is opened and again once the bytes
    // are read, and the bytes sent against the stamp's hash (where it has
    // one). Any difference
    // (a generation that wrote the file meanwhile) drops the file's
    // temporary file, leaves the old one in place, fails the file with
    // Changed set, and stops the upload as a cancel would.
    struct TUpload {
        std::string Path;
        // Size; Hash, and Seconds and Nanoseconds, when known (not 0: a
        // large file may be listed by its size and time alone).
        TFileStamp Stamp;
        std::function<int()> Open;  // -1 with errno set when it cannot be opened
        const std::string* Text = nullptr;  // in place of Open (Stamp unused)
        std::uint32_t Time = 0;             // the modification time to give it; 0: none
        // Only for the batch's last file: it is written beside the others
        // but put in place only once every other one is done, and only when
        // the progress's PlaceLast then says so (else it is dropped and
        // reported as failed). Used for the list of what was published.
        bool Last = false;
    };
    // What an upload reports as it goes. Done is called as each file is in
    // place (or failed: result not Ok), from the thread that called Upload.
    struct TProgress {
        std::function<void(std::size_t index, const TResult& result)> Done;
        // Bytes sent so far over all files.
        std::function<void(std::uint64_t bytes)> Sent;
        // For a file marked Last, once all others are done: true to put it
        // in place.
        std::function<bool()> PlaceLast;
        // Asked, once a file's temporary file is made (under a name of the
        // upload's own) and before anything is written or removed: false,
        // and the upload writes and removes nothing, takes up no more files
        // and drops those it has (as ones never started, their temporary
        // files removed). Unset: it may.
        std::function<bool()> MayWrite;
    };
    // Folders an upload makes first, in the same flight as its files (the
    // server runs requests in order, so each is there before the files
    // that go into it). Made and Results are as MakeFolders gives them,
    // filled in when Upload returns.
    struct TFolders {
        std::vector<std::string> Paths;
        std::vector<bool> Made;
        std::vector<TResult> Results;
    };
    // Sends the files, each to a temporary name in its folder (made
    // exclusively, so nothing planted there is written through), then
    // renamed over the old one: atomically where the server offers
    // posix-rename, else by removing the old one first. A reader on the
    // server therefore sees each file old or new, never half. Stops taking
    // up new files when cancel is set, and returns once those under way are
    // in place or dropped. A file that fails leaves the old one as it was.
    // folders: made first, in the same flight; none: nothing to make. A
    // folder is made only below folders known to be real, and a file is
    // opened only once every folder on its way has come back as a real
    // folder; the files wait for that, not the others.
    // A folder planted at a file's temporary name is left, and the file
    // fails saying so.
    virtual void Upload(const std::vector<TUpload>& files, const TProgress& progress,
                        const std::atomic<bool>& cancel, TFolders* folders) = 0;
    // Writes a small file the same way (the list of what was published),
    // with time as its modification time when not 0.
    virtual void WriteFile(const std::string& path, const std::string& text,
                           std::uint32_t time) = 0;

    // Removes each path that is a regular file (a link or anything else is
    // left, with an error) of the expected size; and each folder that is
    // empty (a folder that is not is left, with an error). Nothing below a
    // folder that is not a real folder is removed: each such path is left
    // with the same error, "FOLDER/: it is a symbolic link on the server;
    // nothing below it was removed"; one whose folder is gone is gone with
    // it (no error). A folder to remove that is itself no real folder is
    // left with an error.
    virtual std::vector<TResult> RemoveFiles(const std::vector<std::string>& paths,
                                             const std::vector<std::uint64_t>& sizes) = 0;
    virtual std::vector<TResult> RemoveFolders(const std::vector<std::string>& folders) = 0;

    // Whether folder ("news/") has come back as a real folder on this
    // connection already (and so needs no making).
    virtual bool KnownRealFolder(const std::string& folder) const = 0;

    // The path as messages name it ("HOST:PORT:/srv/www/index.html").
    virtual std::string Shown(const std::string& path) const = 0;

    // The folder's lock (see FolderLock.h): the file name in the folder,
    // made exclusively, so that of two publishes only one makes it and
    // nothing standing at the name (a link least of all) is opened. It is
    // held open, text written into it, until released. BeginLock sends the
    // request without waiting (once the folder itself is known to be a real
    // one), its answer taken in with the next operation's, so that it costs
    // no round trip of its own while other work goes on. With watch, the
    // file of that name in the folder is looked at in the same flight, after
    // the lock is made: what it is then is what it is under the lock.
    // LockTaken waits for it, telling what stands at the name when it was
    // taken already; other refusals raise EmekError.
    struct TLockState {
        enum class TOutcome { Taken, Held, NoFolder };
        TOutcome Outcome = TOutcome::Taken;
        TEntry Found;           // what stands at the name when Held
        std::uint32_t Time = 0;  // its modification time (the server's clock)
        // What stands at the watched name (its kind None when nothing
        // does, or none was watched), and its modification time, 0 when the
        // server did not tell.
        TEntry Watched;
        std::uint32_t WatchedTime = 0;
    };
    virtual void BeginLock(const std::string& name, const std::string& text,
                           const std::string& watch) = 0;
    virtual TLockState LockTaken() = 0;
    // Without waiting: false while the answers about the lock are not all
    // in; else true, with what LockTaken would tell (a refusal it would
    // raise as Held).
    virtual bool LockAnswered(TLockState& state) = 0;
    // Writes the lock's text again, so that its time on the server is now;
    // not waited for.
    virtual void RefreshLock() = 0;
    // Closes the lock and removes it (with what was staged), and waits for
    // that; nothing when none is held.
    virtual void ReleaseLock() = 0;
    // Stages text, to go in place when the lock is released (the list of
    // what was published): written beside the lock, at the lock's name with
    // ".list" added, made anew exclusively (whatever stands at that name,
    // which only a publish holding the lock writes, is removed first: a
    // link itself, never what it names), as the replies to other requests
    // come in. A later call writes it again. Not waited for.
    virtual void StageWithLock(const std::string& text) = 0;
    // Puts what was staged in place at path, with time as its modification
    // time, and releases the lock in the same round trip: the server renames
    // before it removes the lock, so no other publish takes the lock before
    // the text is in place. Raises EmekError when what was staged could not
    // be written or put in place; the lock and the staged file go anyway.
    virtual void ReleaseLockPlacing(const std::string& path, std::uint32_t time) = 0;
    // The server's clock now (seconds since 1970), as it stamps the file
    // probe made there exclusively and removed at once.
    virtual std::uint32_t ServerTime(const std::string& probe) = 0;
};
