#pragma once

// The user's known_hosts as OpenSSH reads it, for what libssh does not tell:
// the lines it leaves aside, those marked "@revoked" (a key never to be
// trusted) and "@cert-authority" (a key that signs the certificates of
// hosts, never a host's own key). The file is the user's, but other
// programs and anyone who can write to it add to it: it is read as
// untrusted input, each line taken apart strictly, and a line not
// understood left out (as OpenSSH leaves it out).

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

struct TKnownHostsLine {
    enum class TMarker { None, Revoked, CertAuthority };
    TMarker Marker = TMarker::None;
    std::size_t Number = 0;  // the line's number in the file, from 1
    std::string Hosts;       // the host patterns, as written
    std::string KeyType;     // "ssh-ed25519", ...
    std::string Key;         // the key's blob: the bytes its base64 stands for
};

// The lines of a known_hosts text that name a key: a marker (or none), the
// host patterns, the key's type and its base64. Comments, blank lines,
// lines of an unknown marker and lines whose key is not base64 are left
// out.
std::vector<TKnownHostsLine> ParseKnownHosts(std::string_view text);

// Whether a line's host patterns speak of the server host at port: host as
// it was named ("[host]:port" when the port is not 22), lower case, matched
// against each pattern of the comma-separated list, which may use "*" and
// "?", be negated by "!" (a negated pattern that matches rules the line
// out) or be hashed ("|1|SALT|HASH": the HMAC-SHA1 of the name keyed by the
// salt, both base64).
bool HostsMatch(std::string_view patterns, const std::string& host, int port);

// The bytes base64 text stands for (padded or not); false when it is not
// base64.
bool DecodeBase64(std::string_view text, std::string& bytes);

// A known_hosts file (the user's, or the system's that libssh also reads)
// read whole, followed through a link; empty when there is none. Raises
// EmekError when it is there but cannot be read, is no regular file, or is
// larger than kMaxKnownHostsSize.
inline constexpr std::size_t kMaxKnownHostsSize = std::size_t{64} << 20;
std::string ReadKnownHosts(const std::string& path);
