#include "SshConnection.h"

#include <pwd.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>

#include "SftpFolder.h"
#include "SshCommand.h"
#include "SshHostKeys.h"
#include "SshLogin.h"
#include "mekError.h"

std::string SshHome() {
    const char* home = std::getenv("HOME");
    if (home && *home) return home;
    const passwd* entry = getpwuid(geteuid());
    if (entry && entry->pw_dir) return entry->pw_dir;
    throw EmekError("The home folder is not known: HOME is not set.");
}

namespace {

std::string LoginName() {
    const passwd* entry = getpwuid(geteuid());
    if (!entry || !entry->pw_name) throw EmekError("The name of the user running the program is not known.");
    return entry->pw_name;
}

}  // namespace

std::string NoAnswerFor(int seconds) {
    return "no answer for " + std::to_string(seconds) + (seconds == 1 ? " second" : " seconds");
}

TSshConnection::TSshConnection(const TSshOptions& options, TSshPrompts& prompts)
    : FUser(options.User.empty() ? LoginName() : options.User),
      FShown(options.Host + ":" + std::to_string(options.Port)),
      FSilenceLimit(options.SilenceLimit > 0 ? options.SilenceLimit : 1) {
    const std::string home = SshHome();
    const std::string sshFolder = home + "/.ssh";
    const std::string knownHosts = sshFolder + "/known_hosts";
    FSession = ssh_new();
    if (!FSession) throw EmekError("Cannot connect to " + FShown + ": out of memory");
    const auto fail = [&](const std::string& reason) {
        throw EmekError("Cannot connect to " + FShown + ": " + reason);
    };
    try {
        const long timeout = options.ConnectTimeout;
        const int port = options.Port;
        // The files come from HOME's .ssh (never from the system's list of
        // users), and no ssh_config is read: the address alone says where
        // to go and as whom.
        const bool processConfig = false;
        if (ssh_options_set(FSession, SSH_OPTIONS_PROCESS_CONFIG, &processConfig) < 0 ||
            ssh_options_set(FSession, SSH_OPTIONS_HOST, options.Host.c_str()) < 0 ||
            ssh_options_set(FSession, SSH_OPTIONS_PORT, &port) < 0 ||
            ssh_options_set(FSession, SSH_OPTIONS_USER, FUser.c_str()) < 0 ||
            ssh_options_set(FSession, SSH_OPTIONS_SSH_DIR, sshFolder.c_str()) < 0 ||
            ssh_options_set(FSession, SSH_OPTIONS_KNOWNHOSTS, knownHosts.c_str()) < 0 ||
            ssh_options_set(FSession, SSH_OPTIONS_TIMEOUT, &timeout) < 0) {
            fail(ssh_get_error(FSession));
        }
        const auto started = std::chrono::steady_clock::now();
        if (ssh_connect(FSession) != SSH_OK) {
            // libssh's own words for a server that never answered name only
            // the host; said as every other wait of a connection says it.
            if (std::chrono::steady_clock::now() - started >= std::chrono::seconds(timeout)) {
                fail(NoAnswerFor(static_cast<int>(timeout)));
            }
            fail(ssh_get_error(FSession));
        }
        // From here on a server that stays silent this long while it is
        // waited for is taken for gone: each of libssh's waits (logging in,
        // opening a channel) ends then; a command's reads and writes keep
        // the same limit themselves (an upload waits for replies with a
        // limit of its own).
        const long silence = FSilenceLimit;
        ssh_options_set(FSession, SSH_OPTIONS_TIMEOUT, &silence);
        CheckHostKey(FSession, options, prompts, home);
        LogIn(FSession, FUser, options.Host, options.Port, home, prompts, FSilenceLimit);
    } catch (...) {
        ssh_disconnect(FSession);
        ssh_free(FSession);
        FSession = nullptr;
        throw;
    }
}

TSshConnection::~TSshConnection() {
    if (!FSession) return;
    ssh_disconnect(FSession);
    ssh_free(FSession);
}

std::unique_ptr<TRemoteFiles> TSshConnection::OpenFolder(const std::string& path) {
    return std::make_unique<TSftpFolder>(FSession, FShown, path);
}

std::unique_ptr<TRemoteShell> TSshConnection::Shell() {
    return std::make_unique<TSshShell>(FSession, FShown, FSilenceLimit);
}
