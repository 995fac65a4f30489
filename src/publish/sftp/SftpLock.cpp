// The folder's lock over SFTP: an OPEN with CREATE and EXCLUSIVE (O_EXCL on
// the server, which refuses any name that stands already, a link included,
// and so follows none), sent with an LSTAT of the same name that tells,
// when the OPEN is refused, what stands there. The server runs a channel's
// requests in order, so the LSTAT sees the name as the OPEN left it. The
// handle stays open while the lock is held: writing the text again through
// it gives the file the server's time of now. What is to go in place when
// the lock goes (the list) is staged beside it, its writes sent as other
// replies come in, so that at the end the rename that puts it in place and
// the removal of the lock go out together and cost one round trip.

#include <functional>
#include <utility>

#include "SftpFolder.h"
#include "mekError.h"

namespace {

constexpr std::string_view kPosixRename = "posix-rename@openssh.com";

void Ignore(const TSftpReply&) {}

// The fields of an OPEN that makes path for writing, exclusively.
std::function<void(TSftpWriter&)> ExclusiveOpen(const std::string& path) {
    return [&path](TSftpWriter& w) {
        w.Str(path).U32(sftp::kOpenWrite | sftp::kOpenCreate | sftp::kOpenExclusive).NoAttributes();
    };
}

}  // namespace

std::string TSftpFolder::Shown(const std::string& path) const {
    return FShown + ":" + Remote(path);
}

void TSftpFolder::BeginLock(const std::string& name, const std::string& text,
                            const std::string& watch) {
    FLock = TLock{};
    FLock.Path = Remote(name);
    FLock.Text = text;
    FLock.Pending = true;
    FLock.Watch = watch.empty() ? std::string() : Remote(watch);
    FLock.WatchAnswered = watch.empty();
    // Nothing is made in the folder before it has come back as a real
    // folder: through a link in its place the lock would be made (and its
    // name's folder changed) wherever the link leads.
    FReal.When({""}, [this](const TSftpRealFolders::TRefusal* refusal) {
        if (refusal) {
            FLock.Pending = false;
            FLock.Answered = true;
            FLock.WatchAnswered = true;
            FLock.RootRefused = true;
            FLock.Status = refusal->State == TSftpRealFolders::TState::Missing ? sftp::kNoSuchFile
                                                                               : sftp::kFailure;
            FLock.Reason = refusal->Said();
            return;
        }
        SendLock();
    });
}

void TSftpFolder::SendLock() {
    // Sent as they are, never paced: this may run from a reply's handler.
    FChannel->Send(sftp::kOpen, ExclusiveOpen(FLock.Path), [this](const TSftpReply& reply) {
        FLock.Pending = false;
        if (reply.Type == sftp::kHandle) {
            FLock.Handle = reply.Bytes;
            RefreshLock();
            return;
        }
        FLock.Status = reply.Type == sftp::kStatus && reply.Status != sftp::kOk ? reply.Status
                                                                                : sftp::kFailure;
        FLock.Reason = reply.Type == sftp::kStatus && reply.Status != sftp::kOk
                           ? reply.Reason()
                           : std::string("the server's answer makes no sense");
    });
    FChannel->Send(
        sftp::kLstat, [&](TSftpWriter& w) { w.Str(FLock.Path); },
        [this](const TSftpReply& reply) {
            FLock.Answered = true;
            if (reply.Type == sftp::kAttributes) {
                FLock.FoundSomething = true;
                FLock.Found = reply.Attributes;
            }
        });
    if (FLock.Watch.empty()) return;
    FChannel->Send(
        sftp::kLstat, [&](TSftpWriter& w) { w.Str(FLock.Watch); },
        [this](const TSftpReply& reply) {
            FLock.WatchAnswered = true;
            if (reply.Type == sftp::kAttributes) {
                FLock.WatchedSomething = true;
                FLock.Watched = reply.Attributes;
            } else if (reply.Type != sftp::kStatus || reply.Status != sftp::kNoSuchFile) {
                // Something stands there that would not be looked at.
                FLock.WatchedSomething = true;
                FLock.Watched = TSftpAttributes{};
            }
        });
}

