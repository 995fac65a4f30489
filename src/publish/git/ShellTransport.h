#pragma once

// git's smart protocol over a command run by a shell on the server: a fetch
// runs "git-upload-pack 'PATH'", a push "git-receive-pack 'PATH'", and the
// protocol flows through the command's input and output as one byte stream.
// This is how a push by ssh reaches its repository, with the ssh connection
// the program keeps itself (libgit2's own ssh is never used).

#include <git2.h>

#include <string>
#include <string_view>

#include "RemoteCommand.h"

// text quoted for a POSIX shell: in single quotes, each single quote in it
// written as '\'' ("it's" gives 'it'\''s').
std::string ShellQuoted(std::string_view text);

// What the transport reaches: the repository's path on the server, by the
// shell. A failure of the shell (its EmekError) reaches libgit2 as its
// message.
struct TShellTarget {
    TRemoteShell* Shell = nullptr;
    std::string Path;
};

// Makes libgit2's smart transport over target (which must outlive it): for
// git_remote_callbacks.transport.
int MakeShellTransport(git_transport** out, git_remote* owner, TShellTarget* target);
