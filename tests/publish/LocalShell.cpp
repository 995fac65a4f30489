#include "LocalShell.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

#include "Folder.h"
#include "mekError.h"

extern char** environ;

namespace {

class TLocalProcess : public TRemoteCommand {
public:
    TLocalProcess(pid_t pid, int input, int output) : FPid(pid), FInput(input), FOutput(output) {}
    ~TLocalProcess() override {
        // Its input ends, so it finishes; its output is no longer read.
        ::close(FInput);
        ::close(FOutput);
        int status = 0;
        while (::waitpid(FPid, &status, 0) < 0 && errno == EINTR) {
        }
    }

    std::size_t Read(char* buffer, std::size_t size) override {
        for (;;) {
            const ssize_t got = ::read(FOutput, buffer, size);
            if (got >= 0) return static_cast<std::size_t>(got);
            if (errno != EINTR) throw EmekError("Cannot read from the command: " + SystemReason(errno));
        }
    }

    void Write(const char* data, std::size_t size) override {
        while (size > 0) {
            const ssize_t written = ::write(FInput, data, size);
            if (written < 0 && errno == EINTR) continue;
            if (written < 0) throw EmekError("Cannot write to the command: " + SystemReason(errno));
            data += written;
            size -= static_cast<std::size_t>(written);
        }
    }

private:
    pid_t FPid;
    int FInput;
    int FOutput;
};

}  // namespace

TLocalProcessShell::TLocalProcessShell() {
    // A command that ended early must fail the write, not end the test.
    std::signal(SIGPIPE, SIG_IGN);
}

std::unique_ptr<TRemoteCommand> TLocalProcessShell::Run(const std::string& command) {
    Commands.push_back(command);
    if (!Failure.empty()) throw EmekError(Failure);
    int input[2], output[2];
    if (::pipe2(input, O_CLOEXEC) != 0) throw EmekError("pipe: " + SystemReason(errno));
    if (::pipe2(output, O_CLOEXEC) != 0) {
        ::close(input[0]);
        ::close(input[1]);
        throw EmekError("pipe: " + SystemReason(errno));
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, input[0], 0);
    posix_spawn_file_actions_adddup2(&actions, output[1], 1);
    const char* argv[] = {"/bin/sh", "-c", command.c_str(), nullptr};
    pid_t pid = 0;
    const int error = ::posix_spawn(&pid, "/bin/sh", &actions, nullptr,
                                    const_cast<char* const*>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(input[0]);
    ::close(output[1]);
    if (error != 0) {
        ::close(input[1]);
        ::close(output[0]);
        throw EmekError("Cannot start /bin/sh: " + SystemReason(error));
    }
    return std::make_unique<TLocalProcess>(pid, input[1], output[0]);
}
