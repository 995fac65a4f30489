/*
 * Keeps a lock file in a remote folder so that publishes into it don't run at the same time. Begin
 * asks for the lock; Finish or TakenNow reads the answer, and Finish also judges a lock already
 * there, removing a stale one and asking again. While the lock is held, Progress has to be called
 * now and then to keep it fresh, and CheckHeld turns a lapse into an error. PlaceAndRelease or
 * Release ends it, after which Begin must come first again. The tokens of this process's held
 * locks are shared by its lock objects, under a mutex.
 */
#include "FolderLock.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <ctime>
#include <fstream>
#include <mutex>
#include <unordered_set>
#include <utility>

#include "Publisher.h"
#include "SiteId.h"
#include "mekError.h"

namespace {

constexpr std::string_view kHeader = "quillmark publish lock 1";
constexpr std::size_t kTokenBytes = 16;
// No lock this program writes comes near it.
constexpr std::size_t kMaxLockSize = 4096;

// The next line of text after "KEY ", the line and its newline taken off.
bool TakeLine(std::string_view& text, std::string_view key, std::string_view& value) {
    const std::size_t end = text.find('\n');
    if (end == std::string_view::npos) return false;
    std::string_view line = text.substr(0, end);
    text.remove_prefix(end + 1);
    // An empty key takes the whole line, which is how the header is read.
    if (key.empty()) {
        value = line;
        return true;
    }
    // The length test comes first so that line[key.size()] exists: "host" alone is refused, while
    // "host a" gives "a".
    if (line.size() <= key.size() || line.substr(0, key.size()) != key || line[key.size()] != ' ') {
        return false;
    }
    value = line.substr(key.size() + 1);
    return true;
}

// True for 1 to 255 bytes of visible ASCII. Blanks, control characters and bytes above 0x7e are
// refused whether char is signed or not, so a value can't break the lock's lines.
bool Printable(std::string_view text) {
    if (text.empty() || text.size() > 255) return false;
    for (const char c : text) {
        if (c <= ' ' || c >= 0x7f) return false;
    }
    return true;
}

std::string HostName() {
    // Zeroed, with the last byte withheld from gethostname, so the name ends in a null even when
    // it is cut short.
    char name[256] = {};
    if (::gethostname(name, sizeof name - 1) != 0) return "-";
    const std::string host(name);
    return Printable(host) ? host : std::string("-");
}

// "-" stands for an unknown machine; Staleness never matches it, so such a lock is judged by its
// age alone.
std::string MachineId() {
    std::ifstream file("/etc/machine-id");
    std::string id;
    std::getline(file, id);
    return IsRandomHex(id, 16) ? id : std::string("-");
}

std::string UtcTime(std::uint32_t seconds) {
    const std::time_t time = static_cast<std::time_t>(seconds);
    std::tm parts{};
    char text[40];
    if (!::gmtime_r(&time, &parts) ||
        std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S UTC", &parts) == 0) {
        return std::to_string(seconds);
    }
    return text;
}

// Rounds down: 119 seconds gives "1 minutes".
std::string Minutes(std::uint32_t seconds) {
    return std::to_string(seconds / 60) + " minutes";
}

// The tokens of the locks this process holds: a lock of this process
// whose token is not among them was left by a publish of its own that
// ended (its connection dropped before the lock could go).
std::mutex gLiveMutex;
std::unordered_set<std::string> gLive;

bool Live(const std::string& token) {
    const std::lock_guard<std::mutex> guard(gLiveMutex);
    return gLive.count(token) > 0;
}

void SetLive(const std::string& token, bool live) {
    const std::lock_guard<std::mutex> guard(gLiveMutex);
    if (live) {
        gLive.insert(token);
    } else {
        gLive.erase(token);
    }
}

// Why the lock found is stale; empty while it may still be held.
std::string Staleness(bool parsed, const TFolderLockHolder& holder, const TFolderLockHolder& self,
                      TRemoteFiles& remote, std::uint32_t written) {
    // A process number means something only on the machine that gave it, so machine and host must
    // both match before it is looked up. The upper bound keeps the cast to pid_t from changing the
    // number.
    if (parsed && holder.Machine != "-" && holder.Machine == self.Machine &&
        holder.Host == self.Host && holder.Process > 0 && holder.Process <= INT_MAX) {
        // Looking up our own process would always find it running, so here the token decides
        // instead.
        if (holder.Process == self.Process && !Live(holder.Token)) {
            return "the publish of this process that took it has ended";
        }
        // Signal 0 delivers nothing and only tests whether the process exists. Other errors, such
        // as EPERM for another user's process, don't prove it gone.
        if (::kill(static_cast<pid_t>(holder.Process), 0) != 0 && errno == ESRCH) {
            return "its process is gone";
        }
    }
    // The age is measured with the server's time, not this machine's clock, which may differ. The
    // token in the probe's name keeps publishes that wait at the same moment from sharing one.
    const std::uint32_t now =
        remote.ServerTime(std::string(TFolderLock::kName) + "." + self.Token + ".probe");
    // A written time of 0 counts as unknown. Without now >= written the unsigned difference would
    // wrap: 90 - 100 gives 4294967286 and would make a fresh lock look stale.
    if (written != 0 && now >= written && now - written >= TFolderLock::kStaleAfter) {
        return "it was not written for " + Minutes(now - written);
    }
    return {};
}

}  // namespace

