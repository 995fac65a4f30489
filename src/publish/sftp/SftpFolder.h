#pragma once

// A folder on a server reached by SFTP: the operations of TRemoteFiles, each
// batch sent with many requests in flight over one SFTP channel. The server
// runs the requests of a channel in the order they were sent (OpenSSH's
// does), so a folder made before what goes into it, or emptied before it is
// removed, is made or emptied first even with both requests in flight.
//
// Nothing is made, written or removed below a folder that has not come back
// from an LSTAT as a real folder (see SftpRealFolders.h), the root included;
// and the folders written into or removed from lose, in the same flight,
// what uploads cut off left there (their temporary files, see
// TemporaryName), once per connection.

#include <libssh/libssh.h>

#include <chrono>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_set>

#include "RemoteFiles.h"
#include "SftpChannel.h"
#include "SftpRealFolders.h"

// How many requests, and how many files of an upload, are in flight at
// once. Files between their OPEN and their CLOSE hold a file descriptor of
// the server's process each, so fewer of them are open than the server's
// limit of descriptors (1024 as a rule).
struct TSftpLimits {
    std::size_t Requests = 4096;
    std::size_t Files = 2048;
    std::size_t OpenFiles = 768;
    // Bytes of file data sent and not yet acknowledged: enough to keep the
    // line full for a round trip at BytesPerSecond, within the bounds.
    // More is worse, not better: what the line does not hold waits in the
    // server's input, and OpenSSH's sftp-server slows down as that grows.
    std::size_t BytesPerSecond = 32 * 1024 * 1024;
    std::size_t MinBytes = 512 * 1024;
    std::size_t MaxBytes = 8 * 1024 * 1024;

    std::size_t BytesInFlight(std::chrono::nanoseconds roundTrip) const {
        const double bytes = static_cast<double>(BytesPerSecond) * static_cast<double>(roundTrip.count()) / 1e9;
        if (bytes <= static_cast<double>(MinBytes)) return MinBytes;
        if (bytes >= static_cast<double>(MaxBytes)) return MaxBytes;
        return static_cast<std::size_t>(bytes);
    }
};

class TSftpFolder : public TRemoteFiles {
public:
    // The folder root on the server of session (a path as the address gives
    // it: absolute, or relative to the login folder; "" is the login folder
    // itself). shown names the server in messages ("HOST:PORT"). The
    // session must outlive the folder.
    TSftpFolder(ssh_session session, const std::string& shown, const std::string& root,
                const TSftpLimits& limits = {});

    void OpenRoot() override;
    std::vector<TEntry> Stat(const std::vector<std::string>& paths) override;
    std::vector<std::vector<TListed>> List(const std::vector<std::string>& folders) override;
    bool ReadFile(const std::string& path, std::string& text, std::size_t maxSize,
                  TKnownFile* known) override;
    void Foresee(const std::vector<std::string>& folders) override;
    std::vector<TResult> MakeFolders(const std::vector<std::string>& folders,
                                     std::vector<bool>& made) override;
    void Upload(const std::vector<TUpload>& files, const TProgress& progress,
                const std::atomic<bool>& cancel, TFolders* folders) override;
    void WriteFile(const std::string& path, const std::string& text, std::uint32_t time) override;
    std::vector<TResult> RemoveFiles(const std::vector<std::string>& paths,
                                     const std::vector<std::uint64_t>& sizes) override;
    std::vector<TResult> RemoveFolders(const std::vector<std::string>& folders) override;

    // The path on the server of a path in the folder.
    std::string Remote(const std::string& path) const;
    // How many files that uploads cut off left were removed so far.
    std::size_t TemporariesRemoved() const { return FTemporariesRemoved; }

    // The folder's lock (SftpLock.cpp).
    std::string Shown(const std::string& path) const override;
    void BeginLock(const std::string& name, const std::string& text,
                   const std::string& watch) override;
    TLockState LockTaken() override;
    bool LockAnswered(TLockState& state) override;
    bool KnownRealFolder(const std::string& folder) const override {
        return FReal.State(folder) == TSftpRealFolders::TState::Real;
    }
    void RefreshLock() override;
    void ReleaseLock() override;
    void StageWithLock(const std::string& text) override;
    void ReleaseLockPlacing(const std::string& path, std::uint32_t time) override;
    std::uint32_t ServerTime(const std::string& probe) override;

private:
    // Where the server says whether posix-rename may be used: unknown until
    // it is first tried (a server may offer it and still refuse it).
    enum class TPosixRename { Untried, Works, Refused };

