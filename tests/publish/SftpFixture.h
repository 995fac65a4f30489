#pragma once

// A test with a real sshd of its own (tests/publish/SshServer.h) and the
// client's HOME pointed at the home folder beside it, and the answers a
// connection is given when it asks.

#include <cstdlib>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "SshConnection.h"
#include "SshServer.h"
#include "TestCommon.h"

// Answers from lists, each question recorded: an answer list that runs out
// declines.
class TTestPrompts : public TSshPrompts {
public:
    bool AcceptHost = false;
    std::vector<std::string> Passwords;
    std::vector<std::string> Passphrases;
    std::vector<std::vector<std::string>> Answered;  // a list for each round

    struct THostAsked {
        std::string Host;
        int Port = 0;
        std::string KeyType;
        std::string Fingerprint;
    };
    std::vector<THostAsked> HostsAsked;
    std::vector<bool> PasswordsAsked;    // again, for each question
    std::vector<int> PasswordPorts;      // the server's port, for each question
    std::vector<bool> PassphrasesAsked;  // again, for each question
    std::vector<std::vector<TPrompt>> QuestionsAsked;

    bool AcceptUnknownHost(const std::string& host, int port, const std::string& keyType,
                           const std::string& fingerprint) override {
        HostsAsked.push_back({host, port, keyType, fingerprint});
        return AcceptHost;
    }
    std::optional<std::string> Password(const std::string&, const std::string&, int port,
                                        bool again) override {
        PasswordsAsked.push_back(again);
        PasswordPorts.push_back(port);
        if (PasswordsAsked.size() > Passwords.size()) return std::nullopt;
        return Passwords[PasswordsAsked.size() - 1];
    }
    std::optional<std::string> Passphrase(const std::string&, bool again) override {
        PassphrasesAsked.push_back(again);
        if (PassphrasesAsked.size() > Passphrases.size()) return std::nullopt;
        return Passphrases[PassphrasesAsked.size() - 1];
    }
    std::optional<std::vector<std::string>> Answers(const std::string&, const std::string&,
                                                    const std::vector<TPrompt>& questions) override {
        QuestionsAsked.push_back(questions);
        if (QuestionsAsked.size() > Answered.size()) return std::nullopt;
        return Answered[QuestionsAsked.size() - 1];
    }
};

class TSshTest : public TTempDirTest {
protected:
    void SetUp() override {
        TTempDirTest::SetUp();
        StartServer({});
    }
    void TearDown() override {
        server.reset();
        TTempDirTest::TearDown();
    }
    // Starts (again) the server with options; the client's home is set to
    // the server's and the agent is left out.
    void StartServer(const TSshServerOptions& options) {
        server.reset();
        std::filesystem::remove_all(dir / "sshd");
        std::filesystem::remove_all(dir / "home");
        server = std::make_unique<TSshServer>(dir.string(), options);
        setenv("HOME", server->Home().c_str(), 1);
        unsetenv("SSH_AUTH_SOCK");
    }
    TSshOptions Options() const {
        TSshOptions options;
        options.Host = "127.0.0.1";
        options.Port = server->Port();
        options.UnknownHostHint = "Accept it with --accept-host-key.";
        return options;
    }
    std::string KnownHostsPath() const { return server->Home() + "/.ssh/known_hosts"; }
    // Trusts the server's key, as a connection accepted before would have.
    void Trust() const {
        std::ofstream(KnownHostsPath(), std::ios::app) << server->KnownHostsLine() << "\n";
    }
    std::string Shown() const { return "127.0.0.1:" + std::to_string(server->Port()); }

    std::unique_ptr<TSshServer> server;
};
