// Sending files to an SFTP folder with hundreds in flight at once. Each file
// goes through these steps, each a request whose reply starts the next:
//   wait until every folder on its way is known to be a real folder (their
//     LSTATs go out with the MKDIRs of the folders, ahead of the files), so
//     that nothing is written through a folder replaced by a link; then open
//     its bytes here once, checked against the stamp it was listed with;
//   OPEN a temporary name beside the target, of this upload's own (see
//     TemporaryName), made exclusively (so a link planted at that name is
//     never written through: the OPEN fails, the name is removed, which
//     removes only a link, and the OPEN is tried once more);
//   ask whether the upload may write (the folder's lock is known to be this
//     publish's by then: see TProgress::MayWrite); if not, the temporary
//     file is closed and removed, and the upload stops;
//   WRITE its bytes in pieces, all sent without waiting, then CLOSE;
//   RENAME the temporary file over the target: posix-rename where the server
//     offers it (one step, so a reader sees the old file or the new one),
//     else REMOVE the target and RENAME (OpenSSH's plain RENAME does not
//     replace a file).
// A WRITE or CLOSE that fails removes the temporary file and never renames;
// so does a file whose bytes, as read and sent, turn out not to be those it
// was listed with (their hash, or its size and time once read, differ): the
// file changed here while it was sent, and the upload stops as on a cancel.
// A batch's last file may wait, written, to be renamed only once every other
// one is done (the list of what was published: it must not name a file
// before that file is in place).

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <deque>
#include <optional>
#include <unordered_set>

#include "Folder.h"
#include "SftpFolder.h"
#include "SiteId.h"
#include "mekError.h"

namespace {

constexpr std::string_view kPosixRename = "posix-rename@openssh.com";

// Why a file that changed while it was sent failed.
constexpr std::string_view kChanged = "it changed while it was sent; it was not put in place";

// Whether an open file is still as its stamp tells: a regular file of its
// size and (when the stamp has one) its modification time.
bool AsListed(int fd, const TFileStamp& stamp) {
    struct stat info;
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) return false;
    if (static_cast<std::uint64_t>(info.st_size) != stamp.Size) return false;
    if (stamp.Seconds == 0 && stamp.Nanoseconds == 0) return true;
    return info.st_mtim.tv_sec == stamp.Seconds && info.st_mtim.tv_nsec == stamp.Nanoseconds;
}

}  // namespace

class TSftpUpload {
public:
    TSftpUpload(TSftpFolder& folder, const std::vector<std::string>& paths,
                const std::vector<TSftpFolder::TSource>& sources,
                const TRemoteFiles::TProgress& progress, std::string tag)
        : FFolder(folder),
          FChannel(*folder.FChannel),
          FPaths(paths),
          FSources(sources),
          FProgress(progress),
          FTag(std::move(tag)),
          FFiles(paths.size()) {}
    ~TSftpUpload() {
        for (TFile& file : FFiles) {
            if (file.Fd >= 0) close(file.Fd);
        }
    }

    void Run(const std::atomic<bool>& cancel);

private:
    struct TFile {
        std::string Target;
        std::string Temporary;
        std::string Handle;
        int Fd = -1;
        std::optional<TContentHasher> Hasher;  // of the bytes read from Fd
        std::uint64_t Queued = 0;  // bytes sent in WRITE requests
        int Writes = 0;            // WRITE requests without a reply
        bool Closed = false;       // the CLOSE was answered
        bool Retried = false;      // the OPEN was tried a second time
        bool Dropped = false;      // cancelled before any of its bytes went
        bool Changed = false;      // its bytes here are not those listed
        std::string Error;         // why it failed; empty while it goes well
    };

