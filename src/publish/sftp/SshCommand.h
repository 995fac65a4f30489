#pragma once

// Commands run on a server over an exec channel of a logged-in connection,
// their output and input a byte stream (git-receive-pack and
// git-upload-pack for a git push by ssh).

#include <libssh/libssh.h>

#include "RemoteCommand.h"

class TSshShell : public TRemoteShell {
public:
    // shown names the server in messages ("HOST:PORT").
    TSshShell(ssh_session session, std::string shown)
        : FSession(session), FShown(std::move(shown)) {}
    std::unique_ptr<TRemoteCommand> Run(const std::string& command) override;

private:
    ssh_session FSession;
    std::string FShown;
};
