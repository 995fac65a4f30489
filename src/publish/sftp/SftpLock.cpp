// The folder's lock over SFTP: an OPEN with CREATE and EXCLUSIVE (O_EXCL on
// the server, which refuses any name that stands already, a link included,
// and so follows none), sent with an LSTAT of the same name that tells,
// when the OPEN is refused, what stands there. The server runs a channel's
// requests in order, so the LSTAT sees the name as the OPEN left it. The
// handle stays open while the lock is held: writing the text again through
// it gives the file the server's time of now.

#include <utility>

#include "SftpFolder.h"
#include "mekError.h"

namespace {

void Ignore(const TSftpReply&) {}

}  // namespace

std::string TSftpFolder::Shown(const std::string& path) const {
    return FShown + ":" + Remote(path);
}

void TSftpFolder::BeginLock(const std::string& name, const std::string& text) {
    FLock = TLock{};
    FLock.Path = Remote(name);
    FLock.Text = text;
    FLock.Pending = true;
    SendPaced(
        sftp::kOpen,
        [&](TSftpWriter& w) {
            w.Str(FLock.Path)
                .U32(sftp::kOpenWrite | sftp::kOpenCreate | sftp::kOpenExclusive)
                .NoAttributes();
        },
        [this](const TSftpReply& reply) {
            FLock.Pending = false;
            if (reply.Type == sftp::kHandle) {
                FLock.Handle = reply.Bytes;
                RefreshLock();
                return;
            }
            FLock.Status = reply.Type == sftp::kStatus && reply.Status != sftp::kOk
                               ? reply.Status
                               : sftp::kFailure;
            FLock.Reason = reply.Type == sftp::kStatus && reply.Status != sftp::kOk
                               ? reply.Reason()
                               : std::string("the server's answer makes no sense");
        });
    SendPaced(sftp::kLstat, [&](TSftpWriter& w) { w.Str(FLock.Path); },
              [this](const TSftpReply& reply) {
                  FLock.Answered = true;
                  if (reply.Type == sftp::kAttributes) {
                      FLock.FoundSomething = true;
                      FLock.Found = reply.Attributes;
                  }
              });
}

TRemoteFiles::TLockState TSftpFolder::LockTaken() {
    while ((FLock.Pending || !FLock.Answered) && FChannel->Outstanding() > 0) {
        FChannel->HandleReplies();
    }
    TLockState state;
    if (!FLock.Handle.empty()) return state;
    if (FLock.FoundSomething) {
        state.Outcome = TLockState::TOutcome::Held;
        state.Found = EntryOf(FLock.Found);
        state.Time = FLock.Found.HasTimes ? FLock.Found.ModifiedTime : 0;
        return state;
    }
    if (FLock.Status == sftp::kNoSuchFile) {
        state.Outcome = TLockState::TOutcome::NoFolder;
        return state;
    }
    const std::string reason = FLock.Reason.empty() ? "it was not made" : FLock.Reason;
    throw EmekError("Cannot create file " + FShown + ":" + FLock.Path + ": " + reason);
}

void TSftpFolder::RefreshLock() {
    if (FLock.Handle.empty()) return;
    // Sent as it is, never paced: this may run from a reply's handler.
    FChannel->Send(sftp::kWrite,
                   [&](TSftpWriter& w) { w.Str(FLock.Handle).U64(0).Str(FLock.Text); }, Ignore);
}

void TSftpFolder::ReleaseLock() {
    if (FLock.Path.empty()) return;
    // An OPEN still under way may yet make the file.
    while (FLock.Pending && FChannel->Outstanding() > 0) FChannel->HandleReplies();
    if (FLock.Handle.empty()) {
        FLock = TLock{};
        return;
    }
    const TLock held = std::exchange(FLock, TLock{});
    std::string error;
    FChannel->Send(sftp::kClose, [&](TSftpWriter& w) { w.Str(held.Handle); }, Ignore);
    FChannel->Send(sftp::kRemove, [&](TSftpWriter& w) { w.Str(held.Path); },
                   [&error](const TSftpReply& reply) {
                       if (reply.Type != sftp::kStatus || reply.Status != sftp::kOk) {
                           error = reply.Reason();
                       }
                   });
    FChannel->Drain();
    if (!error.empty()) {
        throw EmekError("Cannot remove file " + FShown + ":" + held.Path + ": " + error);
    }
}

std::uint32_t TSftpFolder::ServerTime(const std::string& probe) {
    const std::string path = Remote(probe);
    const TSftpReply opened = FChannel->Call(sftp::kOpen, [&](TSftpWriter& w) {
        w.Str(path).U32(sftp::kOpenWrite | sftp::kOpenCreate | sftp::kOpenExclusive).NoAttributes();
    });
    if (opened.Type != sftp::kHandle) {
        throw EmekError("Cannot create file " + FShown + ":" + path + ": " + opened.Reason());
    }
    TSftpAttributes made;
    FChannel->Send(sftp::kClose, [&](TSftpWriter& w) { w.Str(opened.Bytes); }, Ignore);
    FChannel->Send(sftp::kLstat, [&](TSftpWriter& w) { w.Str(path); },
                   [&made](const TSftpReply& reply) {
                       if (reply.Type == sftp::kAttributes) made = reply.Attributes;
                   });
    FChannel->Send(sftp::kRemove, [&](TSftpWriter& w) { w.Str(path); }, Ignore);
    FChannel->Drain();
    if (!made.HasTimes) {
        throw EmekError("Cannot tell the time on " + FShown + ": it gives " + path +
                        " no modification time.");
    }
    return made.ModifiedTime;
}
