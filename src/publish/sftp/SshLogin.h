#pragma once

// Logging in to a server whose key was checked: by the ssh agent, by the
// key files in ~/.ssh, by password, by the server's questions, in that
// order and only as the server offers. Secrets asked for are wiped from
// memory once used and never shown.

#include <libssh/libssh.h>

#include <string>

#include "SshPrompts.h"

// Raises "Cannot log in to USER@HOST:PORT: REASON", REASON naming what was
// tried, when no way works, or saying that the server stopped answering
// when one of libssh's waits ran out (the session's timeout, silenceLimit
// seconds, which the message names).
void LogIn(ssh_session session, const std::string& user, const std::string& host, int port,
           const std::string& home, TSshPrompts& prompts, int silenceLimit);

// Overwrites a secret's bytes before it is let go.
void WipeSecret(std::string& secret);
