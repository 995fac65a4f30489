#pragma once

// What a connection to a server asks of the user: whether to trust a host
// key seen for the first time, and the secrets that log in. The window asks
// in dialogs (and may take them from the desktop's keyring), the command
// line on the terminal. A secret is handed over and forgotten: it is never
// kept in a file, the settings, a log or a message.

#include <optional>
#include <string>
#include <vector>

class TSshPrompts {
public:
    virtual ~TSshPrompts() = default;

    // The server's key is not in known_hosts: true to trust it (it is then
    // added). fingerprint: "SHA256:..." as ssh shows it; keyType: "ssh-ed25519"...
    virtual bool AcceptUnknownHost(const std::string& host, int port, const std::string& keyType,
                                   const std::string& fingerprint) = 0;

    // The password of user on the server host at port; nothing: the user
    // declined. again: the one given before was refused.
    virtual std::optional<std::string> Password(const std::string& user, const std::string& host,
                                                int port, bool again) = 0;
    // The passphrase of a key file.
    virtual std::optional<std::string> Passphrase(const std::string& keyFile, bool again) = 0;
    // Answers to a keyboard-interactive round: name, instruction and the
    // prompts (each with whether the answer is shown as typed).
    struct TPrompt {
        std::string Text;
        bool Echo = false;
    };
    virtual std::optional<std::vector<std::string>> Answers(const std::string& name,
                                                            const std::string& instruction,
                                                            const std::vector<TPrompt>& prompts) = 0;
};
