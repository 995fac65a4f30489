#pragma once

// SFTP over one channel of an ssh connection, with many requests in flight:
// a request is sent without waiting, its reply handed to its handler when it
// comes (matched by its id), so that a batch of operations costs a few round
// trips however many files it holds. The channel is used from one thread.
//
// A reply that does not add up, a reply to no request, or a connection that
// ends raises EmekError naming the server; the channel then stays broken and
// every later call raises the same.

#include <libssh/libssh.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "SftpPacket.h"

class TSftpChannel {
public:
    using THandler = std::function<void(const TSftpReply& reply)>;

    // Opens the "sftp" subsystem on session and asks for version 3. shown
    // names the server in messages ("HOST:PORT"). The server's VERSION is
    // not waited for: the first requests go out behind INIT, saving a round
    // trip, and the VERSION is taken in before their replies (a server that
    // cannot speak version 3 fails them with that reason).
    TSftpChannel(ssh_session session, std::string shown);
    ~TSftpChannel();
    TSftpChannel(const TSftpChannel&) = delete;
    TSftpChannel& operator=(const TSftpChannel&) = delete;

    // True when the server's VERSION named the extension (waited for when
    // it has not come yet).
    bool Offers(std::string_view extension);
    const std::string& Shown() const { return FShown; }

    // Starts a request of type: fill adds its fields after the id; handler
    // gets the reply. Never waits for replies (and so never calls a
    // handler); the bytes go out when enough are gathered or when replies
    // are waited for.
    void Send(std::uint8_t type, const std::function<void(TSftpWriter&)>& fill, THandler handler);
    // Requests without a reply yet.
    std::size_t Outstanding() const { return FHandlers.size(); }
    // Sends what is gathered, then waits for a reply and hands it to its
    // handler (at least one, and all that have come).
    void HandleReplies();
    // Handles replies until none is outstanding.
    void Drain();
    // Sends what is gathered, then hands the replies that have come by now
    // to their handlers, without waiting for any.
    void HandleArrived();
    // Sends what is gathered now, without waiting for replies (their
    // handlers run when replies are next waited for).
    void Flush();

    // Sends one request and waits for its reply (for the steps that need it
    // before they can go on).
    TSftpReply Call(std::uint8_t type, const std::function<void(TSftpWriter&)>& fill);

    // The shortest time a request took to be answered so far (zero before
    // the first): the round trip to the server, with as little waiting in
    // its queue as was seen.
    std::chrono::nanoseconds RoundTrip() const { return FRoundTrip; }

    // Raises the error that broke the channel, if one did.
    void CheckBroken() const;

private:
    // Takes in the server's VERSION, the first packet it sends.
    void TakeVersion(const TSftpReply& reply);
    // Sends what is gathered and waits until the VERSION has come.
    void AwaitVersion();
    void WriteAll(const char* data, std::size_t size);
    // Waits for what the server sends and takes it in.
    void Receive();
    // Hands every whole reply taken in to its handler; false when there
    // was none.
    bool Dispatch();
    [[noreturn]] void Lost(const std::string& reason);
    [[noreturn]] void Malformed(const std::string& reason);

    ssh_session FSession;
    ssh_channel FChannel = nullptr;
    std::string FShown;
    std::string FOut;
    TSftpReader FReader;
    std::uint32_t FNextId = 1;
    struct TAwaited {
        THandler Handler;
        std::chrono::steady_clock::time_point Sent;
    };
    std::unordered_map<std::uint32_t, TAwaited> FHandlers;
    std::chrono::nanoseconds FRoundTrip{0};
    std::vector<std::pair<std::string, std::string>> FExtensions;
    bool FVersionAwaited = true;
    std::string FBroken;
};
