#include "PublishTarget.h"

#include <cctype>

namespace {

bool IsHex(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }

// Decodes %XX escapes; false for a broken escape or one that gives a NUL.
bool Unescape(std::string_view text, std::string& out) {
    out.clear();
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        if (i + 2 >= text.size() || !IsHex(text[i + 1]) || !IsHex(text[i + 2])) return false;
        const char c = static_cast<char>(std::stoi(std::string(text.substr(i + 1, 2)), nullptr, 16));
        if (c == '\0') return false;
        out += c;
        i += 2;
    }
    return true;
}

bool HasControl(std::string_view text) {
    for (const char c : text) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return true;
    }
    return false;
}

// A host name or an IP address (IPv6 in brackets is taken out by the caller).
bool IsHostName(std::string_view host) {
    if (host.empty() || host.size() > 253) return false;
    for (const char c : host) {
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '-' && c != ':') {
            return false;
        }
    }
    return host.front() != '-';
}

}  // namespace

std::string ParsePublishAddress(std::string_view to, TPublishAddress& address) {
    const std::string shown = "The address \"" + std::string(to) + "\"";
    if (HasControl(to) || to.find(' ') != std::string_view::npos) {
        return shown + " holds blanks or control characters.";
    }
    address = TPublishAddress{};
    std::string_view rest;
    if (to.starts_with("sftp://")) {
        address.Scheme = TPublishAddress::TScheme::Sftp;
        rest = to.substr(7);
    } else if (to.starts_with("git+ssh://")) {
        address.Scheme = TPublishAddress::TScheme::GitSsh;
        rest = to.substr(10);
    } else if (to.starts_with("git+file://")) {
        address.Scheme = TPublishAddress::TScheme::GitFile;
        rest = to.substr(11);
    } else {
        return shown + " is not one Quillmark publishes to: it must start with sftp://, "
                       "git+ssh:// or git+file://.";
    }
    if (address.Scheme == TPublishAddress::TScheme::GitFile) {
        if (!rest.starts_with("/")) {
            return shown + " must name an absolute path: git+file:///PATH.";
        }
        if (!Unescape(rest, address.Path)) return shown + " holds a broken %-escape.";
        if (address.Path.size() < 2) return shown + " names no repository.";
        return {};
    }
    const std::size_t slash = rest.find('/');
    if (slash == std::string_view::npos || slash + 1 >= rest.size()) {
        return shown + " names no folder on the server: add /PATH after the host.";
    }
    std::string_view authority = rest.substr(0, slash);
    std::string_view path = rest.substr(slash);
    if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos) {
        const std::string_view user = authority.substr(0, at);
        if (user.find(':') != std::string_view::npos) {
            return shown + " holds a password. Remove it from the address: Quillmark asks "
                           "for it when it connects and never keeps it in the site file.";
        }
        if (!Unescape(user, address.User) || address.User.empty()) {
            return shown + " names no valid user before \"@\".";
        }
        authority = authority.substr(at + 1);
    }
    std::string_view host = authority;
    std::string_view port;
    if (authority.starts_with("[")) {
        const std::size_t close = authority.find(']');
        if (close == std::string_view::npos) return shown + " has an unclosed \"[\".";
        host = authority.substr(1, close - 1);
        std::string_view after = authority.substr(close + 1);
        if (!after.empty()) {
            if (!after.starts_with(":")) return shown + " has text after \"]\".";
            port = after.substr(1);
        }
    } else if (const std::size_t colon = authority.rfind(':'); colon != std::string_view::npos) {
        host = authority.substr(0, colon);
        port = authority.substr(colon + 1);
        if (host.find(':') != std::string_view::npos) {
            return shown + " needs an IPv6 address in brackets: [ADDRESS].";
        }
    }
    if (!IsHostName(host)) return shown + " names no valid host.";
    address.Host = std::string(host);
    if (!port.empty() || authority.ends_with(":")) {
        int value = 0;
        for (const char c : port) {
            if (!std::isdigit(static_cast<unsigned char>(c)) || value > 65535) {
                return shown + " has a port that is not a number from 1 to 65535.";
            }
            value = value * 10 + (c - '0');
        }
        if (port.empty() || value < 1 || value > 65535) {
            return shown + " has a port that is not a number from 1 to 65535.";
        }
        address.Port = value;
    }
    std::string decoded;
    if (!Unescape(path, decoded)) return shown + " holds a broken %-escape.";
    // "/~/www" and "/~" name the login folder, as ssh tools take them.
    if (decoded == "/~" || decoded.starts_with("/~/")) decoded = decoded.substr(decoded.size() > 2 ? 3 : 2);
    address.Path = decoded;
    return {};
}

bool IsValidBranchName(std::string_view branch) {
    if (branch.empty() || branch.size() > 200 || branch.front() == '/' || branch.back() == '/' ||
        branch.front() == '-' || branch.back() == '.' || branch == "@" || branch == "HEAD" ||
        branch.ends_with(".lock") || branch.find("..") != std::string_view::npos ||
        branch.find("//") != std::string_view::npos || branch.find("@{") != std::string_view::npos ||
        branch.find("/.") != std::string_view::npos || branch.front() == '.') {
        return false;
    }
    for (const char c : branch) {
        if (static_cast<unsigned char>(c) <= 0x20 || static_cast<unsigned char>(c) >= 0x7f ||
            std::string_view("~^:?*[\\").find(c) != std::string_view::npos) {
            return false;
        }
    }
    return true;
}

std::string PublishTargetProblem(const TPublishTarget& target) {
    if (target.Id.empty()) return "A publish target has no id.";
    for (const char c : target.Id) {
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '_' && c != '.') {
            return "The publish target id \"" + target.Id +
                   "\" may hold only letters, digits, \"-\", \"_\" and \".\".";
        }
    }
    TPublishAddress address;
    if (std::string problem = ParsePublishAddress(target.To, address); !problem.empty()) {
        return "Publish target " + target.Id + ": " + problem;
    }
    if (address.IsGit()) {
        if (!IsValidBranchName(target.Branch)) {
            return "Publish target " + target.Id + ": \"" + target.Branch +
                   "\" is not a valid branch name.";
        }
    } else if (!target.Branch.empty()) {
        return "Publish target " + target.Id + " publishes by SFTP and takes no branch.";
    }
    return {};
}