// ParseFolderLock expects exactly these lines in this order, so the two must change together.
std::string FolderLockText(const TFolderLockHolder& holder) {
    return std::string(kHeader) + "\nhost " + holder.Host + "\nmachine " + holder.Machine +
           "\nprocess " + std::to_string(holder.Process) + "\ntime " + std::to_string(holder.Time) +
           "\ntoken " + holder.Token + "\n";
}

// Accepts only the whole text, with nothing after the token line. The holder is assigned last, so
// it stays untouched when false is returned.
bool ParseFolderLock(std::string_view text, TFolderLockHolder& holder) {
    std::string_view header, host, machine, process, time, token;
    std::uint64_t pid = 0, seconds = 0;
    if (!TakeLine(text, {}, header) || header != kHeader || !TakeLine(text, "host", host) ||
        !TakeLine(text, "machine", machine) || !TakeLine(text, "process", process) ||
        !TakeLine(text, "time", time) || !TakeLine(text, "token", token) || !text.empty() ||
        !Printable(host) || !(machine == "-" || IsRandomHex(machine, 16)) ||
        !ParsePlainNumber(process, INT_MAX, pid) || pid == 0 ||
        !ParsePlainNumber(time, 0xffffffffu, seconds) || !IsRandomHex(token, kTokenBytes)) {
        return false;
    }
    holder = {std::string(host), std::string(machine), static_cast<long long>(pid),
              static_cast<std::uint32_t>(seconds), std::string(token)};
    return true;
}

// Each call draws a new token, which tells apart two locks taken by the same process.
TFolderLockHolder ThisProcessHolder() {
    const std::time_t now = std::time(nullptr);
    return {HostName(), MachineId(), static_cast<long long>(::getpid()),
            now > 0 ? static_cast<std::uint32_t>(now) : 0, RandomHex(kTokenBytes)};
}

TFolderLock::~TFolderLock() {
    Release();
}

// Only asks for the lock; FHeld stays false until Finish or TakenNow sees it taken. The remote is
// kept by pointer and must outlive the lock or its release.
void TFolderLock::Begin(TRemoteFiles& remote, const std::string& watch) {
    FRemote = &remote;
    FHeld = false;
    FLapsed = false;
    FStaged.clear();
    FWatch = watch;
    FHolder = ThisProcessHolder();
    // The lock's time on the server is about now: it lapses from here.
    FWritten = std::chrono::steady_clock::now();
    FRemote->BeginLock(std::string(kName), FolderLockText(FHolder), FWatch);
}

// Returns false when the folder doesn't exist and throws when the lock can't be had. A stale or
// vanished lock leads to another request, at most twice: the third refusal throws whatever its
// reason.
bool TFolderLock::Finish() {
    const std::string name(kName);
    for (int attempt = 0;; ++attempt) {
        const TRemoteFiles::TLockState state = FRemote->LockTaken();
        using TOutcome = TRemoteFiles::TLockState::TOutcome;
        if (state.Outcome == TOutcome::NoFolder) return false;
        if (state.Outcome == TOutcome::Taken) {
            Taken(state);
            return true;
        }
        const std::string shown = FRemote->Shown(name);
        const std::string foreign =
            "Nothing was published: " + shown + ", where publishes keep their lock on the folder, ";
        const std::string removeIt = "; remove it, once no publish into the folder is under way.";
        if (state.Found.Kind != TRemoteFiles::TKind::File) {
            throw EmekError(foreign + "is not a file Quillmark wrote (" +
                            (state.Found.Kind == TRemoteFiles::TKind::Folder
                                 ? "a folder"
                                 : "a symbolic link or something else that is no regular file") +
                            " stands there)" + removeIt);
        }
        std::string text;
        TRemoteFiles::TKnownFile read;
        const bool there = FRemote->ReadFile(name, text, kMaxLockSize, &read);
        TFolderLockHolder holder;
        const bool parsed = there && ParseFolderLock(text, holder);
        // An empty file is not refused as foreign, since a publish may have ended between creating
        // and writing it. Having no holder to look up, it goes stale by age only.
        if (there && !parsed && !text.empty()) {
            throw EmekError(foreign + "holds a file Quillmark did not write" + removeIt);
        }
        // Gone meanwhile: the publish that held it has ended, and the lock
        // is tried again (a few times, should others keep taking it).
        const std::string stale =
            there ? Staleness(parsed, holder, FHolder, *FRemote, read.Time) : std::string("gone");
        if (stale.empty() || attempt >= 2) {
            const std::string who =
                parsed ? "process " + std::to_string(holder.Process) + " on " + holder.Host +
                             " took it at " + UtcTime(holder.Time)
                : there ? "nothing yet: it is empty, as a publish that ended before writing it "
                          "leaves it"
                        : "nothing: others keep taking it";
            throw EmekError("Another publish into " + FRemote->Shown("") +
                            " is under way: its lock file " + shown + " says " + who +
                            ". Publish again once it has ended (a lock whose process is gone "
                            "from this machine, or that was not written for " +
                            Minutes(kStaleAfter) + ", is taken for stale and removed).");
        }
        if (there) {
            const std::vector<TRemoteFiles::TResult> removed =
                FRemote->RemoveFiles({name}, {read.Size});
            if (!removed.empty() && !removed.front().Ok) {
                throw EmekError("Nothing was published: the stale lock file " + shown + " (" +
                                stale + ") cannot be removed: " + removed.front().Error);
            }
        }
        // Set before the request goes out, so the lapse is counted from the earliest moment the
        // lock can have been written.
        FWritten = std::chrono::steady_clock::now();
        FRemote->BeginLock(name, FolderLockText(FHolder), FWatch);
    }
}