    // Sends a request of a batch, first handling replies while the batch
    // has as many in flight as it may.
    void SendPaced(std::uint8_t type, const std::function<void(TSftpWriter&)>& fill,
                   TSftpChannel::THandler handler);
    // One file's bytes, read in pieces as they are sent.
    struct TSource {
        TFileStamp Stamp;  // of a file from Open: as it was listed
        std::function<int()> Open;
        const std::string* Text = nullptr;  // instead of Open
        std::uint32_t Time = 0;             // the modification time to set; 0: none
        bool Last = false;                  // see TUpload::Last
        std::uint64_t Size() const { return Text ? Text->size() : Stamp.Size; }
    };
    void UploadSources(const std::vector<std::string>& paths, const std::vector<TSource>& sources,
                       const TProgress& progress, const std::atomic<bool>& cancel);
    // Making folders: the requests (an MKDIR and an LSTAT for each, sent
    // together once the folders above it are known to be real), and once
    // their replies are in, the results.
    struct TFoldersSent {
        std::vector<std::string> Reasons;  // why each MKDIR failed, or was not sent
        std::vector<std::uint32_t> Tickets;  // of each LSTAT (TSftpRealFolders::Asking)
    };
    void SendFolders(TFolders& folders, TFoldersSent& sent);
    void ConcludeFolders(TFolders& folders, const TFoldersSent& sent) const;
    // Reads the folder at remote with its READDIRs in flight side by side:
    // names gets each batch of names as it comes, done is called once the
    // folder is read to its end (false: it could not be opened or read on).
    // Neither waits: the replies come in with the other requests'.
    void ListFolder(const std::string& remote, std::function<void(std::vector<TListed>&&)> names,
                    std::function<void(bool read)> done);
    // Removes from each folder (once per connection) the regular files
    // named as temporary files (what uploads cut off left), but not those
    // of the upload under way (FOwnTemporaries): listed in flight, removed
    // once the folder and those above it are known real.
    void SweepTemporaries(const std::vector<std::string>& folders);
    // The message of a root that is a symbolic link on the server.
    [[noreturn]] void RootIsLink() const;
    // What a removal below a folder that is no real folder says.
    std::string RefusedBelow(const TSftpRealFolders::TRefusal& refusal) const;
    // Removes the file at path (remote on the server), given the reply to
    // its LSTAT, when it is a regular file of the size given (if given).
    void RemoveListed(std::size_t i, const std::string& path, const std::string& remote,
                      const TSftpReply& reply, const std::uint64_t* size,
                      std::vector<TResult>& results);
    friend class TSftpUpload;

    // The lock the folder holds, or is taking, and what is staged beside it.
    struct TLock {
        std::string Path, Text, Handle;
        bool Pending = false;  // its OPEN is not answered yet
        std::uint32_t Status = sftp::kOk;  // the OPEN's refusal
        std::string Reason;
        bool Answered = false;  // the LSTAT sent beside it
        TSftpAttributes Found;
        bool FoundSomething = false;
        bool RootRefused = false;  // the folder itself is no real folder
        std::string Watch;         // a path looked at under the lock, or none
        bool WatchAnswered = false;
        TSftpAttributes Watched;
        bool WatchedSomething = false;
        std::string StagePath, StageText, StageHandle, StageError;
        bool StagePending = false;     // the staged file's OPEN is not answered yet
        std::size_t StageWrites = 0;   // its writes without a reply
    };
    TLock FLock;
    // Sends the lock's exclusive OPEN and the LSTAT beside it, once the
    // folder is known to be a real one (SftpLock.cpp).
    void SendLock();
    // Writes the staged text through its handle (SftpLock.cpp).
    void WriteStage();
    // The lock once every answer about it is in, handed over (the folder
    // holds none afterwards).
    TLock SettledLock();
    // Sends the requests that end the lock held: what was staged removed
    // (unless placed), the lock closed and removed (error: why it was not).
    void SendLockEnd(const TLock& held, bool placed, std::string* error);

    std::unique_ptr<TSftpChannel> FChannel;
    std::string FShown;
    std::string FRoot;
    TSftpLimits FLimits;
    TPosixRename FPosixRename = TPosixRename::Untried;
    TSftpRealFolders FReal;
    std::unordered_set<std::string> FSwept;  // folders rid of temporary files
    // Folders whose MKDIR an upload sends: one made holds nothing to sweep,
    // one that stood there already is swept once its MKDIR is answered.
    std::unordered_set<std::string> FMaking;
    // The paths of the temporary files of the upload under way.
    std::shared_ptr<const std::unordered_set<std::string>> FOwnTemporaries;
    // While an upload runs: whether it may write (TProgress::MayWrite).
    std::function<bool()> FMayWrite;
    std::size_t FTemporariesRemoved = 0;
};

// What the permissions of an attribute block tell of what stands there.
TRemoteFiles::TEntry EntryOf(const TSftpAttributes& attributes);

// The temporary name an upload writes a file to before it is renamed over
// the file: ".NAME.TAG.quillmark-tmp" in its folder, with a tag of the
// upload's own, so that no two uploads (of two publishes into one folder,
// one of them still waiting to hear that the folder's lock is its own) ever
// share a name; ".NAME.quillmark-tmp" without a tag. What cut-off uploads
// leave is removed by later ones (SweepTemporaries).
std::string TemporaryName(const std::string& path, std::string_view tag = {});
// Whether a name (without its folder) is of that form.
bool IsTemporaryName(std::string_view name);
// The names a READDIR's reply gives, with what each is: "." and "..", and
// anything that is no plain name (empty, or with a "/"), left out.
std::vector<TRemoteFiles::TListed> NamesOf(const TSftpReply& reply);
// Of names listed in folder, the paths (folder/NAME) of the regular files
// named as temporary files, but for those in keep.
std::vector<std::string> LeftTemporaries(const std::string& folder,
                                         const std::vector<TRemoteFiles::TListed>& names,
                                         const std::unordered_set<std::string>& keep);
