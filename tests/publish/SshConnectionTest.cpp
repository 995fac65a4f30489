// The connection against a real sshd: host keys checked against known_hosts
// and appended to it, logging in, and commands run there.

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

#include <fstream>
#include <sstream>

#include "Folder.h"
#include "SftpFixture.h"
#include "SshHostKeys.h"
#include "mekError.h"

namespace {

std::string ReadAll(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(SshFingerprint, IsBase64WithoutPadding) {
    // The padding OpenSSH leaves off: two, one and no "=".
    const unsigned char bytes[] = {'a', 'b', 'c', 'd', 'e'};
    EXPECT_EQ(Base64Unpadded(bytes, 0), "");
    EXPECT_EQ(Base64Unpadded(bytes, 1), "YQ");
    EXPECT_EQ(Base64Unpadded(bytes, 2), "YWI");
    EXPECT_EQ(Base64Unpadded(bytes, 3), "YWJj");
    EXPECT_EQ(Base64Unpadded(bytes, 5), "YWJjZGU");
}

using SshHostKey = TSshTest;

TEST_F(SshHostKey, UnknownKeyIsRefusedUnlessAccepted) {
    TTestPrompts prompts;
    const std::string fingerprint = server->Fingerprint();
    ASSERT_EQ(fingerprint.rfind("SHA256:", 0), 0u);
    EXPECT_EQ(ErrorMessage([&] { TSshConnection(Options(), prompts); }),
              "The server " + Shown() + " is not known. Its key fingerprint is " + fingerprint +
                  ". Accept it with --accept-host-key.");
    // The user was asked about exactly the key ssh-keygen shows.
    ASSERT_EQ(prompts.HostsAsked.size(), 1u);
    EXPECT_EQ(prompts.HostsAsked[0].Host, "127.0.0.1");
    EXPECT_EQ(prompts.HostsAsked[0].Port, server->Port());
    EXPECT_EQ(prompts.HostsAsked[0].KeyType, "ssh-ed25519");
    EXPECT_EQ(prompts.HostsAsked[0].Fingerprint, fingerprint);
    EXPECT_FALSE(std::filesystem::exists(KnownHostsPath()));
}

TEST_F(SshHostKey, AcceptedKeyIsAppendedThroughALinkAndNotAskedAgain) {
    // known_hosts is a link to a file of the user's elsewhere, without a
    // final line break: the link stays a link, the file it names gains the
    // line after one, and nothing else in .ssh or above it changes.
    const std::string elsewhere = Path("dotfiles/known_hosts");
    std::filesystem::create_directories(Path("dotfiles"));
    const std::string old = "other.example ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAIFakeKeyFakeKeyFakeKey\n"
                            "# a comment";
    std::ofstream(elsewhere) << old;
    std::ofstream(Path("dotfiles/beside")) << "beside";
    std::ofstream(server->Home() + "/above") << "above";
    ASSERT_EQ(symlink(elsewhere.c_str(), KnownHostsPath().c_str()), 0);
    const std::string key = ReadAll(server->Home() + "/.ssh/id_ed25519");
    const auto times = [&] {
        std::vector<std::filesystem::file_time_type> found;
        for (const std::string& path : {Path("dotfiles/beside"), server->Home() + "/above",
                                        server->Home() + "/.ssh/id_ed25519"}) {
            found.push_back(std::filesystem::last_write_time(path));
        }
        return found;
    };
    const auto before = times();
    TTestPrompts prompts;
    prompts.AcceptHost = true;
    { TSshConnection connection(Options(), prompts); }
    EXPECT_EQ(prompts.HostsAsked.size(), 1u);
    EXPECT_TRUE(std::filesystem::is_symlink(KnownHostsPath()));
    EXPECT_EQ(std::filesystem::read_symlink(KnownHostsPath()), elsewhere);
    EXPECT_EQ(ReadAll(elsewhere), old + "\n" + server->KnownHostsLine() + "\n");
    EXPECT_EQ(ReadAll(Path("dotfiles/beside")), "beside");
    EXPECT_EQ(ReadAll(server->Home() + "/above"), "above");
    EXPECT_EQ(ReadAll(server->Home() + "/.ssh/id_ed25519"), key);
    EXPECT_EQ(times(), before);
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(server->Home() + "/.ssh")) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"id_ed25519", "id_ed25519.pub", "known_hosts"}))
        << "no temporary file is left";

    TTestPrompts later;
    { TSshConnection connection(Options(), later); }
    EXPECT_TRUE(later.HostsAsked.empty());
}

