#pragma once

// Whether a server is the one the user trusted before: its key checked
// against the user's known_hosts by libssh, a key seen for the first time
// offered to the user (or taken when it is the one the user named ahead),
// and a trusted key added to known_hosts through the safe writer.

#include <libssh/libssh.h>

#include <string>

#include "SshPrompts.h"

struct TSshOptions;

// "SHA256:" and the base64 (without padding) of the SHA-256 of the key's
// blob, as OpenSSH shows a fingerprint.
std::string KeyFingerprint(ssh_key key);

// Base64 of bytes, without the padding "=" at the end.
std::string Base64Unpadded(const unsigned char* data, std::size_t size);

// Checks the key of the server session is connected to. Raises EmekError
// when the key has changed since it was trusted, or is unknown and neither
// named in options nor accepted by the user. home: the folder whose .ssh
// holds known_hosts.
void CheckHostKey(ssh_session session, const TSshOptions& options, TSshPrompts& prompts,
                  const std::string& home);

// Adds line to the file known_hosts in home's .ssh (made private when
// missing): the file is read, the line added at its end and the whole
// written anew beside it and renamed over it, so that it is never half
// written and a link in its place is not written through.
void AddKnownHost(const std::string& home, const std::string& line);
