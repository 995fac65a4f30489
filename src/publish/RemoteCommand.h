#pragma once

// A command run on a server with its input and output as a byte stream (a
// git push by ssh runs git-receive-pack there and speaks to it this way).

#include <cstddef>
#include <memory>
#include <string>

class TRemoteCommand {
public:
    virtual ~TRemoteCommand() = default;
    // Reads up to size bytes, waiting for at least one; 0 at the end of the
    // command's output. Raises EmekError when the connection fails.
    virtual std::size_t Read(char* buffer, std::size_t size) = 0;
    // Writes all of it; raises EmekError when the connection fails.
    virtual void Write(const char* data, std::size_t size) = 0;
};

// Starts a command on the server (one the transport already logged in to).
class TRemoteShell {
public:
    virtual ~TRemoteShell() = default;
    virtual std::unique_ptr<TRemoteCommand> Run(const std::string& command) = 0;
};
