#include "SshCommand.h"

#include <chrono>

#include "SshConnection.h"
#include "mekError.h"

namespace {

using TClock = std::chrono::steady_clock;

class TSshCommand : public TRemoteCommand {
public:
    TSshCommand(std::shared_ptr<TSshShell::TSession> session, const std::string& command)
        : FShared(std::move(session)), FSession(FShared->Session) {
        if (FShared->Closed) Silent();
        FChannel = ssh_channel_new(FSession);
        if (!FChannel) Lost();
        // Both wait on the server as long as the session's timeout, and give
        // "again" when it ran out.
        int rc = ssh_channel_open_session(FChannel);
        if (rc == SSH_OK) rc = ssh_channel_request_exec(FChannel, command.c_str());
        if (rc == SSH_AGAIN) Silent();
        if (rc != SSH_OK) {
            const std::string reason = ssh_get_error(FSession);
            ssh_channel_free(FChannel);
            FChannel = nullptr;
            throw EmekError("Cannot run a command on " + FShared->Shown + ": " + reason);
        }
    }
    ~TSshCommand() override {
        // A session closed for silence took its channels with it.
        if (!FChannel || FShared->Closed) return;
        if (ssh_channel_is_open(FChannel)) {
            ssh_channel_send_eof(FChannel);
            ssh_channel_close(FChannel);
        }
        ssh_channel_free(FChannel);
    }

    std::size_t Read(char* buffer, std::size_t size) override {
        if (size == 0) return 0;
        if (FShared->Closed) Silent();
        const std::uint32_t most = size > 0x10000 ? 0x10000 : static_cast<std::uint32_t>(size);
        auto heard = TClock::now();
        for (;;) {
            if (DropErrorOutput()) heard = TClock::now();
            // Waits a little at a time, so that error output that comes
            // meanwhile is taken in too.
            const int got = ssh_channel_read_timeout(FChannel, buffer, most, 0, 100);
            if (got == SSH_ERROR) Lost();
            if (got > 0) return static_cast<std::size_t>(got);
            if (ssh_channel_is_eof(FChannel) || ssh_channel_is_closed(FChannel)) return 0;
            if (!ssh_is_connected(FSession)) Lost();
            if (TClock::now() - heard >= Limit()) Silent();
        }
    }

    void Write(const char* data, std::size_t size) override {
        if (FShared->Closed) Silent();
        while (size > 0) {
            const std::uint32_t most = size > 0x10000 ? 0x10000 : static_cast<std::uint32_t>(size);
            const auto started = TClock::now();
            const int written = ssh_channel_write(FChannel, data, most);
            if (written == SSH_ERROR) Lost();
            if (static_cast<std::uint32_t>(written) < most &&
                (ssh_channel_is_closed(FChannel) || !ssh_is_connected(FSession))) {
                Lost();
            }
            // libssh writes less than asked only when its wait for the server
            // to take more (the channel's window) ran out; and a write that
            // took the whole limit waited that long for the socket to take
            // its bytes. Either way the server is silent.
            if (static_cast<std::uint32_t>(written) < most || TClock::now() - started >= Limit()) {
                Silent();
            }
            data += written;
            size -= static_cast<std::size_t>(written);
        }
    }

private:
    std::chrono::seconds Limit() const { return std::chrono::seconds(FShared->SilenceLimit); }

    // Takes in what the command wrote to its error output (git's progress,
    // say), which nothing reads: left in libssh's buffer it would fill the
    // window the server may send in, and the output waited for would never
    // come. True when there was some.
    bool DropErrorOutput() {
        char buffer[4096];
        bool took = false;
        while (ssh_channel_poll(FChannel, 1) > 0) {
            const int got = ssh_channel_read_nonblocking(FChannel, buffer, sizeof buffer, 1);
            if (got <= 0) break;
            took = true;
        }
        return took;
    }

    [[noreturn]] void Lost() {
        throw EmekError("The connection to " + FShared->Shown + " was lost: " +
                        ssh_get_error(FSession));
    }
    // Gives the session up without waiting on the server again.
    [[noreturn]] void Silent() {
        if (!FShared->Closed) {
            FShared->Closed = true;
            ssh_silent_disconnect(FSession);
        }
        throw EmekError("The connection to " + FShared->Shown + " was lost: " +
                        NoAnswerFor(FShared->SilenceLimit));
    }

    std::shared_ptr<TSshShell::TSession> FShared;
    ssh_session FSession;
    ssh_channel FChannel = nullptr;
};

}  // namespace

TSshShell::TSshShell(ssh_session session, std::string shown, int silenceLimit)
    : FSession(std::make_shared<TSession>(TSession{session, std::move(shown), silenceLimit})) {}

std::unique_ptr<TRemoteCommand> TSshShell::Run(const std::string& command) {
    return std::make_unique<TSshCommand>(FSession, command);
}
