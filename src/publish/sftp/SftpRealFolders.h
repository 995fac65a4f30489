#pragma once

// What the folders of a folder on a server are, as LSTAT (which does not
// follow a link) found them, kept for the connection. Whatever writes or
// removes something waits, through When, until every folder on its path from
// the root (the root itself included) has come back as a real folder: a
// folder replaced on the server by a symbolic link to elsewhere never has
// anything made, written or removed through it. The questions go out with
// the other requests of a batch and their answers come in with the rest, so
// that the wait costs no round trip of its own where the answer was asked
// for early enough (Ask).
//
// Paths are relative to the root, names joined by "/", with or without a
// closing "/"; the root is "".

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "SftpChannel.h"

class TSftpRealFolders {
public:
    enum class TState {
        Unknown,     // not asked about
        Asked,       // its LSTAT is in flight
        Real,        // a folder
        Link,        // a symbolic link
        NotFolder,   // a file or anything else that is no folder
        Missing,     // nothing stands there
        Unreadable,  // the server would not tell (its reason kept)
    };
    // Why a path may not be used: the first folder on it that is no real
    // folder, what it is, and the server's reason where it gave one.
    struct TRefusal {
        std::string Folder;  // as "news/"; "" for the root
        TState State = TState::Unknown;
        std::string Reason;
        // Said of a file below it: "news/ is a symbolic link on the
        // server", "news/ is not a folder"; for a folder that is missing or
        // would not be told of, the server's reason.
        std::string Text() const;
        // Said of the folder itself: "it is a symbolic link on the server",
        // "something that is not a folder stands there", or the server's
        // reason.
        std::string Said() const;
    };
    // Called once every folder waited for is answered: with nullptr when
    // all are real folders.
    using TReady = std::function<void(const TRefusal* refusal)>;

    // remote gives the path on the server of a path in the folder.
    TSftpRealFolders(TSftpChannel& channel, std::function<std::string(const std::string&)> remote);

    // What the reply to an LSTAT says stands there: Real, Link, NotFolder,
    // Missing, or Unreadable (reason: the server's reason, or why not).
    static TState StateOf(const TSftpReply& reply, std::string& reason);

    // The folders that hold path, from the root down: "", "a", "a/b" for
    // "a/b/c" (and for "a/b/c/").
    static std::vector<std::string> Above(const std::string& path);

    // Sends an LSTAT for each folder not asked about yet.
    void Ask(const std::vector<std::string>& folders);
    // For an LSTAT of folder sent elsewhere (beside an MKDIR): it is in
    // flight, and its reply is taken with Note, with the ticket given here.
    // The reply to the last LSTAT announced counts; one sent earlier (before
    // an MKDIR, say) may tell of what stood there before, and counts only
    // when it found a real folder and the last one is not answered yet (a
    // folder seen real a moment earlier is as good as one seen real now).
    std::uint32_t Asking(const std::string& folder);
    void Note(const std::string& folder, const TSftpReply& reply, std::uint32_t ticket);
    // Calls ready once each of folders is answered (asking about those not
    // asked yet): at once when they are. ready may send requests.
    void When(const std::vector<std::string>& folders, TReady ready);
    // What is known of folder now.
    TState State(const std::string& folder) const;
    // The first of folders (in order) that is not known to be a real
    // folder (answered otherwise, or not answered yet); nullptr when every
    // one is.
    std::unique_ptr<TRefusal> Refused(const std::vector<std::string>& folders) const;
    // The form a folder is kept in: without a closing "/".
    static std::string Key(const std::string& folder);
    // A folder removed, or to be asked about again.
    void Forget(const std::string& folder);
    // For a folder whose LSTAT was announced (Asking) but is not sent after
    // all (a folder above it is no real folder): it stays unknown, and
    // whatever waits for it is answered.
    void Skip(const std::string& folder);

private:
    struct TKnown {
        TState State = TState::Unknown;
        std::string Reason;
        std::uint32_t Tickets = 0;  // LSTATs announced
    };
    struct TWaiter {
        std::vector<std::string> Folders;
        std::size_t Left = 0;  // of them not answered yet
        TReady Ready;
    };
    void Answered(const std::string& key);

    TSftpChannel& FChannel;
    std::function<std::string(const std::string&)> FRemote;
    std::unordered_map<std::string, TKnown> FKnown;
    // Waiters by the folders they still wait for.
    std::unordered_map<std::string, std::vector<std::shared_ptr<TWaiter>>> FWaiting;
};
