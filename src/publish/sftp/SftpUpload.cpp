// Sending files to an SFTP folder with hundreds in flight at once. Each file
// goes through these steps, each a request whose reply starts the next:
//   OPEN a temporary name beside the target, made exclusively (so a link
//     planted at that name is never written through: the OPEN fails, the
//     name is removed, which removes only a link, and the OPEN is tried once
//     more);
//   WRITE its bytes in pieces, all sent without waiting, then CLOSE;
//   RENAME the temporary file over the target: posix-rename where the server
//     offers it (one step, so a reader sees the old file or the new one),
//     else REMOVE the target and RENAME (OpenSSH's plain RENAME does not
//     replace a file).
// A WRITE or CLOSE that fails removes the temporary file and never renames.
// A batch's last file may wait, written, to be renamed only once every other
// one is done (the list of what was published: it must not name a file
// before that file is in place).

#include <unistd.h>

#include <cerrno>
#include <deque>

#include "Folder.h"
#include "SftpFolder.h"
#include "mekError.h"

namespace {

constexpr std::string_view kPosixRename = "posix-rename@openssh.com";

// The temporary name of a file: ".NAME.quillmark-tmp" in its folder, the same
// on each try, so one left by a dropped connection is reused, not piled up.
std::string TemporaryOf(const std::string& remote) {
    const std::size_t slash = remote.rfind('/');
    if (slash == std::string::npos) return "." + remote + ".quillmark-tmp";
    return remote.substr(0, slash + 1) + "." + remote.substr(slash + 1) + ".quillmark-tmp";
}

}  // namespace

class TSftpUpload {
public:
    TSftpUpload(TSftpFolder& folder, const std::vector<std::string>& paths,
                const std::vector<TSftpFolder::TSource>& sources,
                const TRemoteFiles::TProgress& progress)
        : FFolder(folder),
          FChannel(*folder.FChannel),
          FPaths(paths),
          FSources(sources),
          FProgress(progress),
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
        std::uint64_t Queued = 0;  // bytes sent in WRITE requests
        int Writes = 0;            // WRITE requests without a reply
        bool Closed = false;       // the CLOSE was answered
        bool Retried = false;      // the OPEN was tried a second time
        bool Dropped = false;      // cancelled before any of its bytes went
        std::string Error;         // why it failed; empty while it goes well
    };

    void Start(std::size_t i);
    void SendOpen(std::size_t i);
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
    std::vector<TFile> FFiles;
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
    const TSftpLimits& limits = FFolder.FLimits;
    std::size_t next = 0;
    for (;;) {
        // On cancel, the files open but not yet written go (their temporary
        // files removed): only those already being written are finished.
        if (cancel.load()) {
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
        }
        const std::size_t bytes = limits.BytesInFlight(FChannel.RoundTrip());
        while (FChannel.Outstanding() < limits.Requests) {
            if (!FWriting.empty() && FBytesInFlight < bytes) {
                SendPiece();
            } else if (next < FFiles.size() && !cancel.load() && FActive < limits.Files &&
                       FOpen < limits.OpenFiles) {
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
    file.Temporary = TemporaryOf(file.Target);
    ++FActive;
    if (!FSources[i].Text) {
        file.Fd = FSources[i].Open ? FSources[i].Open() : -1;
        if (file.Fd < 0) {
            const int error = FSources[i].Open ? errno : EBADF;
            return Finish(i, "cannot be read here: " + SystemReason(error));
        }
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
                if (FSources[i].Size == 0) return SendClose(i);
                FWriting.push_back(i);
                return;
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
            Finish(i, reply.Reason());
        });
}

void TSftpUpload::SendPiece() {
    const std::size_t i = FWriting.front();
    TFile& file = FFiles[i];
    const TSftpFolder::TSource& source = FSources[i];
    const std::uint64_t left = source.Size - file.Queued;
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
            Fail(i, "cannot be read here: " +
                        (got < 0 ? SystemReason(errno) : std::string("it is shorter than it was")));
            FWriting.pop_front();
            return SendClose(i);
        }
        piece = std::string_view(FBuffer.data(), static_cast<std::size_t>(got));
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
    if (file.Queued == source.Size) {
        FWriting.pop_front();
        SendClose(i);
    }
}

void TSftpUpload::SendClose(std::size_t i) {
    --FOpen;
    if (FFiles[i].Fd >= 0) {
        close(FFiles[i].Fd);
        FFiles[i].Fd = -1;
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
        if (!error.empty()) result = {false, FPaths[i] + ": " + error};
        if (FProgress.Done) FProgress.Done(i, result);
    }
    PlaceLast();
}

void TSftpFolder::UploadSources(const std::vector<std::string>& paths,
                                const std::vector<TSource>& sources, const TProgress& progress,
                                const std::atomic<bool>& cancel) {
    TSftpUpload upload(*this, paths, sources, progress);
    upload.Run(cancel);
}
