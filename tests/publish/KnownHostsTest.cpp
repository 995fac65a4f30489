// known_hosts as OpenSSH reads it, beyond what libssh tells: a key marked
// "@revoked" is refused whatever else would trust it (a plain line, the key
// named to accept, the user), a "@cert-authority" key is never taken for a
// server's own, host patterns are matched as OpenSSH matches them (hashed
// names too, as ssh-keygen -H writes them); and keys accepted at once by
// many publishes are all kept.

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "KnownHostsFile.h"
#include "SftpFixture.h"
#include "SshHostKeys.h"
#include "mekError.h"
#include "mekStrings.h"

namespace fs = std::filesystem;

namespace {

// The hosts field ssh-keygen -H writes for name, hashed with a salt of its
// own.
std::string HashedByKeygen(const std::string& folder, const std::string& name) {
    const std::string file = folder + "/to-hash";
    std::ofstream(file) << name << " ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAIFakeKeyFakeKeyFakeKey\n";
    RunProgram({"/usr/bin/ssh-keygen", "-q", "-H", "-f", file}, folder + "/keygen.log");
    std::istringstream hashed(FileToString(file));
    std::string hosts;
    hashed >> hosts;
    fs::remove(file);
    fs::remove(file + ".old");
    return hosts;
}

TEST(KnownHostsFile, LinesAreTakenApartAsOpenSshDoes) {
    const std::string text =
        "# a comment\n"
        "\n"
        "   \t\n"
        "a.example ssh-ed25519 AAAA\n"
        "@revoked * ssh-rsa AAAB comment here\r\n"
        "@cert-authority *.example.org ssh-ed25519 AAAC\n"
        "@unknown-marker b.example ssh-ed25519 AAAD\n"
        "c.example ssh-ed25519 not*base64\n"
        "d.example ssh-ed25519\n"
        "@revoked\n"
        "\t e.example  ssh-ed25519   AAAE";
    const std::vector<TKnownHostsLine> lines = ParseKnownHosts(text);
    ASSERT_EQ(lines.size(), 4u);
    using M = TKnownHostsLine::TMarker;
    const struct {
        M marker;
        std::size_t number;
        const char* hosts;
        const char* type;
        std::string key;
    } expected[] = {
        {M::None, 4, "a.example", "ssh-ed25519", std::string("\0\0\0", 3)},
        {M::Revoked, 5, "*", "ssh-rsa", std::string("\0\0\x01", 3)},
        {M::CertAuthority, 6, "*.example.org", "ssh-ed25519", std::string("\0\0\x02", 3)},
        {M::None, 11, "e.example", "ssh-ed25519", std::string("\0\0\x04", 3)},
    };
    for (std::size_t i = 0; i < lines.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(lines[i].Marker, expected[i].marker);
        EXPECT_EQ(lines[i].Number, expected[i].number);
        EXPECT_EQ(lines[i].Hosts, expected[i].hosts);
        EXPECT_EQ(lines[i].KeyType, expected[i].type);
        EXPECT_EQ(lines[i].Key, expected[i].key);
    }
}

using KnownHostsPatterns = TTempDirTest;

TEST_F(KnownHostsPatterns, MatchAsOpenSshMatchesThem) {
    const struct {
        std::string patterns;
        std::string host;
        int port;
        bool match;
    } cases[] = {
        {"example.org", "example.org", 22, true},
        {"example.org", "EXAMPLE.org", 22, true},
        {"Example.ORG", "example.org", 22, true},
        {"example.org", "example.org", 2222, false},  // another port is another server
        {"[example.org]:2222", "example.org", 2222, true},
        {"[example.org]:2222", "example.org", 22, false},
        {"a.example,example.org", "example.org", 22, true},
        {"*.example.org", "www.example.org", 22, true},
        {"*.example.org", "example.org", 22, false},
        {"192.168.?.1", "192.168.5.1", 22, true},
        {"192.168.?.1", "192.168.50.1", 22, false},
        {"[*]:*", "example.org", 2222, true},
        {"*,!bad.example.org", "bad.example.org", 22, false},
        {"!bad.example.org,*", "good.example.org", 22, true},
        {"!bad.example.org", "good.example.org", 22, false},  // nothing said yes
        {"*a*a*a*a*a*a*a*a*a*a*a*b", std::string(200, 'a'), 22, false},
        {"", "example.org", 22, false},
        {",,", "example.org", 22, false},
        // Hashed as ssh-keygen -H hashes them, the port in brackets.
        {HashedByKeygen(dir.string(), "example.org"), "example.org", 22, true},
        {HashedByKeygen(dir.string(), "example.org"), "Example.Org", 22, true},
        {HashedByKeygen(dir.string(), "example.org"), "example.net", 22, false},
        {HashedByKeygen(dir.string(), "example.org"), "example.org", 2222, false},
        {HashedByKeygen(dir.string(), "[127.0.0.1]:2222"), "127.0.0.1", 2222, true},
        {"other.example," + HashedByKeygen(dir.string(), "example.org"), "example.org", 22, true},
        {"!" + HashedByKeygen(dir.string(), "example.org") + ",*", "example.org", 22, false},
        {"|1|bm90IGJhc2U2NA|!!!", "example.org", 22, false},
        {"|1|", "example.org", 22, false},
        {"|1|c2FsdA==|", "example.org", 22, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(HostsMatch(c.patterns, c.host, c.port), c.match)
            << c.patterns << " against " << c.host << ":" << c.port;
    }
}

using KnownHosts = TSshTest;

// known_hosts' text, and the time it was last changed.
struct TSnapshot {
    std::string Text;
    fs::file_time_type Time;
    bool operator==(const TSnapshot&) const = default;
};

TEST_F(KnownHosts, ARevokedKeyIsRefusedWhateverElseTrustsIt) {
    std::istringstream key(server->KnownHostsLine());
    std::string hosts, type, blob;
    key >> hosts >> type >> blob;
    const std::string revoked = "@revoked * " + type + " " + blob;
    const std::string hashed =
        "@revoked " + HashedByKeygen(dir.string(), hosts) + " " + type + " " + blob;
    const struct {
        const char* name;
        std::string text;  // the lines of known_hosts
        std::size_t line;  // the revoked line's number
    } cases[] = {
        {"revoked alone", revoked + "\n", 1},
        {"revoked after a plain line that trusts it",
         server->KnownHostsLine() + "\n" + revoked + "\n", 2},
        {"revoked for another host", "# mine\n@revoked other.example " + type + " " + blob + "\n",
         2},
        {"revoked under a hashed name", hashed + "\n", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::ofstream(KnownHostsPath(), std::ios::trunc) << c.text;
        fs::last_write_time(KnownHostsPath(),
                            fs::file_time_type::clock::now() - std::chrono::hours(1));
        const TSnapshot before{FileToString(KnownHostsPath()),
                               fs::last_write_time(KnownHostsPath())};
        TSshOptions options = Options();
        options.AcceptHostKey = server->Fingerprint();
        TTestPrompts prompts;
        prompts.AcceptHost = true;
        EXPECT_EQ(ErrorMessage([&] { TSshConnection(options, prompts); }),
                  "The key of the server " + Shown() + " (" + server->Fingerprint() +
                      ") is marked as revoked on line " + std::to_string(c.line) + " of " +
                      KnownHostsPath() +
                      ": it must never be trusted, and the connection was refused. Ask the "
                      "server's administrator for the server's new key.");
        EXPECT_TRUE(prompts.HostsAsked.empty());
        EXPECT_EQ(
            (TSnapshot{FileToString(KnownHostsPath()), fs::last_write_time(KnownHostsPath())}),
            before);
    }
}

TEST_F(KnownHosts, ARevokedKeyInTheSystemsKnownHostsIsRefusedToo) {
    // libssh reads the system's known_hosts besides the user's: a session
    // of the test's own names one in the test's folder.
    Trust();
    std::istringstream key(server->KnownHostsLine());
    std::string hosts, type, blob;
    key >> hosts >> type >> blob;
    const std::string global = Path("ssh_known_hosts");
    std::ofstream(global) << "# the system's\n@revoked * " << type << " " << blob << "\n";
    ssh_session session = ssh_new();
    ASSERT_NE(session, nullptr);
    struct TFree {
        ssh_session Session;
        ~TFree() {
            ssh_disconnect(Session);
            ssh_free(Session);
        }
    } freed{session};
    const int port = server->Port();
    const bool config = false;
    ASSERT_EQ(ssh_options_set(session, SSH_OPTIONS_PROCESS_CONFIG, &config), 0);
    ASSERT_EQ(ssh_options_set(session, SSH_OPTIONS_HOST, "127.0.0.1"), 0);
    ASSERT_EQ(ssh_options_set(session, SSH_OPTIONS_PORT, &port), 0);
    ASSERT_EQ(ssh_options_set(session, SSH_OPTIONS_KNOWNHOSTS, KnownHostsPath().c_str()), 0);
    ASSERT_EQ(ssh_options_set(session, SSH_OPTIONS_GLOBAL_KNOWNHOSTS, global.c_str()), 0);
    ASSERT_EQ(ssh_connect(session), SSH_OK) << ssh_get_error(session);
    TTestPrompts prompts;
    prompts.AcceptHost = true;
    EXPECT_EQ(ErrorMessage([&] { CheckHostKey(session, Options(), prompts, server->Home()); }),
              "The key of the server " + Shown() + " (" + server->Fingerprint() +
                  ") is marked as revoked on line 2 of " + global +
                  ": it must never be trusted, and the connection was refused. Ask the "
                  "server's administrator for the server's new key.");
    EXPECT_TRUE(prompts.HostsAsked.empty());
}

TEST_F(KnownHosts, ACertificateAuthoritysKeyIsNotTakenForTheServersOwn) {
    std::istringstream key(server->KnownHostsLine());
    std::string hosts, type, blob;
    key >> hosts >> type >> blob;
    const struct {
        const char* name;
        std::string hosts;
        bool named;  // the line speaks of this server
    } cases[] = {
        {"plain", hosts, true},
        {"hashed", HashedByKeygen(dir.string(), hosts), true},
        {"wildcard", "[127.0.0.*]:*", true},
        {"another server", "other.example", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string text = "@cert-authority " + c.hosts + " " + type + " " + blob + "\n";
        std::ofstream(KnownHostsPath(), std::ios::trunc) << text;
        TTestPrompts prompts;
        EXPECT_EQ(ErrorMessage([&] { TSshConnection(Options(), prompts); }),
                  "The server " + Shown() + " is not known. Its key fingerprint is " +
                      server->Fingerprint() + ". " +
                      (c.named ? KnownHostsPath() +
                                     " names a certificate authority for it, which Quillmark "
                                     "does not use: it checks the server's own key. "
                               : std::string()) +
                      "Accept it with --accept-host-key.");
        EXPECT_EQ(prompts.HostsAsked.size(), 1u) << "asked, as for a server not known";
        EXPECT_EQ(FileToString(KnownHostsPath()), text);
    }
}

TEST_F(KnownHosts, EveryLineIsKeptWhenManyAreAddedAtOnce) {
    // Eight publishes accepting keys at once, each many times over: a
    // reader that replaced the whole file would lose some.
    std::ofstream(KnownHostsPath()) << "first.example ssh-ed25519 AAAA";  // no final line break
    constexpr int kThreads = 8, kLines = 25;
    std::vector<std::thread> threads;
    std::atomic<int> ready{0};
    std::vector<std::string> errors(kThreads);
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            ++ready;
            while (ready < kThreads) std::this_thread::yield();
            for (int i = 0; i < kLines; ++i) {
                const std::string line = "[host" + std::to_string(t) +
                                         ".example]:" + std::to_string(2200 + i) + " ssh-ed25519 " +
                                         std::string(68, static_cast<char>('A' + t));
                errors[t] += ErrorMessage([&] { AddKnownHost(server->Home(), line); });
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    for (const std::string& error : errors) EXPECT_EQ(error, "");
    std::istringstream text(FileToString(KnownHostsPath()));
    std::vector<std::string> lines;
    for (std::string line; std::getline(text, line);) lines.push_back(line);
    ASSERT_EQ(lines.size(), 1u + kThreads * kLines);
    EXPECT_EQ(lines[0], "first.example ssh-ed25519 AAAA");
    std::sort(lines.begin() + 1, lines.end());
    std::vector<std::string> expected;
    for (int t = 0; t < kThreads; ++t) {
        for (int i = 0; i < kLines; ++i) {
            expected.push_back("[host" + std::to_string(t) +
                               ".example]:" + std::to_string(2200 + i) + " ssh-ed25519 " +
                               std::string(68, static_cast<char>('A' + t)));
        }
    }
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(std::vector<std::string>(lines.begin() + 1, lines.end()), expected);
}

TEST_F(KnownHosts, WhatIsNotARegularFileIsNotAppendedTo) {
    const struct {
        const char* name;
        std::function<void()> make;
        std::string message;
    } cases[] = {
        {"a FIFO", [&] { ASSERT_EQ(::mkfifo(KnownHostsPath().c_str(), 0600), 0); },
         "Cannot write file " + KnownHostsPath() + ": it is not a regular file"},
        {"a folder", [&] { fs::create_directory(KnownHostsPath()); },
         "Cannot write file " + KnownHostsPath() + ": Is a directory"},
        {"a link to nothing",
         [&] { fs::create_symlink(Path("nowhere/known_hosts"), KnownHostsPath()); },
         "Cannot write file " + KnownHostsPath() +
             ": it is a symbolic link to a file that does not exist"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(KnownHostsPath());
        c.make();
        EXPECT_EQ(ErrorMessage([&] { AddKnownHost(server->Home(), "h ssh-ed25519 AAAA"); }),
                  c.message);
        EXPECT_FALSE(fs::exists(Path("nowhere")));
    }
}

}  // namespace