    // No more files are taken up: cancelled, a file changed here, or the
    // upload may not write.
    bool Stopping() const { return FStopped || FRefused || FCancel->load(); }
    // Whether the upload may write now (see TProgress::MayWrite); once it
    // may not, it takes up no more files.
    bool MayWrite() {
        if (!FRefused && FProgress.MayWrite && !FProgress.MayWrite()) FRefused = true;
        return !FRefused;
    }
    // Takes up a file: it waits for the folders on its way.
    void Start(std::size_t i);
    // Opens its bytes here and its temporary file on the server.
    void Open(std::size_t i);
    void SendOpen(std::size_t i);
    // After the second OPEN failed: tells what stands at the temporary name.
    void OpenFailed(std::size_t i, const std::string& reason);
    // A file given up on stopping, before any of its bytes went: as one
    // never started.
    void Drop(std::size_t i) {
        FFiles[i].Dropped = true;
        Finish(i, "cancelled");
    }
    void Changed(std::size_t i) {
        FFiles[i].Changed = true;
        FStopped = true;
        Fail(i, std::string(kChanged));
    }
    // Sends the next piece of the first file waiting to be written.
    void SendPiece();
    void SendClose(std::size_t i);
    // After the CLOSE and every WRITE are answered: renamed, or removed.
    void Settle(std::size_t i);
    void Rename(std::size_t i);
    void RenameAfterRemove(std::size_t i);
    void Discard(std::size_t i);
    void Finish(std::size_t i, const std::string& error);
    // Puts the last file in place (or drops it) once it is written and
    // every other file is done.
    void PlaceLast();
    void Fail(std::size_t i, const std::string& reason) {
        if (FFiles[i].Error.empty()) FFiles[i].Error = reason.empty() ? "failed" : reason;
    }

    TSftpFolder& FFolder;
    TSftpChannel& FChannel;
    const std::vector<std::string>& FPaths;
    const std::vector<TSftpFolder::TSource>& FSources;
    const TRemoteFiles::TProgress& FProgress;
    const std::string FTag;  // in the names of its temporary files
    std::vector<TFile> FFiles;
    const std::atomic<bool>* FCancel = nullptr;
    bool FStopped = false;             // a file changed here
    bool FRefused = false;             // it may not write
    std::deque<std::size_t> FReady;    // files whose folders are known real, to open
    std::deque<std::size_t> FWriting;  // files open and with bytes still to send
    std::size_t FActive = 0;           // files started and not finished
    // Files whose handle may be open on the server: from their OPEN until
    // their CLOSE is sent. The server runs requests in order, so the
    // handles it holds are never more than this was a one-way trip before.
    std::size_t FOpen = 0;
    std::size_t FBytesInFlight = 0;
    std::uint64_t FSent = 0;
    std::string FBuffer;
    bool FLastWritten = false;  // the last file waits, written, to be placed
};

void TSftpUpload::Run(const std::atomic<bool>& cancel) {
    FCancel = &cancel;
    const TSftpLimits& limits = FFolder.FLimits;
    std::size_t next = 0;
    for (;;) {
        // On stopping, the files open but not yet written go (their
        // temporary files removed), and those not opened yet: only those
        // already being written are finished.
        if (Stopping()) {
            for (auto it = FWriting.begin(); it != FWriting.end();) {
                TFile& file = FFiles[*it];
                if (file.Queued > 0) {
                    ++it;
                    continue;
                }
                const std::size_t i = *it;
                it = FWriting.erase(it);
                file.Dropped = true;
                Fail(i, "cancelled");
                SendClose(i);
            }
            while (!FReady.empty()) {
                const std::size_t i = FReady.front();
                FReady.pop_front();
                Drop(i);
            }
        }
        const std::size_t bytes = limits.BytesInFlight(FChannel.RoundTrip());
        while (FChannel.Outstanding() < limits.Requests) {
            if (!FWriting.empty() && FBytesInFlight < bytes) {
                SendPiece();
            } else if (!FReady.empty() && FOpen < limits.OpenFiles) {
                const std::size_t i = FReady.front();
                FReady.pop_front();
                Open(i);
            } else if (next < FFiles.size() && !Stopping() && FActive < limits.Files) {
                Start(next++);
            } else {
                break;
            }
        }
        if (FChannel.Outstanding() == 0) break;
        FChannel.HandleReplies();
    }
}

