#pragma once

// Commands run on a server over an exec channel of a logged-in connection,
// their output and input a byte stream (git-receive-pack and
// git-upload-pack for a git push by ssh).
//
// A server that stays silent for the silence limit while a command waits on
// it (for the channel to open, for output, for room to send input) ends the
// connection: "The connection to HOST:PORT was lost: no answer for N
// seconds". The session is then closed without a word to the server, so
// that nothing afterwards (closing the command, leaving the connection)
// waits on it again; every command of the shell fails from then on.

#include <libssh/libssh.h>

#include <memory>
#include <string>

#include "RemoteCommand.h"

class TSshShell : public TRemoteShell {
public:
    // shown names the server in messages ("HOST:PORT"); silenceLimit:
    // seconds, the session's timeout too.
    TSshShell(ssh_session session, std::string shown, int silenceLimit);
    std::unique_ptr<TRemoteCommand> Run(const std::string& command) override;

    // What the commands of one session share: whether it was given up.
    struct TSession {
        ssh_session Session;
        std::string Shown;
        int SilenceLimit;
        bool Closed = false;  // closed for silence: its channels are gone with it
    };

private:
    std::shared_ptr<TSession> FSession;
};