void TFolderLock::Taken(const TRemoteFiles::TLockState& state) {
    SetLive(FHolder.Token, true);
    FHeld = true;
    FWatched = state.Watched;
    FWatchedTime = state.WatchedTime;
    // Taken long after it was asked for (a question waited for its answer
    // meanwhile): it may be lost already.
    if (std::chrono::steady_clock::now() - FWritten >= FLapse) FLapsed = true;
}

// Can be asked repeatedly; once the lock is taken, only a lapse turns the answer to false.
bool TFolderLock::TakenNow() {
    if (FHeld) return !FLapsed;
    TRemoteFiles::TLockState state;
    if (!FRemote || !FRemote->LockAnswered(state) ||
        state.Outcome != TRemoteFiles::TLockState::TOutcome::Taken) {
        return false;
    }
    Taken(state);
    return !FLapsed;
}

// Rewrites the lock at most once per kRefreshEvery, so it may be called as often as is handy. It
// doesn't throw for a lapse but records it for CheckHeld, and the flag stays set until the next
// Begin.
void TFolderLock::Progress() {
    if (!FHeld || FLapsed) return;
    const auto now = std::chrono::steady_clock::now();
    // A publish held up this long (a question left unanswered, say) may
    // have lost its lock to one that took it for stale: writing it again
    // now could take that one's lock over in turn.
    if (now - FWritten >= FLapse) {
        FLapsed = true;
        return;
    }
    if (now - FWritten < kRefreshEvery) return;
    FWritten = now;
    FRemote->RefreshLock();
}

void TFolderLock::CheckHeld() const {
    if (!FHeld || !FLapsed) return;
    throw EmekError("Nothing more was published: this publish was held up so long that another "
                    "publish may have taken its lock on " + FRemote->Shown("") +
                    " for stale (a lock not written for " + Minutes(kStaleAfter) +
                    " is). Publish again.");
}

// Does nothing unless the lock is held.
void TFolderLock::Stage(const std::string& text) {
    if (!FHeld) return;
    FStaged = text;
    FRemote->StageWithLock(text);
}

// The members are cleared before the remote is called, so if that call throws, the destructor's
// Release finds no remote and does nothing. A second call, or one after Release, throws.
void TFolderLock::PlaceAndRelease(const std::string& path, std::uint32_t time) {
    TRemoteFiles* remote = std::exchange(FRemote, nullptr);
    FHeld = false;
    FStaged.clear();
    SetLive(FHolder.Token, false);
    if (!remote) throw EmekError("Cannot write file " + path + ": the folder's lock is not held.");
    remote->ReleaseLockPlacing(path, time);
}

// Hands a failure back as text, empty on success, because the destructor calls it too and must not
// throw. Calling it again is harmless. The token is dropped even if the remote fails, so a later
// publish of this process can recognise the leftover lock as stale.
std::string TFolderLock::Release() {
    if (!FRemote) return {};
    TRemoteFiles* remote = std::exchange(FRemote, nullptr);
    FHeld = false;
    FStaged.clear();
    SetLive(FHolder.Token, false);
    try {
        remote->ReleaseLock();
    } catch (const std::exception& error) {
        return ErrorText(error);
    }
    return {};
}