void TSftpUpload::Start(std::size_t i) {
    TFile& file = FFiles[i];
    file.Target = FFolder.Remote(FPaths[i]);
    file.Temporary = TemporaryName(file.Target, FTag);
    ++FActive;
    FFolder.FReal.When(TSftpRealFolders::Above(FPaths[i]),
                       [this, i](const TSftpRealFolders::TRefusal* refusal) {
                           if (Stopping()) return Drop(i);
                           if (refusal) return Finish(i, refusal->Text());
                           FReady.push_back(i);
                       });
}

void TSftpUpload::Open(std::size_t i) {
    TFile& file = FFiles[i];
    const TSftpFolder::TSource& source = FSources[i];
    if (!source.Text) {
        file.Fd = source.Open ? source.Open() : -1;
        if (file.Fd < 0) {
            const int error = source.Open ? errno : EBADF;
            return Finish(i, "cannot be read here: " + SystemReason(error));
        }
        // Opened once: what is read from here on is this file's, checked
        // as it goes.
        if (!AsListed(file.Fd, source.Stamp)) {
            Changed(i);
            return Finish(i, file.Error);
        }
        file.Hasher.emplace(source.Stamp.Size);
    }
    ++FOpen;
    SendOpen(i);
}

void TSftpUpload::SendOpen(std::size_t i) {
    FChannel.Send(
        sftp::kOpen,
        [&](TSftpWriter& w) {
            w.Str(FFiles[i].Temporary)
                .U32(sftp::kOpenWrite | sftp::kOpenCreate | sftp::kOpenTruncate | sftp::kOpenExclusive)
                .NoAttributes();
        },
        [this, i](const TSftpReply& reply) {
            TFile& file = FFiles[i];
            if (reply.Type == sftp::kHandle) {
                file.Handle = reply.Bytes;
                if (!MayWrite()) {
                    // Made empty under a name of this upload's own, and
                    // removed again: as a file never started.
                    if (file.Fd >= 0) {
                        close(file.Fd);
                        file.Fd = -1;
                    }
                    file.Dropped = true;
                    Fail(i, "not written");
                    return SendClose(i);
                }
                if (FSources[i].Size() == 0) return SendClose(i);
                FWriting.push_back(i);
                return;
            }
            if (!MayWrite()) {
                --FOpen;
                return Drop(i);
            }
            if (!file.Retried) {
                // Something stands at the temporary name: left by a dropped
                // upload, or planted. Removing it removes a link, not what it
                // names; then the name is made anew.
                file.Retried = true;
                FChannel.Send(sftp::kRemove, [&](TSftpWriter& w) { w.Str(file.Temporary); },
                              [](const TSftpReply&) {});
                return SendOpen(i);
            }
            --FOpen;
            OpenFailed(i, reply.Reason());
        });
}

void TSftpUpload::OpenFailed(std::size_t i, const std::string& reason) {
    // A folder planted at the name stays (a REMOVE does not take one), and
    // the server's bare reason ("Failure") would not say so.
    FChannel.Send(sftp::kLstat, [&](TSftpWriter& w) { w.Str(FFiles[i].Temporary); },
                  [this, i, reason](const TSftpReply& reply) {
                      const TRemoteFiles::TKind kind = reply.Type == sftp::kAttributes
                                                           ? EntryOf(reply.Attributes).Kind
                                                           : TRemoteFiles::TKind::None;
                      const std::string name = TemporaryName(FPaths[i], FTag);
                      if (kind == TRemoteFiles::TKind::Folder) {
                          return Finish(i, "a folder stands at its temporary name " + name +
                                               "; it was left");
                      }
                      if (kind == TRemoteFiles::TKind::Other) {
                          return Finish(i, "something that is not a regular file stands at its "
                                           "temporary name " + name + "; it was left");
                      }
                      Finish(i, reason);
                  });
}