TEST_F(SshHostKey, MissingSshFolderIsMadePrivate) {
    std::filesystem::rename(server->Home() + "/.ssh", Path("keys"));
    TTestPrompts prompts;
    prompts.AcceptHost = true;
    // No key to log in with now: the key is added all the same, before
    // logging in fails.
    ErrorMessage([&] { TSshConnection(Options(), prompts); });
    struct stat info;
    ASSERT_EQ(stat((server->Home() + "/.ssh").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    EXPECT_EQ(ReadAll(KnownHostsPath()), server->KnownHostsLine() + "\n");
    ASSERT_EQ(lstat(KnownHostsPath().c_str(), &info), 0);
    EXPECT_TRUE(S_ISREG(info.st_mode));
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST_F(SshHostKey, KeyNamedAheadIsTakenWithoutAsking) {
    struct Case {
        bool right;
    } cases[] = {{true}, {false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.right);
        std::filesystem::remove(KnownHostsPath());
        TSshOptions options = Options();
        options.AcceptHostKey = c.right ? server->Fingerprint() : "SHA256:AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA";
        TTestPrompts prompts;
        const std::string error = ErrorMessage([&] { TSshConnection(options, prompts); });
        if (c.right) {
            EXPECT_EQ(error, "");
            EXPECT_TRUE(prompts.HostsAsked.empty());
            EXPECT_EQ(ReadAll(KnownHostsPath()), server->KnownHostsLine() + "\n");
        } else {
            EXPECT_EQ(error, "The server " + Shown() + " is not known. Its key fingerprint is " +
                                 server->Fingerprint() + ". It is not the key named to accept (" +
                                 options.AcceptHostKey + "). Accept it with --accept-host-key.");
            EXPECT_FALSE(std::filesystem::exists(KnownHostsPath()));
        }
    }
}

TEST_F(SshHostKey, ChangedKeyIsRefusedWithAWarning) {
    Trust();
    const std::string known = ReadAll(KnownHostsPath());
    server->NewHostKey();
    TTestPrompts prompts;
    prompts.AcceptHost = true;
    TSshOptions options = Options();
    options.AcceptHostKey = server->Fingerprint();
    const std::string error = ErrorMessage([&] { TSshConnection(options, prompts); });
    EXPECT_EQ(error, "The key of the server " + Shown() + " has changed: it is now " +
                         server->Fingerprint() +
                         ". Someone may be intercepting the connection (an attack), or the server "
                         "was reinstalled. The connection was refused. To go on, check the new key "
                         "with the server's administrator, then remove the old key of 127.0.0.1 from " +
                         KnownHostsPath() + ".");
    EXPECT_TRUE(prompts.HostsAsked.empty());
    EXPECT_EQ(ReadAll(KnownHostsPath()), known);
}

using SshLogin = TSshTest;

TEST_F(SshLogin, EncryptedKeyIsUnlockedWithItsPassphrase) {
    Trust();
    RunProgram({"/usr/bin/ssh-keygen", "-q", "-p", "-P", "", "-N", "right horse", "-f",
                server->Home() + "/.ssh/id_ed25519"},
               Path("keygen.log"));
    {
        // Asked again after a wrong one.
        TTestPrompts prompts;
        prompts.Passphrases = {"wrong", "right horse"};
        TSshConnection connection(Options(), prompts);
        EXPECT_EQ(prompts.PassphrasesAsked, (std::vector<bool>{false, true}));
    }
    {
        // The user declines: the login fails naming what was tried.
        TTestPrompts prompts;
        prompts.Passphrases = {"wrong"};
        EXPECT_EQ(ErrorMessage([&] { TSshConnection(Options(), prompts); }),
                  "Cannot log in to root@" + Shown() + ": the server refused the key file " +
                      server->Home() + "/.ssh/id_ed25519 (not unlocked)");
        EXPECT_EQ(prompts.PassphrasesAsked, (std::vector<bool>{false, true}));
    }
}

TEST_F(SshLogin, WrongPasswordIsRefusedAfterThreeTries) {
    // The superuser's password is never known here (and may be locked):
    // every password given is wrong, which is what this test needs, and no
    // user of the machine is changed.
    TSshServerOptions options;
    options.Password = true;
    StartServer(options);
    Trust();
    std::filesystem::remove(server->Home() + "/.ssh/id_ed25519");
    TTestPrompts prompts;
    prompts.Passwords = {"not it", "nor this", "still no"};
    TSshOptions connect = Options();
    connect.User = "root";
    EXPECT_EQ(ErrorMessage([&] { TSshConnection(connect, prompts); }),
              "Cannot log in to root@" + Shown() + ": the server refused the password (3 tries)");
    EXPECT_EQ(prompts.PasswordsAsked, (std::vector<bool>{false, true, true}));
    EXPECT_EQ(prompts.PasswordPorts, std::vector<int>(3, server->Port()));
}

// A user of the machine's own with a known password, for the logins by
// password and by the server's questions. The superuser's password is never
// changed; a user is added only where the machine is there for the run (as
// root in CI), and only when none of that name exists (one made by an
// earlier run is used again).
constexpr const char* kTestUser = "quillmark-sftp-test";
constexpr const char* kTestPassword = "Qm-sftp-test-4711";

std::string TestUserMissing() {
    if (getpwnam(kTestUser)) return {};
    if (geteuid() != 0 || !std::getenv("CI")) {
        return std::string("the user ") + kTestUser +
               " does not exist, and a user is only added as root in CI";
    }
    RunProgram({"/usr/sbin/useradd", "--create-home", "--shell", "/bin/sh", kTestUser}, "/dev/null");
    FILE* chpasswd = popen("/usr/sbin/chpasswd", "w");
    if (!chpasswd) return "chpasswd cannot be run";
    std::fprintf(chpasswd, "%s:%s\n", kTestUser, kTestPassword);
    if (pclose(chpasswd) != 0) return "chpasswd failed";
    return {};
}

TEST_F(SshLogin, PasswordAndQuestionsLogIn) {
    const std::string missing = TestUserMissing();
    if (!missing.empty()) GTEST_SKIP() << missing;
    TSshServerOptions options;
    options.Password = true;
    options.Questions = true;
    options.Pam = true;
    StartServer(options);
    Trust();
    // No key: the server lets this key in for every user.
    std::filesystem::remove(server->Home() + "/.ssh/id_ed25519");
    TSshOptions connect = Options();
    connect.User = kTestUser;
    {
        TTestPrompts prompts;
        prompts.Passwords = {"wrong", kTestPassword};
        TSshConnection connection(connect, prompts);
        EXPECT_EQ(prompts.PasswordsAsked, (std::vector<bool>{false, true}));
        std::unique_ptr<TRemoteCommand> whoami = connection.Shell()->Run("id -un");
        char buffer[64];
        std::string out;
        while (const std::size_t got = whoami->Read(buffer, sizeof buffer)) out.append(buffer, got);
        EXPECT_EQ(out, std::string(kTestUser) + "\n");
    }
    {
        // No password given: the server's questions are answered instead.
        TTestPrompts prompts;
        prompts.Answered = {{kTestPassword}};
        TSshConnection connection(connect, prompts);
        ASSERT_EQ(prompts.QuestionsAsked.size(), 1u);
        ASSERT_EQ(prompts.QuestionsAsked[0].size(), 1u);
        EXPECT_FALSE(prompts.QuestionsAsked[0][0].Echo);
    }
}

TEST_F(SshLogin, NoWayToLogInNamesWhatWasTried) {
    Trust();
    std::filesystem::remove(server->Home() + "/.ssh/id_ed25519");
    std::filesystem::remove(server->Home() + "/.ssh/id_ed25519.pub");
    TTestPrompts prompts;
    const std::string error = ErrorMessage([&] { TSshConnection(Options(), prompts); });
    EXPECT_EQ(error, "Cannot log in to root@" + Shown() +
                         ": the server offers no way to log in that this program can use (keys, "
                         "password, questions)");
}

TEST_F(SshLogin, UnreachableServerIsNamed) {
    TSshOptions options = Options();
    server->Stop();
    TTestPrompts prompts;
    const std::string error = ErrorMessage([&] { TSshConnection(options, prompts); });
    EXPECT_EQ(error.rfind("Cannot connect to " + Shown() + ": ", 0), 0u) << error;
}

using SshShell = TSshTest;

TEST_F(SshShell, CommandsSpeakAsAByteStream) {
    Trust();
    TTestPrompts prompts;
    TSshConnection connection(Options(), prompts);
    std::unique_ptr<TRemoteShell> shell = connection.Shell();
    {
        // cat gives back what it is given, however large.
        std::unique_ptr<TRemoteCommand> cat = shell->Run("cat");
        std::string sent;
        for (int i = 0; i < 20000; ++i) sent += "line " + std::to_string(i) + "\n";
        std::string back;
        char buffer[4096];
        std::size_t at = 0;
        while (at < sent.size()) {
            const std::size_t piece = std::min<std::size_t>(8192, sent.size() - at);
            cat->Write(sent.data() + at, piece);
            at += piece;
            // Read as much as came back so far, not to fill the windows.
            while (back.size() + 8192 < at) back.append(buffer, cat->Read(buffer, sizeof buffer));
        }
        while (back.size() < sent.size()) {
            const std::size_t got = cat->Read(buffer, sizeof buffer);
            ASSERT_GT(got, 0u);
            back.append(buffer, got);
        }
        EXPECT_EQ(back, sent);
    }
    {
        // Much on its error output and then its output: the error output
        // does not stall the rest.
        std::unique_ptr<TRemoteCommand> noisy = shell->Run("head -c 3000000 /dev/zero >&2; echo done");
        std::string out;
        char buffer[256];
        while (const std::size_t got = noisy->Read(buffer, sizeof buffer)) out.append(buffer, got);
        EXPECT_EQ(out, "done\n");
    }
    {
        std::unique_ptr<TRemoteCommand> git = shell->Run("git --version");
        std::string out;
        char buffer[256];
        while (const std::size_t got = git->Read(buffer, sizeof buffer)) out.append(buffer, got);
        EXPECT_EQ(out.rfind("git version ", 0), 0u) << out;
    }
}

}  // namespace
