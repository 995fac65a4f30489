/*
 * Runs SFTP requests over one libssh channel, keeping many in flight at once. Send gives a request
 * an id, appends its packet to FOut and stores the handler under that id. Flush writes FOut to the
 * channel. Bytes coming back go into FReader, from which Dispatch takes whole replies and runs the
 * handler stored under each id. The server's VERSION must be the first packet taken in, before any
 * reply. A failure that sets FBroken also drops the waiting handlers uncalled, and CheckBroken
 * then raises the same error on later requests and waits.
 */
#include "SftpChannel.h"

#include "mekError.h"

namespace {

// Gathered requests go out once this many bytes wait, so that small requests
// share packets of the connection instead of one each.
constexpr std::size_t kFlushSize = 64 * 1024;
// How long the server may stay silent while replies are awaited before the
// connection is taken for lost.
constexpr int kReplyTimeoutMs = 120 * 1000;

}  // namespace

TSftpChannel::TSftpChannel(ssh_session session, std::string shown)
    : FSession(session), FShown(std::move(shown)) {
    // A constructor that throws never gets its destructor run, so each failure below frees the
    // channel itself. The error text is copied before that, while the session still holds the
    // reason.
    FChannel = ssh_channel_new(FSession);
    if (!FChannel) Lost(ssh_get_error(FSession));
    if (ssh_channel_open_session(FChannel) != SSH_OK) {
        const std::string reason = ssh_get_error(FSession);
        ssh_channel_free(FChannel);
        FChannel = nullptr;
        throw EmekError("Cannot start SFTP on " + FShown + ": " + reason);
    }
    if (ssh_channel_request_subsystem(FChannel, "sftp") != SSH_OK) {
        const std::string reason = ssh_get_error(FSession);
        ssh_channel_close(FChannel);
        ssh_channel_free(FChannel);
        FChannel = nullptr;
        throw EmekError("Cannot start SFTP on " + FShown + ": " + reason);
    }
    // INIT carries the protocol version where other requests carry an id, so it bypasses Send and
    // has no handler.
    TSftpWriter(FOut, sftp::kInit).U32(3).Finish();
    try {
        Flush();
    } catch (...) {
        ssh_channel_free(FChannel);
        FChannel = nullptr;
        throw;
    }
}

void TSftpChannel::TakeVersion(const TSftpReply& reply) {
    if (!FVersionAwaited) Malformed("a second VERSION packet");
    if (reply.Type != sftp::kVersion) Malformed("a first packet that is not VERSION");
    FVersionAwaited = false;
    // Only a version below 3 is refused; a higher number passes.
    if (reply.Version < 3) {
        FBroken = "The server " + FShown + " speaks SFTP version " + std::to_string(reply.Version) +
                  "; version 3 is needed.";
        FHandlers.clear();
        throw EmekError(FBroken);
    }
    FExtensions = reply.Extensions;
}

void TSftpChannel::AwaitVersion() {
    CheckBroken();
    Flush();
    TSftpReply reply;
    std::string error;
    // The loop ends with the VERSION, so replies that came in behind it stay in FReader for the
    // next Dispatch.
    while (FVersionAwaited) {
        const TSftpReader::TNext next = FReader.Next(reply, error);
        if (next == TSftpReader::TNext::Malformed) Malformed(error);
        if (next == TSftpReader::TNext::NeedMore) {
            Receive();
            continue;
        }
        TakeVersion(reply);
    }
}

TSftpChannel::~TSftpChannel() {
    if (!FChannel) return;
    // On a broken channel the end-of-file and close messages are skipped and only the memory is
    // released.
    if (FBroken.empty()) {
        ssh_channel_send_eof(FChannel);
        ssh_channel_close(FChannel);
    }
    ssh_channel_free(FChannel);
}

bool TSftpChannel::Offers(std::string_view extension) {
    AwaitVersion();
    for (const auto& [name, data] : FExtensions) {
        if (name == extension) return true;
    }
    return false;
}

void TSftpChannel::CheckBroken() const {
    if (!FBroken.empty()) throw EmekError(FBroken);
}

void TSftpChannel::Send(std::uint8_t type, const std::function<void(TSftpWriter&)>& fill,
                        THandler handler) {
    CheckBroken();
    // Ids are never 0, and one still awaited is never given again.
    do {
        // FNextId is raised before use, so the first request gets id 2. After 4294967295 it wraps
        // to 0 and is moved on to 1.
        if (++FNextId == 0) FNextId = 1;
    } while (FHandlers.count(FNextId));
    const std::uint32_t id = FNextId;
    TSftpWriter writer(FOut, type);
    writer.U32(id);
    fill(writer);
    writer.Finish();
    // The handler is stored before the bytes can go out. The time noted is that of queuing, so a
    // round trip also counts the wait in FOut.
    FHandlers.emplace(id, TAwaited{std::move(handler), std::chrono::steady_clock::now()});
    if (FOut.size() >= kFlushSize) Flush();
}

