/*
 * Keeps a state for each folder and lets callers wait on several at once. Ask marks a folder as
 * asked, sends its LSTAT and routes the reply to Note, which stores the state and then counts down
 * the waiters filed under that folder. A waiter is shared by the folders it still waits for, and
 * the answer that brings its count to zero runs its callback with the first folder not proven
 * real, or nullptr. Names pass through Key before they reach the maps, so "a" and "a/" share one
 * entry.
 */
#include "SftpRealFolders.h"

#include <sys/stat.h>

std::string TSftpRealFolders::TRefusal::Said() const {
    switch (State) {
    case TState::Link: return "it is a symbolic link on the server";
    case TState::NotFolder: return "something that is not a folder stands there";
    case TState::Unknown: return "it was not looked at";
    default: return Reason.empty() ? std::string("it cannot be looked at") : Reason;
    }
}

std::string TSftpRealFolders::TRefusal::Text() const {
    const std::string named = Folder.empty() ? std::string("the folder published to") : Folder;
    switch (State) {
    case TState::Link: return named + " is a symbolic link on the server";
    case TState::NotFolder: return named + " is not a folder";
    case TState::Unknown: return named + " was not looked at";
    // Missing and Unreadable end here: the server's reason stands alone, without the folder's
    // name.
    default: return Said();
    }
}

TSftpRealFolders::TSftpRealFolders(TSftpChannel& channel,
                                   std::function<std::string(const std::string&)> remote)
    : FChannel(channel), FRemote(std::move(remote)) {}

std::string TSftpRealFolders::Key(const std::string& folder) {
    std::string key = folder;
    while (!key.empty() && key.back() == '/') key.pop_back();
    return key;
}

std::vector<std::string> TSftpRealFolders::Above(const std::string& path) {
    // The closing "/" goes first, or "a/b/" would list "a/b" as a folder above itself.
    const std::string key = Key(path);
    std::vector<std::string> folders{""};
    for (std::size_t slash = key.find('/'); slash != std::string::npos;
         slash = key.find('/', slash + 1)) {
        folders.push_back(key.substr(0, slash));
    }
    return folders;
}

void TSftpRealFolders::Ask(const std::vector<std::string>& folders) {
    for (const std::string& folder : folders) {
        const std::string key = Key(folder);
        if (State(key) != TState::Unknown) continue;
        // Marked as asked before the request goes out, so a folder named twice in one call is
        // asked about once.
        const std::uint32_t ticket = Asking(key);
        std::string remote = FRemote(key);
        // Without a closing "/": an LSTAT of "link/" follows the link.
        while (remote.size() > 1 && remote.back() == '/') remote.pop_back();
        FChannel.Send(sftp::kLstat, [&](TSftpWriter& w) { w.Str(remote); },
                      [this, key, ticket](const TSftpReply& reply) { Note(key, reply, ticket); });
    }
}

std::uint32_t TSftpRealFolders::Asking(const std::string& folder) {
    TKnown& known = FKnown[Key(folder)];
    known.State = TState::Asked;
    return ++known.Tickets;
}

TSftpRealFolders::TState TSftpRealFolders::StateOf(const TSftpReply& reply, std::string& reason) {
    reason.clear();
    if (reply.Type == sftp::kAttributes) {
        if (!reply.Attributes.HasPermissions) {
            reason = "the server did not say what it is";
            return TState::Unreadable;
        }
        // Only the file type bits count: 040755 masks to 040000, a folder, and 0120777 to 0120000,
        // a link.
        const std::uint32_t type = reply.Attributes.Permissions & S_IFMT;
        return type == S_IFDIR ? TState::Real : type == S_IFLNK ? TState::Link : TState::NotFolder;
    }
    reason = reply.Reason();
    if (reply.Type == sftp::kStatus && reply.Status == sftp::kNoSuchFile) return TState::Missing;
    return TState::Unreadable;
}

