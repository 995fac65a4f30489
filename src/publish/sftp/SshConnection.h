#pragma once

// One ssh connection to a server, logged in: the server's key checked
// against the user's known_hosts, then the user logged in by the agent, a
// key file, a password or the server's questions, as the server offers. It
// gives a folder on the server to publish into by SFTP, and commands run
// there (git by ssh). What it opens must not outlive it. Used from one
// thread.

#include <libssh/libssh.h>

#include <memory>
#include <string>

#include "RemoteCommand.h"
#include "RemoteFiles.h"
#include "SshPrompts.h"

struct TSshOptions {
    std::string User;  // empty: the login name of the user running the program
    std::string Host;
    int Port = 22;
    // Seconds to wait for the server to answer the connection.
    int ConnectTimeout = 20;
    // Seconds the server may stay silent, once it has answered, while it is
    // waited for (logging in, a command's output, room to send a command's
    // input) before the connection is taken for lost. A server that stops
    // answering in the middle would otherwise be waited for without end.
    int SilenceLimit = 120;
    // "SHA256:..." of a key to trust without asking, when known_hosts does
    // not know the server yet (the key is then added to it).
    std::string AcceptHostKey;
    // What the message of an unknown key refused says to do, after "The
    // server HOST:PORT is not known. Its key fingerprint is SHA256:....".
    std::string UnknownHostHint;
};

class TSshConnection {
public:
    // Connects and logs in; raises EmekError naming the server when it
    // cannot ("Cannot connect to HOST:PORT: REASON", a refused host key,
    // "Cannot log in to USER@HOST:PORT: REASON"; a server that stays silent
    // gives the reason NoAnswerFor tells). The home folder is the HOME
    // variable's: known_hosts and the key files are in its .ssh.
    TSshConnection(const TSshOptions& options, TSshPrompts& prompts);
    ~TSshConnection();
    TSshConnection(const TSshConnection&) = delete;
    TSshConnection& operator=(const TSshConnection&) = delete;

    // The folder path on the server (absolute, or relative to the login
    // folder), spoken to over an SFTP channel of its own.
    std::unique_ptr<TRemoteFiles> OpenFolder(const std::string& path);
    // Runs commands on the server, each over a channel of its own; a
    // server silent for longer than the options' SilenceLimit ends the
    // connection ("The connection to HOST:PORT was lost: no answer for 120
    // seconds").
    std::unique_ptr<TRemoteShell> Shell();

    // "HOST:PORT", as messages name the server.
    const std::string& Shown() const { return FShown; }
    const std::string& User() const { return FUser; }

private:
    ssh_session FSession = nullptr;
    std::string FUser;
    std::string FShown;
    int FSilenceLimit = 120;
};

// "no answer for 120 seconds": the reason a connection is given up when the
// server stays silent, as SFTP's replies and git's commands say it.
std::string NoAnswerFor(int seconds);

// The home folder whose .ssh holds known_hosts and the key files: HOME, or
// the user's entry in the system's list of users when HOME is not set.
std::string SshHome();
