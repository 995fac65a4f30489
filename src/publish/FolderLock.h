#pragma once

// The lock a publish holds on the folder on the server it publishes into,
// so that two publishes into one folder never run at once, whichever
// machine they run on and whichever name of the server they reach it by:
// the file .quillmark-lock in the folder itself, made exclusively as the
// publish starts (sent with the read of the list, in the same round trip)
// and removed when the publish ends, whatever its outcome, while the
// connection stands. Its text says who holds it:
//   quillmark publish lock 1
//   host NAME       the holder's host name
//   machine ID      its /etc/machine-id, "-" when it has none
//   process PID
//   time SECONDS    when it was taken, by the holder's clock
//   token HEX       a random number of this lock's own
// each line ending with a newline. The holder writes it again at least once
// a minute while the publish makes progress.
//
// A second publish finds the name taken and is refused with what the lock
// says. The lock is stale, and removed before it is taken anew, when its
// writer is gone: it names this machine and a process that no longer runs
// (or this process, whose publish that took it has ended: its connection
// dropped before the lock could go), or nothing wrote it for kStaleAfter by
// the server's clock (a lock whose text
// never came, as an empty file, counts by its time alone). Anything else at
// the name (a link, a folder, a file not in this form) is never removed: the
// publish is refused and names it.

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "RemoteFiles.h"

struct TFolderLockHolder {
    std::string Host;
    std::string Machine;  // "-": not known
    long long Process = 0;
    std::uint32_t Time = 0;
    std::string Token;
};

std::string FolderLockText(const TFolderLockHolder& holder);
// Reads a lock's text (which whoever can write into the folder can
// change): false for anything but exactly the form FolderLockText writes,
// with a host of printable characters, a process above 0 and a token of 32
// hexadecimal digits.
bool ParseFolderLock(std::string_view text, TFolderLockHolder& holder);
// This process as a holder, with a new token.
TFolderLockHolder ThisProcessHolder();

class TFolderLock {
public:
    static constexpr std::string_view kName = ".quillmark-lock";
    // Seconds without a write after which a lock is stale.
    static constexpr std::uint32_t kStaleAfter = 30 * 60;
    static constexpr std::chrono::seconds kRefreshEvery{60};

    TFolderLock() = default;
    ~TFolderLock();
    TFolderLock(const TFolderLock&) = delete;
    TFolderLock& operator=(const TFolderLock&) = delete;

    // Sends the lock's exclusive create, not waited for; with watch, the
    // file of that name is looked at under the lock (TLockState::Watched).
    void Begin(TRemoteFiles& remote, const std::string& watch = {});
    // Whether Begin was called and the lock is neither released nor lost.
    bool Begun() const { return FRemote != nullptr; }
    // Waits for it. False when the folder is not there yet (Begin again
    // once it is made). A lock found held is removed when stale and taken
    // anew; otherwise raises EmekError with what it says.
    bool Finish();
    // Without waiting: true when the answer about the lock is in and it was
    // taken (then held, as Finish would have it) and has not lapsed; false
    // otherwise (Finish then tells why).
    bool TakenNow();
    bool Held() const { return FHeld; }
    // What the watched name held once the lock was taken; its kind None
    // when nothing stood there, Other when it could not be told.
    const TRemoteFiles::TEntry& Watched() const { return FWatched; }
    std::uint32_t WatchedTime() const { return FWatchedTime; }
    // Writes the lock again when a minute has passed since it was last;
    // but once so long has passed that another publish may have taken the
    // lock for stale (within kLapseMargin of kStaleAfter), it is no longer
    // written, and CheckHeld raises.
    void Progress();
    // Raises EmekError when the lock held has lapsed as Progress found
    // (nothing more may be written under it).
    void CheckHeld() const;
    // Seconds before kStaleAfter at which a lock not written since is taken
    // for lost by its own publish.
    static constexpr std::chrono::seconds kLapseMargin{5 * 60};
    // How long a lock may go unwritten before it lapses (tests shorten it).
    void SetLapse(std::chrono::steady_clock::duration lapse) { FLapse = lapse; }
    // Removes the lock when this publish holds it (or is taking it); the
    // reason it could not, else empty. Never raises.
    std::string Release();
    // The text to go in place when the lock goes (see
    // TRemoteFiles::StageWithLock), and what was staged last.
    void Stage(const std::string& text);
    const std::string& Staged() const { return FStaged; }
    // Puts what was staged in place at path with time, and releases the
    // lock in the same round trip; raises EmekError when it could not be
    // put in place (the lock goes all the same).
    void PlaceAndRelease(const std::string& path, std::uint32_t time);

private:
    // Holds the lock, taken as state tells.
    void Taken(const TRemoteFiles::TLockState& state);

    TRemoteFiles* FRemote = nullptr;
    bool FHeld = false;
    std::string FWatch;
    TRemoteFiles::TEntry FWatched;
    std::uint32_t FWatchedTime = 0;
    std::string FStaged;
    TFolderLockHolder FHolder;
    std::chrono::steady_clock::time_point FWritten;
    std::chrono::steady_clock::duration FLapse =
        std::chrono::seconds(kStaleAfter) - kLapseMargin;
    bool FLapsed = false;
};