void TSftpChannel::Flush() {
    if (FOut.empty()) return;
    // FOut is emptied before the write, so bytes of a write that fails are not sent again by a
    // later Flush.
    std::string out;
    out.swap(FOut);
    WriteAll(out.data(), out.size());
}

void TSftpChannel::WriteAll(const char* data, std::size_t size) {
    while (size > 0) {
        // libssh splits the bytes into packets the server's window allows,
        // taking in what the server sends meanwhile.
        const int written = ssh_channel_write(FChannel, data, static_cast<std::uint32_t>(size));
        if (written == SSH_ERROR) Lost(ssh_get_error(FSession));
        if (written == 0 && (ssh_channel_is_closed(FChannel) || ssh_channel_is_eof(FChannel))) {
            Lost("the server closed the SFTP channel");
        }
        // A write may take only part of the bytes; the loop goes on with the rest.
        data += written;
        size -= static_cast<std::size_t>(written);
    }
}

void TSftpChannel::Receive() {
    char buffer[64 * 1024];
    const int got = ssh_channel_read_timeout(FChannel, buffer, sizeof buffer, 0, kReplyTimeoutMs);
    if (got == SSH_ERROR) Lost(ssh_get_error(FSession));
    // Both cases end in Lost; the checks inside only choose which reason is told.
    if (got == 0 || got == SSH_AGAIN) {
        if (ssh_channel_is_eof(FChannel) || ssh_channel_is_closed(FChannel) ||
            !ssh_is_connected(FSession)) {
            Lost("the server closed the SFTP channel");
        }
        Lost("no answer for " + std::to_string(kReplyTimeoutMs / 1000) + " seconds");
    }
    FReader.Add(buffer, static_cast<std::size_t>(got));
}

void TSftpChannel::HandleReplies() {
    CheckBroken();
    Flush();
    // With no request outstanding no reply would come, and Receive would wait out its 120 seconds
    // and declare the connection lost.
    if (FHandlers.empty()) return;
    while (!Dispatch()) Receive();
}

void TSftpChannel::HandleArrived() {
    CheckBroken();
    Flush();
    char buffer[64 * 1024];
    for (;;) {
        const int got = ssh_channel_read_nonblocking(FChannel, buffer, sizeof buffer, 0);
        if (got == SSH_ERROR) Lost(ssh_get_error(FSession));
        // Nothing more for now (an end of the channel is told by the next
        // wait for replies).
        if (got <= 0) break;
        FReader.Add(buffer, static_cast<std::size_t>(got));
    }
    Dispatch();
}

bool TSftpChannel::Dispatch() {
    TSftpReply reply;
    std::string error;
    bool handled = false;
    for (;;) {
        const TSftpReader::TNext next = FReader.Next(reply, error);
        if (next == TSftpReader::TNext::Malformed) Malformed(error);
        if (next == TSftpReader::TNext::NeedMore) return handled;
        // While the VERSION is awaited, whatever packet comes first goes to TakeVersion, which
        // refuses another type. A VERSION does not count as handled, so HandleReplies keeps
        // waiting for a real reply.
        if (FVersionAwaited || reply.Type == sftp::kVersion) {
            TakeVersion(reply);
            continue;
        }
        const auto found = FHandlers.find(reply.Id);
        if (found == FHandlers.end()) {
            Malformed("a reply to request " + std::to_string(reply.Id) + ", which was not sent");
        }
        // The handler is moved out and its entry erased before it runs, because it may call Send,
        // which changes FHandlers and could invalidate the iterator.
        THandler handler = std::move(found->second.Handler);
        const auto took = std::chrono::steady_clock::now() - found->second.Sent;
        // Zero stands for no measurement yet. Replies after 40, 25 and 90 ms leave 25 ms.
        if (FRoundTrip.count() == 0 || took < FRoundTrip) FRoundTrip = took;
        FHandlers.erase(found);
        handler(reply);
        handled = true;
    }
}

void TSftpChannel::Drain() {
    while (!FHandlers.empty()) HandleReplies();
}

TSftpReply TSftpChannel::Call(std::uint8_t type, const std::function<void(TSftpWriter&)>& fill) {
    TSftpReply result;
    bool done = false;
    // The handler writes to this call's locals, so the loop below must not end before it has run.
    // Handlers of other outstanding requests may run during that wait too.
    Send(type, fill, [&](const TSftpReply& reply) {
        result = reply;
        done = true;
    });
    while (!done) HandleReplies();
    return result;
}

void TSftpChannel::Lost(const std::string& reason) {
    FBroken = "The connection to " + FShown + " was lost: " + reason;
    // Handlers are dropped without being called, so a caller learns of the loss only through the
    // exception.
    FHandlers.clear();
    throw EmekError(FBroken);
}

void TSftpChannel::Malformed(const std::string& reason) {
    FBroken = "The server " + FShown + " sent a malformed SFTP reply (" + reason +
              "); the connection was closed.";
    FHandlers.clear();
    // Nothing more is read from a stream that cannot be followed.
    ssh_channel_close(FChannel);
    throw EmekError(FBroken);
}
