#pragma once

// A real OpenSSH server for tests: sshd on 127.0.0.1 at a free port, run
// from a folder of its own with its own host key, configuration and
// authorized_keys, so that nothing of the machine's own ssh set-up is used
// or changed. Beside it a home folder for the client, whose .ssh holds a key
// the server lets in. No GoogleTest in here: failures raise
// std::runtime_error.

#include <sys/types.h>

#include <string>
#include <vector>

struct TSshServerOptions {
    bool Password = false;   // PasswordAuthentication
    bool Questions = false;  // KbdInteractiveAuthentication
    // UsePAM: passwords and questions checked by the system's PAM (without
    // it, sshd asks no questions).
    bool Pam = false;
    // Options of the sftp-server the "sftp" subsystem runs ("-P posix-rename"
    // refuses posix-rename).
    std::string SftpOptions;
    // A program run in place of sftp-server (a stand-in that answers
    // wrongly); empty: the real one.
    std::string SftpProgram;
    // Whether the shell the server starts for each command and for the sftp
    // subsystem reads the user's start-up files (bash reads ~/.bashrc when
    // sshd starts it). Off, it starts as on a server without any: on a
    // developer's machine they can take a second for every command, which
    // no test and no figure is about.
    bool UserStartupFiles = false;
};

class TSshServer {
public:
    // Makes the keys and files in folder (which must exist) and starts the
    // server.
    TSshServer(const std::string& folder, const TSshServerOptions& options = {});
    ~TSshServer();
    TSshServer(const TSshServer&) = delete;
    TSshServer& operator=(const TSshServer&) = delete;

    int Port() const { return FPort; }
    // The listening server's process (-1 while it is stopped).
    pid_t Pid() const { return FPid; }
    // The client's home folder: .ssh/id_ed25519 (and .pub), no known_hosts.
    const std::string& Home() const { return FHome; }
    // The fingerprint of the server's host key as ssh-keygen shows it.
    std::string Fingerprint() const;
    // The known_hosts line that trusts the server's current key.
    std::string KnownHostsLine() const;

    // Gives the server a new host key and starts it again.
    void NewHostKey();
    // Stops the server's processes of each open connection (the server
    // itself goes on), as a dropped connection would.
    void DropConnections();

    void Start();
    void Stop();

private:
    void WriteConfig();

    std::string FFolder;
    std::string FHome;
    TSshServerOptions FOptions;
    int FPort = 0;
    pid_t FPid = -1;
};

// The processes whose parent is root, or a parent's parent..., found in /proc.
std::vector<pid_t> ProcessesBelow(pid_t root);

// Runs a program with arguments and waits; its output goes to log (appended).
// Raises std::runtime_error when it cannot run or exits non-zero.
void RunProgram(const std::vector<std::string>& arguments, const std::string& log);
// The output of a program (its standard output), raising as RunProgram.
std::string ProgramOutput(const std::vector<std::string>& arguments);
