#include "SshHostKeys.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>

#include "Folder.h"
#include "KnownHostsFile.h"
#include "SshConnection.h"
#include "mekError.h"

std::string Base64Unpadded(const unsigned char* data, std::size_t size) {
    static const char kDigits[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    out.reserve((size + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 2 < size; i += 3) {
        const unsigned value = (data[i] << 16) | (data[i + 1] << 8) | data[i + 2];
        out += kDigits[(value >> 18) & 63];
        out += kDigits[(value >> 12) & 63];
        out += kDigits[(value >> 6) & 63];
        out += kDigits[value & 63];
    }
    if (i + 1 == size) {
        const unsigned value = data[i] << 16;
        out += kDigits[(value >> 18) & 63];
        out += kDigits[(value >> 12) & 63];
    } else if (i + 2 == size) {
        const unsigned value = (data[i] << 16) | (data[i + 1] << 8);
        out += kDigits[(value >> 18) & 63];
        out += kDigits[(value >> 12) & 63];
        out += kDigits[(value >> 6) & 63];
    }
    return out;
}

std::string KeyFingerprint(ssh_key key) {
    unsigned char* hash = nullptr;
    std::size_t size = 0;
    if (ssh_get_publickey_hash(key, SSH_PUBLICKEY_HASH_SHA256, &hash, &size) != 0) return {};
    std::string fingerprint = "SHA256:" + Base64Unpadded(hash, size);
    ssh_clean_pubkey_hash(&hash);
    return fingerprint;
}

namespace {

// Writes all of text at the end of fd, whatever the system takes at a time.
void WriteAll(int fd, std::string_view text, const std::string& path) {
    while (!text.empty()) {
        const ssize_t wrote = ::write(fd, text.data(), text.size());
        if (wrote < 0 && errno == EINTR) continue;
        if (wrote <= 0) throw EmekError("Cannot write file " + path + ": " + SystemReason(errno));
        text.remove_prefix(static_cast<std::size_t>(wrote));
    }
}

// Closes a descriptor when it goes out of scope.
struct TOpenFile {
    int Fd = -1;
    ~TOpenFile() {
        if (Fd >= 0) ::close(Fd);
    }
};

// Opens known_hosts in folder to append to it: the file that stands there
// or that its link names, which must be a regular file; made for this user
// alone when nothing stands there (but not at the far end of a link that
// leads nowhere).
int OpenForAppend(const TFolder& folder, const std::string& path) {
    // Read too, for its last byte. O_NONBLOCK: a FIFO put there does not
    // hold the publish.
    constexpr int kFlags = O_RDWR | O_APPEND | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
    for (int tries = 0; tries < 8; ++tries) {
        int fd = ::openat(folder.Descriptor(), "known_hosts", kFlags);
        if (fd < 0 && errno == ENOENT) {
            struct stat info;
            if (::fstatat(folder.Descriptor(), "known_hosts", &info, AT_SYMLINK_NOFOLLOW) == 0) {
                if (S_ISLNK(info.st_mode)) {
                    throw EmekError("Cannot write file " + path +
                                    ": it is a symbolic link to a file that does not exist");
                }
                continue;  // made meanwhile: opened again
            }
            fd = ::openat(folder.Descriptor(), "known_hosts",
                          kFlags | O_CREAT | O_EXCL | O_NOFOLLOW, 0600);
            if (fd < 0 && errno == EEXIST) continue;  // made by another at once
        }
        if (fd < 0) throw EmekError("Cannot write file " + path + ": " + SystemReason(errno));
        struct stat info;
        if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
            ::close(fd);
            throw EmekError("Cannot write file " + path + ": it is not a regular file");
        }
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
        return fd;
    }
    throw EmekError("Cannot write file " + path + ": it keeps changing");
}

// The system's known_hosts that libssh reads besides the user's: the one
// the session names, else libssh's own default.
std::string GlobalKnownHosts(ssh_session session) {
    char* path = nullptr;
    if (ssh_options_get(session, SSH_OPTIONS_GLOBAL_KNOWNHOSTS, &path) == SSH_OK && path) {
        std::string named = path;
        ssh_string_free_char(path);
        if (!named.empty()) return named;
    }
    return "/etc/ssh/ssh_known_hosts";
}

}  // namespace

void AddKnownHost(const std::string& home, const std::string& line) {
    const std::string folderPath = home + "/.ssh";
    TFolder folder = TFolder::Open(folderPath);
    if (!folder.Valid()) {
        if (errno != ENOENT) {
            throw EmekError("Cannot open folder " + folderPath + ": " + SystemReason(errno));
        }
        folder = TFolder::OpenPrivate(folderPath);
    }
    const std::string path = folderPath + "/known_hosts";
    const TOpenFile file{OpenForAppend(folder, path)};
    // Held until the descriptor closes: every publish of ours appending at
    // once waits its turn, as do OpenSSH's own appends that lock.
    while (::flock(file.Fd, LOCK_EX) != 0) {
        if (errno != EINTR) {
            throw EmekError("Cannot lock file " + path + ": " + SystemReason(errno));
        }
    }
    std::string text;
    // A last line without its line break gets one first.
    struct stat info;
    if (::fstat(file.Fd, &info) == 0 && info.st_size > 0) {
        char last = '\n';
        if (::pread(file.Fd, &last, 1, info.st_size - 1) == 1 && last != '\n') text += '\n';
    }
    text += line;
    if (text.empty() || text.back() != '\n') text += '\n';
    // One write: O_APPEND puts it whole at the end.
    WriteAll(file.Fd, text, path);
    if (::fsync(file.Fd) != 0) {
        throw EmekError("Cannot write file " + path + ": " + SystemReason(errno));
    }
}

void CheckHostKey(ssh_session session, const TSshOptions& options, TSshPrompts& prompts,
                  const std::string& home) {
    const std::string shown = options.Host + ":" + std::to_string(options.Port);
    ssh_key key = nullptr;
    if (ssh_get_server_publickey(session, &key) != SSH_OK || !key) {
        throw EmekError("Cannot connect to " + shown + ": the server showed no key");
    }
    const std::string fingerprint = KeyFingerprint(key);
    const char* typeName = ssh_key_type_to_char(ssh_key_type(key));
    const std::string keyType = typeName ? typeName : "unknown";
    char* base64 = nullptr;
    std::string blob;
    const bool exported = ssh_pki_export_pubkey_base64(key, &base64) == SSH_OK && base64 &&
                          DecodeBase64(base64, blob) && !blob.empty();
    ssh_string_free_char(base64);
    ssh_key_free(key);
    if (fingerprint.empty() || !exported) {
        throw EmekError("Cannot connect to " + shown + ": its key cannot be read");
    }

    // The lines libssh leaves aside, in the user's known_hosts and in the
    // system's that libssh reads too: a key marked revoked is refused for
    // every server, before anything else may trust it (a plain line, the
    // key named ahead, the user); a certificate authority's key is never
    // taken for a host's own.
    const std::string knownHosts = home + "/.ssh/known_hosts";
    std::string authorityIn;  // the file whose certificate authority names the server
    for (const std::string& file : {knownHosts, GlobalKnownHosts(session)}) {
        for (const TKnownHostsLine& line : ParseKnownHosts(ReadKnownHosts(file))) {
            if (line.Marker == TKnownHostsLine::TMarker::Revoked && line.Key == blob) {
                throw EmekError("The key of the server " + shown + " (" + fingerprint +
                                ") is marked as revoked on line " + std::to_string(line.Number) +
                                " of " + file +
                                ": it must never be trusted, and the connection was refused. "
                                "Ask the server's administrator for the server's new key.");
            }
            if (authorityIn.empty() && line.Marker == TKnownHostsLine::TMarker::CertAuthority &&
                HostsMatch(line.Hosts, options.Host, options.Port)) {
                authorityIn = file;
            }
        }
    }

    const ssh_known_hosts_e known = ssh_session_is_known_server(session);
    switch (known) {
    case SSH_KNOWN_HOSTS_OK:
        return;
    case SSH_KNOWN_HOSTS_CHANGED:
    case SSH_KNOWN_HOSTS_OTHER:
        throw EmekError(
            "The key of the server " + shown + " has changed: it is now " + fingerprint +
            ". Someone may be intercepting the connection (an attack), or the server was "
            "reinstalled. The connection was refused. To go on, check the new key with the "
            "server's administrator, then remove the old key of " + options.Host + " from " +
            home + "/.ssh/known_hosts.");
    case SSH_KNOWN_HOSTS_UNKNOWN:
    case SSH_KNOWN_HOSTS_NOT_FOUND:
        break;
    case SSH_KNOWN_HOSTS_ERROR:
    default:
        throw EmekError("Cannot check the key of the server " + shown + " in " + home +
                        "/.ssh/known_hosts: " + ssh_get_error(session));
    }

    bool trusted = !options.AcceptHostKey.empty() && options.AcceptHostKey == fingerprint;
    if (!trusted) trusted = prompts.AcceptUnknownHost(options.Host, options.Port, keyType, fingerprint);
    if (!trusted) {
        std::string message = "The server " + shown + " is not known. Its key fingerprint is " +
                              fingerprint + ". ";
        if (!options.AcceptHostKey.empty()) {
            message += "It is not the key named to accept (" + options.AcceptHostKey + "). ";
        }
        if (!authorityIn.empty()) {
            message += authorityIn + " names a certificate authority for it, which Quillmark "
                       "does not use: it checks the server's own key. ";
        }
        message += options.UnknownHostHint.empty()
                       ? "Check it with the server's administrator, then accept it."
                       : options.UnknownHostHint;
        throw EmekError(message);
    }
    char* entry = nullptr;
    if (ssh_session_export_known_hosts_entry(session, &entry) != SSH_OK || !entry) {
        throw EmekError("Cannot add the key of the server " + shown + " to known_hosts: " +
                        ssh_get_error(session));
    }
    const std::string line = entry;
    ssh_string_free_char(entry);
    AddKnownHost(home, line);
}
