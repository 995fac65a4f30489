/*
 * Each question opens the terminal anew, writes its prompt, reads one line byte by byte and closes
 * it again, so nothing is kept between questions. Passwords and passphrases are read with echo
 * off, while a keyboard-interactive round asks once for each prompt with that prompt's own echo
 * setting. A missing answer is passed up as nullopt.
 */
#include "TerminalPrompts.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cstring>

namespace {

// Shows prompt on the terminal and reads a line; echo off for a secret.
// Nothing without a terminal, or at its end.
std::optional<std::string> AskTerminal(const std::string& prompt, bool echo) {
    const int tty = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (tty < 0) return std::nullopt;
    termios saved{};
    const bool terminal = ::tcgetattr(tty, &saved) == 0;
    if (!terminal) {
        ::close(tty);
        return std::nullopt;
    }
    if (!echo) {
        termios quiet = saved;
        // Only ECHO is cleared, so line editing stays as the terminal had it; TCSAFLUSH drops what
        // was typed before the switch.
        quiet.c_lflag &= static_cast<tcflag_t>(~ECHO);
        ::tcsetattr(tty, TCSAFLUSH, &quiet);
    }
    [[maybe_unused]] ssize_t shown = ::write(tty, prompt.data(), prompt.size());
    std::string line;
    bool ended = false;
    char c;
    for (;;) {
        const ssize_t got = ::read(tty, &c, 1);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) {
            ended = true;
            break;
        }
        if (c == '\n') break;
        line += c;
    }
    if (!echo) {
        ::tcsetattr(tty, TCSAFLUSH, &saved);
        // The Enter that ended the secret was not echoed, so the cursor still stands on the
        // prompt's line.
        shown = ::write(tty, "\n", 1);
    }
    ::close(tty);
    // "abc" and then the end of input still gives "abc"; a bare Enter gives an empty string, which
    // counts as an answer.
    if (ended && line.empty()) return std::nullopt;
    return line;
}

}  // namespace

bool TTerminalPrompts::AcceptUnknownHost(const std::string&, int, const std::string&,
                                         const std::string&) {
    return false;
}

std::optional<std::string> TTerminalPrompts::Password(const std::string& user,
                                                      const std::string& host, int,
                                                      bool again) {
    return AskTerminal(std::string(again ? "Refused. " : "") + "Password for " + user + "@" +
                           host + ": ",
                       false);
}

std::optional<std::string> TTerminalPrompts::Passphrase(const std::string& keyFile, bool again) {
    return AskTerminal(std::string(again ? "Wrong passphrase. " : "") + "Passphrase for " +
                           keyFile + ": ",
                       false);
}

std::optional<std::vector<std::string>> TTerminalPrompts::Answers(
    const std::string& name, const std::string& instruction, const std::vector<TPrompt>& prompts) {
    std::vector<std::string> answers;
    std::string heading;
    if (!name.empty()) heading += name + "\n";
    if (!instruction.empty()) heading += instruction + "\n";
    for (const TPrompt& prompt : prompts) {
        std::optional<std::string> answer = AskTerminal(heading + prompt.Text, prompt.Echo);
        // One declined prompt drops the whole round, earlier answers included.
        if (!answer) return std::nullopt;
        answers.push_back(std::move(*answer));
        // The heading goes out with the first prompt only.
        heading.clear();
    }
    return answers;
}
