#pragma once

// What a connection asks, answered on the terminal the command line runs
// in (/dev/tty, so that piped output stays clean): secrets are typed without
// echo. Without a terminal nothing can be asked, and each question is
// declined. An unknown host key is never accepted here: the command line
// takes only the fingerprint given with --accept-host-key.

#include "SshPrompts.h"

class TTerminalPrompts : public TSshPrompts {
public:
    bool AcceptUnknownHost(const std::string& host, int port, const std::string& keyType,
                           const std::string& fingerprint) override;
    std::optional<std::string> Password(const std::string& user, const std::string& host, int,
                                        bool again) override;
    std::optional<std::string> Passphrase(const std::string& keyFile, bool again) override;
    std::optional<std::vector<std::string>> Answers(const std::string& name,
                                                    const std::string& instruction,
                                                    const std::vector<TPrompt>& prompts) override;
};