void TSftpRealFolders::Note(const std::string& folder, const TSftpReply& reply,
                            std::uint32_t ticket) {
    const std::string key = Key(folder);
    TKnown& known = FKnown[key];
    std::string reason;
    const TState state = StateOf(reply, reason);
    // Say ticket 1 went out before an MKDIR and ticket 2 beside it. If the reply to 1 says
    // missing, it is dropped and the folder stays asked; if it says real, the waiters are answered
    // at once, and the reply to 2 still overwrites the state.
    if (ticket != known.Tickets && (state != TState::Real || known.State != TState::Asked)) {
        return;  // a later LSTAT tells
    }
    known.State = state;
    known.Reason = std::move(reason);
    // Comes after the state is stored, because the waiters' verdict is read from it.
    Answered(key);
}

void TSftpRealFolders::Answered(const std::string& key) {
    const auto found = FWaiting.find(key);
    if (found == FWaiting.end()) return;
    // Taken out first: a waiter's call may wait for more.
    std::vector<std::shared_ptr<TWaiter>> waiters = std::move(found->second);
    FWaiting.erase(found);
    for (const std::shared_ptr<TWaiter>& waiter : waiters) {
        // A waiter may sit under several folders, and only the last answer calls it. The refusal
        // it gets lives no longer than that call.
        if (--waiter->Left > 0) continue;
        const std::unique_ptr<TRefusal> refusal = Refused(waiter->Folders);
        waiter->Ready(refusal.get());
    }
}

void TSftpRealFolders::When(const std::vector<std::string>& folders, TReady ready) {
    // Asking first turns unknown folders into asked ones, so the loop has only those to count:
    // with the root real and "a" and "a/b" in flight, Left becomes 2.
    Ask(folders);
    auto waiter = std::make_shared<TWaiter>();
    for (const std::string& folder : folders) {
        const std::string key = Key(folder);
        waiter->Folders.push_back(key);
        if (State(key) != TState::Asked) continue;
        std::vector<std::shared_ptr<TWaiter>>& waiting = FWaiting[key];
        if (!waiting.empty() && waiting.back() == waiter) continue;  // a folder named twice
        waiting.push_back(waiter);
        ++waiter->Left;
    }
    if (waiter->Left > 0) {
        waiter->Ready = std::move(ready);
        return;
    }
    // With nothing in flight, ready runs before When returns.
    const std::unique_ptr<TRefusal> refusal = Refused(waiter->Folders);
    ready(refusal.get());
}

TSftpRealFolders::TState TSftpRealFolders::State(const std::string& folder) const {
    const auto found = FKnown.find(Key(folder));
    return found == FKnown.end() ? TState::Unknown : found->second.State;
}

std::unique_ptr<TSftpRealFolders::TRefusal> TSftpRealFolders::Refused(
    const std::vector<std::string>& folders) const {
    for (const std::string& folder : folders) {
        const std::string key = Key(folder);
        const auto found = FKnown.find(key);
        // Not answered (yet) is not proven either.
        const TKnown known = found == FKnown.end() ? TKnown() : found->second;
        if (known.State == TState::Real) continue;
        // An LSTAT still in flight is reported as Unknown, so the text reads "was not looked at".
        const TState state = known.State == TState::Asked ? TState::Unknown : known.State;
        return std::make_unique<TRefusal>(
            TRefusal{key.empty() ? key : key + "/", state, known.Reason});
    }
    return nullptr;
}

void TSftpRealFolders::Forget(const std::string& folder) {
    // Its tickets stay counted, so that a late reply is still told apart.
    const auto found = FKnown.find(Key(folder));
    if (found == FKnown.end()) return;
    found->second.State = TState::Unknown;
    found->second.Reason.clear();
}

void TSftpRealFolders::Skip(const std::string& folder) {
    const std::string key = Key(folder);
    // Forget comes first: were the folder still marked as asked, a waiter calling When again would
    // queue for a reply that is not coming.
    Forget(key);
    Answered(key);
}
