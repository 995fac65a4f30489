#include "SshCommand.h"

#include "mekError.h"

namespace {

class TSshCommand : public TRemoteCommand {
public:
    TSshCommand(ssh_session session, const std::string& shown, const std::string& command)
        : FSession(session), FShown(shown) {
        FChannel = ssh_channel_new(FSession);
        if (!FChannel) Lost();
        if (ssh_channel_open_session(FChannel) != SSH_OK ||
            ssh_channel_request_exec(FChannel, command.c_str()) != SSH_OK) {
            const std::string reason = ssh_get_error(FSession);
            ssh_channel_free(FChannel);
            FChannel = nullptr;
            throw EmekError("Cannot run a command on " + FShown + ": " + reason);
        }
    }
    ~TSshCommand() override {
        if (!FChannel) return;
        if (ssh_channel_is_open(FChannel)) {
            ssh_channel_send_eof(FChannel);
            ssh_channel_close(FChannel);
        }
        ssh_channel_free(FChannel);
    }

    std::size_t Read(char* buffer, std::size_t size) override {
        if (size == 0) return 0;
        const std::uint32_t most = size > 0x10000 ? 0x10000 : static_cast<std::uint32_t>(size);
        for (;;) {
            DropErrorOutput();
            // Waits a little at a time, so that error output that comes
            // meanwhile is taken in too.
            const int got = ssh_channel_read_timeout(FChannel, buffer, most, 0, 100);
            if (got == SSH_ERROR) Lost();
            if (got > 0) return static_cast<std::size_t>(got);
            if (ssh_channel_is_eof(FChannel) || ssh_channel_is_closed(FChannel)) return 0;
            if (!ssh_is_connected(FSession)) Lost();
        }
    }

    void Write(const char* data, std::size_t size) override {
        while (size > 0) {
            const std::uint32_t most = size > 0x10000 ? 0x10000 : static_cast<std::uint32_t>(size);
            const int written = ssh_channel_write(FChannel, data, most);
            if (written == SSH_ERROR) Lost();
            if (written == 0 && (ssh_channel_is_closed(FChannel) || !ssh_is_connected(FSession))) Lost();
            data += written;
            size -= static_cast<std::size_t>(written);
        }
    }

private:
    // Takes in what the command wrote to its error output (git's progress,
    // say), which nothing reads: left in libssh's buffer it would fill the
    // window the server may send in, and the output waited for would never
    // come.
    void DropErrorOutput() {
        char buffer[4096];
        while (ssh_channel_poll(FChannel, 1) > 0) {
            const int got = ssh_channel_read_nonblocking(FChannel, buffer, sizeof buffer, 1);
            if (got <= 0) return;
        }
    }

    [[noreturn]] void Lost() {
        throw EmekError("The connection to " + FShown + " was lost: " + ssh_get_error(FSession));
    }

    ssh_session FSession;
    std::string FShown;
    ssh_channel FChannel = nullptr;
};

}  // namespace

std::unique_ptr<TRemoteCommand> TSshShell::Run(const std::string& command) {
    return std::make_unique<TSshCommand>(FSession, FShown, command);
}
