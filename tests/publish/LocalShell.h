#pragma once

// A shell for the git transport's tests: each command runs as a real local
// process (/bin/sh -c COMMAND) with its input and output as pipes, so that
// git's protocol really flows over a byte stream, as it does over ssh.

#include <sys/types.h>

#include <string>
#include <vector>

#include "RemoteCommand.h"

class TLocalProcessShell : public TRemoteShell {
public:
    TLocalProcessShell();
    std::unique_ptr<TRemoteCommand> Run(const std::string& command) override;

    std::vector<std::string> Commands;  // each command run, in order
    // Set: Run raises this message instead (a connection that failed).
    std::string Failure;
};
