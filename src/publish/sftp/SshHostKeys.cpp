#include "SshHostKeys.h"

#include <unistd.h>

#include <cerrno>

#include "Folder.h"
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

// The whole of the file name in folder, or "" when there is none.
std::string ReadWhole(const TFolder& folder, const std::string& name, const std::string& path) {
    if (!folder.Exists(name)) return {};
    TReadFile file(path);
    std::string text;
    char buffer[16 * 1024];
    for (;;) {
        const ssize_t got = read(file.Descriptor(), buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) throw EmekError("Cannot read file " + path + ": " + SystemReason(errno));
        if (got == 0) return text;
        text.append(buffer, static_cast<std::size_t>(got));
    }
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
    std::string text = ReadWhole(folder, "known_hosts", path);
    if (!text.empty() && text.back() != '\n') text += '\n';
    text += line;
    if (text.back() != '\n') text += '\n';
    TReplaceOptions options;
    options.Sync = true;
    options.NewFileMode = 0600;
    folder.ReplaceFile("known_hosts", text, options, path);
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
    ssh_key_free(key);
    if (fingerprint.empty()) throw EmekError("Cannot connect to " + shown + ": its key cannot be read");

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
