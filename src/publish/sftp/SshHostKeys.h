#pragma once

// Whether a server is the one the user trusted before: its key checked
// against the user's known_hosts by libssh, a key seen for the first time
// offered to the user (or taken when it is the one the user named ahead),
// a key marked revoked refused whatever else trusts it, and a trusted key
// appended to known_hosts.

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
// when the key is marked "@revoked" in the user's known_hosts or the
// system's (whatever else trusts it), when it has changed since it was trusted, or when it is unknown and
// neither named in options nor accepted by the user. A "@cert-authority"
// line is never taken for the server's own key. home: the folder whose .ssh
// holds known_hosts.
void CheckHostKey(ssh_session session, const TSshOptions& options, TSshPrompts& prompts,
                  const std::string& home);

// Adds line to the file known_hosts in home's .ssh (the folder made private
// when missing), as OpenSSH adds to it: appended in one write under an
// exclusive lock (flock) on the file, so that publishes accepting keys at
// once keep every line, and through a link to the file it names, which
// must be a regular file. A file that is missing is made for this user
// alone.
void AddKnownHost(const std::string& home, const std::string& line);