void TSftpUpload::SendPiece() {
    const std::size_t i = FWriting.front();
    TFile& file = FFiles[i];
    const TSftpFolder::TSource& source = FSources[i];
    const std::uint64_t left = source.Size() - file.Queued;
    if (!file.Error.empty() || left == 0) {
        FWriting.pop_front();
        return SendClose(i);
    }
    const std::size_t size = static_cast<std::size_t>(std::min<std::uint64_t>(left, sftp::kMaxData));
    std::string_view piece;
    if (source.Text) {
        piece = std::string_view(*source.Text).substr(file.Queued, size);
    } else {
        FBuffer.resize(size);
        ssize_t got;
        do {
            got = pread(file.Fd, FBuffer.data(), size, static_cast<off_t>(file.Queued));
        } while (got < 0 && errno == EINTR);
        if (got <= 0) {
            // Shorter than listed: it changed.
            if (got == 0) {
                Changed(i);
            } else {
                Fail(i, "cannot be read here: " + SystemReason(errno));
            }
            FWriting.pop_front();
            return SendClose(i);
        }
        piece = std::string_view(FBuffer.data(), static_cast<std::size_t>(got));
        file.Hasher->Add(piece);
    }
    const std::uint64_t offset = file.Queued;
    file.Queued += piece.size();
    ++file.Writes;
    FBytesInFlight += piece.size();
    const std::size_t bytes = piece.size();
    FChannel.Send(
        sftp::kWrite, [&](TSftpWriter& w) { w.Str(file.Handle).U64(offset).Str(piece); },
        [this, i, bytes](const TSftpReply& reply) {
            TFile& file = FFiles[i];
            --file.Writes;
            FBytesInFlight -= bytes;
            if (reply.Type != sftp::kStatus || reply.Status != sftp::kOk) {
                Fail(i, reply.Reason());
            } else {
                FSent += bytes;
                if (FProgress.Sent) FProgress.Sent(FSent);
            }
            if (file.Closed && file.Writes == 0) Settle(i);
        });
    if (file.Queued == source.Size()) {
        FWriting.pop_front();
        SendClose(i);
    }
}

void TSftpUpload::SendClose(std::size_t i) {
    --FOpen;
    TFile& file = FFiles[i];
    if (file.Fd >= 0) {
        // Every byte is read: they are the file as listed only when they
        // hash as listed and the file still stands as it did.
        const TFileStamp& stamp = FSources[i].Stamp;
        const bool hashed = stamp.Hash != 0;  // large copies are listed without one
        if (file.Error.empty() && (file.Queued != stamp.Size || !AsListed(file.Fd, stamp) ||
                                   (hashed && file.Hasher->Final() != stamp.Hash))) {
            Changed(i);
        }
        close(file.Fd);
        file.Fd = -1;
    }
    if (const std::uint32_t time = FSources[i].Time) {
        // Sent after the last WRITE, so that no write changes it again. A
        // server that refuses it leaves the file as written: its reply
        // matters to nothing.
        FChannel.Send(
            sftp::kFsetstat,
            [&](TSftpWriter& w) { w.Str(FFiles[i].Handle).U32(sftp::kHasTimes).U32(time).U32(time); },
            [](const TSftpReply&) {});
    }
    FChannel.Send(sftp::kClose, [&](TSftpWriter& w) { w.Str(FFiles[i].Handle); },
                  [this, i](const TSftpReply& reply) {
                      TFile& file = FFiles[i];
                      file.Closed = true;
                      if (reply.Type != sftp::kStatus || reply.Status != sftp::kOk) {
                          Fail(i, reply.Reason());
                      }
                      if (file.Writes == 0) Settle(i);
                  });
}

void TSftpUpload::Settle(std::size_t i) {
    if (!FFiles[i].Error.empty()) return Discard(i);
    if (FSources[i].Last) {
        FLastWritten = true;
        return PlaceLast();
    }
    Rename(i);
}

void TSftpUpload::PlaceLast() {
    // The last file is the only one not finished: every other one is in
    // place or failed.
    if (!FLastWritten || FActive != 1) return;
    FLastWritten = false;
    const std::size_t last = FFiles.size() - 1;
    if (!FProgress.PlaceLast || FProgress.PlaceLast()) return Rename(last);
    Fail(last, "not put in place");
    Discard(last);
}