TRemoteFiles::TLockState TSftpFolder::LockTaken() {
    while ((FLock.Pending || !FLock.Answered || !FLock.WatchAnswered) &&
           FChannel->Outstanding() > 0) {
        FChannel->HandleReplies();
    }
    TLockState state;
    if (FLock.WatchedSomething) {
        state.Watched = EntryOf(FLock.Watched);
        state.WatchedTime = FLock.Watched.HasTimes ? FLock.Watched.ModifiedTime : 0;
    }
    if (!FLock.Handle.empty()) return state;
    if (FLock.RootRefused && FLock.Status != sftp::kNoSuchFile) {
        if (FReal.State("") == TSftpRealFolders::TState::Link) RootIsLink();
        throw EmekError("Cannot publish to " + FShown + ":" + Remote("") + ": " + FLock.Reason);
    }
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

bool TSftpFolder::LockAnswered(TLockState& state) {
    if (FLock.Path.empty() || FLock.Pending || !FLock.Answered || !FLock.WatchAnswered) {
        return false;
    }
    state = TLockState{};
    if (FLock.WatchedSomething) {
        state.Watched = EntryOf(FLock.Watched);
        state.WatchedTime = FLock.Watched.HasTimes ? FLock.Watched.ModifiedTime : 0;
    }
    if (FLock.Handle.empty()) state.Outcome = TLockState::TOutcome::Held;
    return true;
}

void TSftpFolder::RefreshLock() {
    if (FLock.Handle.empty()) return;
    // Sent as it is, never paced: this may run from a reply's handler.
    FChannel->Send(
        sftp::kWrite, [&](TSftpWriter& w) { w.Str(FLock.Handle).U64(0).Str(FLock.Text); }, Ignore);
}

void TSftpFolder::SendLockEnd(const TLock& held, bool placed, std::string* error) {
    if (held.Handle.empty()) return;
    if (!placed) {
        if (!held.StageHandle.empty()) {
            FChannel->Send(
                sftp::kClose, [&](TSftpWriter& w) { w.Str(held.StageHandle); }, Ignore);
        }
        // Also what a publish that ended before placing it left there.
        FChannel->Send(
            sftp::kRemove, [&](TSftpWriter& w) { w.Str(held.Path + ".list"); }, Ignore);
    }
    FChannel->Send(
        sftp::kClose, [&](TSftpWriter& w) { w.Str(held.Handle); }, Ignore);
    FChannel->Send(
        sftp::kRemove, [&](TSftpWriter& w) { w.Str(held.Path); },
        [error](const TSftpReply& reply) {
            if (error && (reply.Type != sftp::kStatus || reply.Status != sftp::kOk)) {
                *error = reply.Reason();
            }
        });
}

TSftpFolder::TLock TSftpFolder::SettledLock() {
    // What is under way of the lock and of what is staged comes in first:
    // its replies' handlers write into the lock held.
    while ((FLock.Pending || FLock.StagePending || FLock.StageWrites > 0) &&
           FChannel->Outstanding() > 0) {
        FChannel->HandleReplies();
    }
    return std::exchange(FLock, TLock{});
}

void TSftpFolder::ReleaseLock() {
    if (FLock.Path.empty()) return;
    const TLock held = SettledLock();
    std::string error;
    SendLockEnd(held, false, &error);
    FChannel->Drain();
    if (!error.empty()) {
        throw EmekError("Cannot remove file " + FShown + ":" + held.Path + ": " + error);
    }
}

void TSftpFolder::WriteStage() {
    const auto done = [this](const TSftpReply& reply) {
        --FLock.StageWrites;
        if ((reply.Type != sftp::kStatus || reply.Status != sftp::kOk) &&
            FLock.StageError.empty()) {
            FLock.StageError = reply.Reason();
        }
    };
    const std::string& text = FLock.StageText;
    for (std::size_t at = 0; at < text.size(); at += sftp::kMaxData) {
        ++FLock.StageWrites;
        FChannel->Send(
            sftp::kWrite,
            [&](TSftpWriter& w) {
                w.Str(FLock.StageHandle)
                    .U64(at)
                    .Str(std::string_view(text).substr(at, sftp::kMaxData));
            },
            done);
    }
    // A text written again may be shorter than the one before.
    ++FLock.StageWrites;
    FChannel->Send(
        sftp::kFsetstat,
        [&](TSftpWriter& w) { w.Str(FLock.StageHandle).U32(sftp::kHasSize).U64(text.size()); },
        done);
}

void TSftpFolder::StageWithLock(const std::string& text) {
    FLock.StageText = text;
    FLock.StageError.clear();
    if (!FLock.StageHandle.empty()) return WriteStage();
    if (FLock.StagePending) return;  // the OPEN's answer writes the newest text
    FLock.StagePath = FLock.Path + ".list";
    FLock.StagePending = true;
    FChannel->Send(
        sftp::kRemove, [&](TSftpWriter& w) { w.Str(FLock.StagePath); }, Ignore);
    FChannel->Send(sftp::kOpen, ExclusiveOpen(FLock.StagePath), [this](const TSftpReply& reply) {
        FLock.StagePending = false;
        if (reply.Type == sftp::kHandle) {
            FLock.StageHandle = reply.Bytes;
            return WriteStage();
        }
        FLock.StageError = reply.Reason();
    });
}

void TSftpFolder::ReleaseLockPlacing(const std::string& path, std::uint32_t time) {
    const TLock held = SettledLock();
    const std::string target = Remote(path);
    const std::string shown = FShown + ":" + target;
    const std::string error = held.Handle.empty() ? std::string("the folder's lock is not held")
                              : !held.StageError.empty() ? held.StageError
                              : held.StageHandle.empty() ? std::string("nothing was staged")
                                                         : std::string();
    if (!error.empty()) {
        SendLockEnd(held, false, nullptr);
        FChannel->Drain();
        throw EmekError("Cannot write file " + shown + ": " + error);
    }
    FChannel->Send(
        sftp::kFsetstat,
        [&](TSftpWriter& w) { w.Str(held.StageHandle).U32(sftp::kHasTimes).U32(time).U32(time); },
        Ignore);
    FChannel->Send(
        sftp::kClose, [&](TSftpWriter& w) { w.Str(held.StageHandle); }, Ignore);
    bool renamed = false;
    std::uint32_t status = sftp::kOk;
    std::string reason;
    const auto renamedBy = [&](const TSftpReply& reply) {
        renamed = reply.Type == sftp::kStatus && reply.Status == sftp::kOk;
        status = reply.Type == sftp::kStatus ? reply.Status : sftp::kFailure;
        reason = reply.Reason();
    };
    // OpenSSH's plain RENAME does not replace a file: the old one goes first.
    const auto plain = [&] {
        FChannel->Send(
            sftp::kRemove, [&](TSftpWriter& w) { w.Str(target); }, Ignore);
        FChannel->Send(
            sftp::kRename, [&](TSftpWriter& w) { w.Str(held.StagePath).Str(target); }, renamedBy);
    };
    const bool posix = FChannel->Offers(kPosixRename) && FPosixRename != TPosixRename::Refused;
    if (posix) {
        FChannel->Send(
            sftp::kExtended,
            [&](TSftpWriter& w) { w.Str(kPosixRename).Str(held.StagePath).Str(target); },
            renamedBy);
    } else {
        plain();
    }
    // The lock goes in the same flight where the rename is sure to be the
    // one sent; a posix-rename not tried yet may be refused and sent again.
    const bool together = !posix || FPosixRename == TPosixRename::Works;
    if (together) SendLockEnd(held, true, nullptr);
    FChannel->Drain();
    if (posix && renamed) FPosixRename = TPosixRename::Works;
    if (posix && !renamed && FPosixRename != TPosixRename::Works &&
        (status == sftp::kPermissionDenied || status == sftp::kUnsupported)) {
        FPosixRename = TPosixRename::Refused;
        plain();
        FChannel->Drain();
    }
    if (!together) SendLockEnd(held, true, nullptr);
    if (!renamed) {
        FChannel->Send(
            sftp::kRemove, [&](TSftpWriter& w) { w.Str(held.StagePath); }, Ignore);
    }
    FChannel->Drain();
    if (!renamed) throw EmekError("Cannot write file " + shown + ": " + reason);
}

std::uint32_t TSftpFolder::ServerTime(const std::string& probe) {
    const std::string path = Remote(probe);
    const TSftpReply opened = FChannel->Call(sftp::kOpen, ExclusiveOpen(path));
    if (opened.Type != sftp::kHandle) {
        throw EmekError("Cannot create file " + FShown + ":" + path + ": " + opened.Reason());
    }
    TSftpAttributes made;
    FChannel->Send(
        sftp::kClose, [&](TSftpWriter& w) { w.Str(opened.Bytes); }, Ignore);
    FChannel->Send(
        sftp::kLstat, [&](TSftpWriter& w) { w.Str(path); },
        [&made](const TSftpReply& reply) {
            if (reply.Type == sftp::kAttributes) made = reply.Attributes;
        });
    FChannel->Send(
        sftp::kRemove, [&](TSftpWriter& w) { w.Str(path); }, Ignore);
    FChannel->Drain();
    if (!made.HasTimes) {
        throw EmekError("Cannot tell the time on " + FShown + ": it gives " + path +
                        " no modification time.");
    }
    return made.ModifiedTime;
}
