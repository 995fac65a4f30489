/*
 * Reads a known hosts file, splits it into entries and decides whether an entry's host list covers
 * a host and port. ReadKnownHosts gives the text, ParseKnownHosts the entries with their keys
 * decoded, and HostsMatch tests one host list. A file that cannot be read throws, while a missing
 * one counts as empty. A line that does not parse is passed over, so that one bad line does not
 * cost the rest.
 */
#include "KnownHostsFile.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "Folder.h"
#include "TextLines.h"
#include "mekError.h"

namespace {

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

// The next field of line (a run without blanks), taken off its front.
std::string_view NextField(std::string_view& line) {
    // An empty result means the line has no more fields, and asking again stays empty. "  a b"
    // gives "a" and leaves " b".
    std::size_t start = 0;
    while (start < line.size() && IsBlank(line[start])) ++start;
    std::size_t end = start;
    while (end < line.size() && !IsBlank(line[end])) ++end;
    const std::string_view field = line.substr(start, end - start);
    line.remove_prefix(end);
    return field;
}

// Changes ASCII letters only, so the result does not depend on the locale.
char Lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Whether pattern ("*" any run, "?" one character) matches text whole, case
// aside. One place to go back to (the last "*"), so that it costs at most
// the pattern's length times the text's.
bool Glob(std::string_view pattern, std::string_view text) {
    std::size_t p = 0, t = 0;
    std::size_t star = std::string_view::npos, resume = 0;
    while (t < text.size()) {
        // Tested before the plain comparison, so a "*" in the pattern is a wildcard even where the
        // text has one too. It starts by taking nothing.
        if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            resume = t;
        } else if (p < pattern.size() &&
                   (pattern[p] == '?' || Lower(pattern[p]) == Lower(text[t]))) {
            ++p;
            ++t;
        } else if (star != std::string_view::npos) {
            // Lets the last "*" take one more character and tries again behind it. For "*ab" on
            // "aab", "a" fits, then "b" fails on the second "a"; resume becomes 1 and "ab" fits
            // from there.
            p = star + 1;
            t = ++resume;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    // The text is used up, so whatever is left of the pattern after trailing "*" means no match.
    return p == pattern.size();
}

// Whether the hashed pattern "|1|SALT|HASH" is the name.
bool HashedMatch(std::string_view pattern, const std::string& name) {
    // The caller must have seen the "|1|" at the front; HostsMatch tests for it.
    pattern.remove_prefix(3);
    const std::size_t bar = pattern.find('|');
    if (bar == std::string_view::npos) return false;
    std::string salt, hash;
    // 20 bytes is the length of a SHA-1 digest, so a hash of another length cannot match.
    if (!DecodeBase64(pattern.substr(0, bar), salt) ||
        !DecodeBase64(pattern.substr(bar + 1), hash) || hash.size() != 20 || salt.empty()) {
        return false;
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    // The salt is the key and the name the message. The hash depends on each byte, so the name
    // must come in the very form that was hashed: HostsMatch passes it in lower case, with
    // brackets and port where they apply.
    if (!HMAC(EVP_sha1(), salt.data(), static_cast<int>(salt.size()),
              reinterpret_cast<const unsigned char*>(name.data()), name.size(), digest, &size) ||
        size != hash.size()) {
        return false;
    }
    return std::memcmp(digest, hash.data(), size) == 0;
}

}  // namespace

// Takes the text with or without its closing "=". On failure bytes may hold what was decoded up to
// the bad character, so the result counts only when true is returned.
bool DecodeBase64(std::string_view text, std::string& bytes) {
    bytes.clear();
    while (!text.empty() && text.back() == '=') text.remove_suffix(1);
    // One character beyond full groups of four carries 6 bits, too few for a byte.
    if (text.size() % 4 == 1) return false;
    unsigned value = 0;
    int bits = 0;
    for (const char c : text) {
        int digit;
        if (c >= 'A' && c <= 'Z') {
            digit = c - 'A';
        } else if (c >= 'a' && c <= 'z') {
            digit = c - 'a' + 26;
        } else if (c >= '0' && c <= '9') {
            digit = c - '0' + 52;
        } else if (c == '+') {
            digit = 62;
        } else if (c == '/') {
            digit = 63;
        } else {
            return false;
        }
        // Bits already written out stay in value and drift off its top, which is harmless for an
        // unsigned number; only the lowest bits count. "TWFu" starts with 19 and 22: value is 1238
        // with 12 bits, 1238 >> 4 is 77, the "M", and 4 bits wait for the next digit.
        value = (value << 6) | static_cast<unsigned>(digit);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            bytes.push_back(static_cast<char>((value >> bits) & 0xff));
        }
    }
    return true;
}

std::vector<TKnownHostsLine> ParseKnownHosts(std::string_view text) {
    std::vector<TKnownHostsLine> lines;
    std::size_t number = 0;
    while (!text.empty()) {
        // Counted before anything is skipped, so Number is the line's place in the text, starting
        // at 1, with empty lines and comments included.
        ++number;
        std::string_view rest = TakeLine(text);
        std::string_view field = NextField(rest);
        if (field.empty() || field.front() == '#') continue;
        TKnownHostsLine entry;
        entry.Number = number;
        if (field.front() == '@') {
            if (field == "@revoked") {
                entry.Marker = TKnownHostsLine::TMarker::Revoked;
            } else if (field == "@cert-authority") {
                entry.Marker = TKnownHostsLine::TMarker::CertAuthority;
            } else {
                continue;  // a marker not known: the line says nothing sure
            }
            // A marker stands before the hosts, so the hosts are the field after it.
            field = NextField(rest);
        }
        const std::string_view type = NextField(rest);
        const std::string_view key = NextField(rest);
        // One test for a line that ends early, whichever field is missing. Text after the key is
        // left in rest and ignored.
        if (field.empty() || type.empty() || key.empty()) continue;
        if (!DecodeBase64(key, entry.Key) || entry.Key.empty()) continue;
        entry.Hosts = field;
        entry.KeyType = type;
        lines.push_back(std::move(entry));
    }
    return lines;
}

bool HostsMatch(std::string_view patterns, const std::string& host, int port) {
    std::string name;
    for (const char c : host) name += Lower(c);
    // Port 22 goes by the bare name, others by "[name]:port": host "Box" on port 2222 is looked
    // for as "[box]:2222", so a plain pattern "box" does not cover it.
    if (port != 22) name = "[" + name + "]:" + std::to_string(port);
    bool matched = false;
    while (!patterns.empty()) {
        const std::size_t comma = patterns.find(',');
        std::string_view pattern = patterns.substr(0, comma);
        patterns =
            comma == std::string_view::npos ? std::string_view() : patterns.substr(comma + 1);
        const bool negated = !pattern.empty() && pattern.front() == '!';
        if (negated) pattern.remove_prefix(1);
        // Passes over the gap in "a,,b" and a lone "!".
        if (pattern.empty()) continue;
        const bool match =
            pattern.starts_with("|1|") ? HashedMatch(pattern, name) : Glob(pattern, name);
        // A negated match decides at once, wherever it stands. A plain match must wait for the
        // rest of the list: in "*.lan,!old.lan" the first pattern fits old.lan and the second
        // still refuses it.
        if (match && negated) return false;
        matched = matched || match;
    }
    return matched;
}

std::string ReadKnownHosts(const std::string& path) {
    // Without O_NONBLOCK, opening a FIFO that has no writer would hang before the file type can be
    // tested. O_NOCTTY keeps a terminal device from becoming the controlling terminal.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        if (errno == ENOENT || errno == ENOTDIR) return {};
        throw EmekError("Cannot read file " + path + ": " + SystemReason(errno));
    }
    // Closes the descriptor on every way out below, the throws included.
    struct Closer {
        int Fd;
        ~Closer() { ::close(Fd); }
    } closer{fd};
    struct stat info;
    // Asks about the open descriptor, not the path, so the file tested is the file read even if
    // the path is replaced meanwhile.
    if (::fstat(fd, &info) != 0) {
        throw EmekError("Cannot read file " + path + ": " + SystemReason(errno));
    }
    if (!S_ISREG(info.st_mode)) {
        throw EmekError("Cannot read file " + path + ": it is not a regular file");
    }
    // Refuses a large file before reading any of it.
    if (static_cast<std::uint64_t>(info.st_size) > kMaxKnownHostsSize) {
        throw EmekError("Cannot read file " + path + ": it is larger than " +
                        std::to_string(kMaxKnownHostsSize >> 20) + " MiB");
    }
    std::string text;
    char buffer[16 * 1024];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        // A signal interrupted the read before it gave any data, so it is tried again.
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) throw EmekError("Cannot read file " + path + ": " + SystemReason(errno));
        if (got == 0) return text;
        text.append(buffer, static_cast<std::size_t>(got));
        // The file may grow after fstat, so the limit is tested on what was really read. The text
        // passes it by at most one buffer before the throw.
        if (text.size() > kMaxKnownHostsSize) {
            throw EmekError("Cannot read file " + path + ": it is larger than " +
                            std::to_string(kMaxKnownHostsSize >> 20) + " MiB");
        }
    }
}