void TSftpUpload::Rename(std::size_t i) {
    if (!FChannel.Offers(kPosixRename) || FFolder.FPosixRename == TSftpFolder::TPosixRename::Refused) {
        return RenameAfterRemove(i);
    }
    FChannel.Send(
        sftp::kExtended,
        [&](TSftpWriter& w) { w.Str(kPosixRename).Str(FFiles[i].Temporary).Str(FFiles[i].Target); },
        [this, i](const TSftpReply& reply) {
            if (reply.Type == sftp::kStatus && reply.Status == sftp::kOk) {
                FFolder.FPosixRename = TSftpFolder::TPosixRename::Works;
                return Finish(i, {});
            }
            // Offered and refused outright the first time: the server does
            // not allow it at all. Plain renames for the rest of the session.
            if (FFolder.FPosixRename != TSftpFolder::TPosixRename::Works && reply.Type == sftp::kStatus &&
                (reply.Status == sftp::kPermissionDenied || reply.Status == sftp::kUnsupported)) {
                FFolder.FPosixRename = TSftpFolder::TPosixRename::Refused;
                return RenameAfterRemove(i);
            }
            Fail(i, reply.Reason());
            Discard(i);
        });
}

void TSftpUpload::RenameAfterRemove(std::size_t i) {
    // The server runs these in order: the old file is gone when the rename
    // comes. Removing a link removes the link only.
    FChannel.Send(sftp::kRemove, [&](TSftpWriter& w) { w.Str(FFiles[i].Target); },
                  [](const TSftpReply&) {});
    FChannel.Send(sftp::kRename,
                  [&](TSftpWriter& w) { w.Str(FFiles[i].Temporary).Str(FFiles[i].Target); },
                  [this, i](const TSftpReply& reply) {
                      if (reply.Type == sftp::kStatus && reply.Status == sftp::kOk) return Finish(i, {});
                      Fail(i, reply.Reason());
                      Discard(i);
                  });
}

void TSftpUpload::Discard(std::size_t i) {
    FChannel.Send(sftp::kRemove, [&](TSftpWriter& w) { w.Str(FFiles[i].Temporary); },
                  [this, i](const TSftpReply&) { Finish(i, FFiles[i].Error); });
}

void TSftpUpload::Finish(std::size_t i, const std::string& error) {
    TFile& file = FFiles[i];
    if (file.Fd >= 0) {
        close(file.Fd);
        file.Fd = -1;
    }
    --FActive;
    if (!file.Dropped) {  // a dropped file is as one never started
        TRemoteFiles::TResult result;
        if (!error.empty()) result = {false, FPaths[i] + ": " + error, file.Changed};
        if (FProgress.Done) FProgress.Done(i, result);
    }
    PlaceLast();
}

void TSftpFolder::UploadSources(const std::vector<std::string>& paths,
                                const std::vector<TSource>& sources, const TProgress& progress,
                                const std::atomic<bool>& cancel) {
    // The folders written into lose what cut off uploads left there, in the
    // same flight (those being made, once their MKDIR tells they stood
    // there already); this upload's own temporary files are its own to
    // handle.
    std::vector<std::string> folders;
    const std::string tag = RandomHex(4);
    auto own = std::make_shared<std::unordered_set<std::string>>();
    {
        std::unordered_set<std::string> seen;
        for (const std::string& path : paths) {
            const std::string folder = TSftpRealFolders::Above(path).back();
            if (!FMaking.count(folder) && seen.insert(folder).second) folders.push_back(folder);
            own->insert(TemporaryName(path, tag));
        }
    }
    FOwnTemporaries = own;
    FMayWrite = progress.MayWrite;
    SweepTemporaries(folders);
    TSftpUpload upload(*this, paths, sources, progress, tag);
    try {
        upload.Run(cancel);
    } catch (...) {
        FOwnTemporaries = nullptr;
        FMayWrite = nullptr;
        throw;
    }
    FOwnTemporaries = nullptr;
    FMayWrite = nullptr;
}
