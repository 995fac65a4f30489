// A server that stops answering, at every stage of a connection and of a
// git publish over it: connecting, logging in, listing the branch,
// fetching it, pushing (a little and more than the server's window takes).
// Each ends with "no answer for N seconds" once the connection's silence
// limit has passed, instead of waiting for ever. The server is made silent
// by stopping (SIGSTOP) its processes for the connection, found below the
// listening server by their parents; they are resumed and ended by pid
// when the test is done.

#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <fstream>
#include <random>

#include "GitPublish.h"
#include "SftpFixture.h"

namespace fs = std::filesystem;

namespace {

// While it stands, the server is silent.
class TSilence {
public:
    // listener: the listening server too (nothing new is answered), else
    // only the processes of the connections open now.
    TSilence(const TSshServer& server, bool listener) : FListener(server.Pid()) {
        FStopped = ProcessesBelow(FListener);
        if (listener) FStopped.push_back(FListener);
        for (const pid_t pid : FStopped) kill(pid, SIGSTOP);
    }
    ~TSilence() {
        for (const pid_t pid : FStopped) kill(pid, SIGCONT);
        for (const pid_t pid : FStopped) {
            if (pid != FListener) kill(pid, SIGKILL);
        }
    }

private:
    pid_t FListener;
    std::vector<pid_t> FStopped;
};

// Prompts that silence the server once its key has been shown: after the
// connection is made, before logging in.
class TSilencingPrompts : public TTestPrompts {
public:
    explicit TSilencingPrompts(const TSshServer& server) : FServer(server) {}
    bool AcceptUnknownHost(const std::string&, int, const std::string&,
                           const std::string&) override {
        Silence = std::make_unique<TSilence>(FServer, false);
        return true;
    }
    std::unique_ptr<TSilence> Silence;

private:
    const TSshServer& FServer;
};

// The server's shell, passed through, that silences the server as the
// command numbered At (from 1) starts, or at its first write.
class TSilencingShell : public TRemoteShell {
public:
    TSilencingShell(TRemoteShell& shell, const TSshServer& server, int at, bool atWrite)
        : FShell(shell), FServer(server), FAt(at), FAtWrite(atWrite) {}
    std::unique_ptr<TRemoteCommand> Run(const std::string& command) override {
        const bool now = ++FStarted == FAt;
        if (now && !FAtWrite) Silence = std::make_unique<TSilence>(FServer, false);
        auto started = FShell.Run(command);
        if (!now || !FAtWrite) return started;
        return std::make_unique<TCommand>(std::move(started), *this);
    }
    std::unique_ptr<TSilence> Silence;

private:
    class TCommand : public TRemoteCommand {
    public:
        TCommand(std::unique_ptr<TRemoteCommand> command, TSilencingShell& shell)
            : FCommand(std::move(command)), FOwner(shell) {}
        std::size_t Read(char* buffer, std::size_t size) override {
            return FCommand->Read(buffer, size);
        }
        void Write(const char* data, std::size_t size) override {
            if (!FOwner.Silence) FOwner.Silence = std::make_unique<TSilence>(FOwner.FServer, false);
            FCommand->Write(data, size);
        }

    private:
        std::unique_ptr<TRemoteCommand> FCommand;
        TSilencingShell& FOwner;
    };
    TRemoteShell& FShell;
    const TSshServer& FServer;
    int FAt;
    bool FAtWrite;
    int FStarted = 0;
};

class SilentServer : public TSshTest {
protected:
    static constexpr int kLimit = 2;
    TSshOptions Quick() const {
        TSshOptions options = Options();
        options.ConnectTimeout = kLimit;
        options.SilenceLimit = kLimit;
        return options;
    }
    std::string NoAnswer() const { return "no answer for " + std::to_string(kLimit) + " seconds"; }
};

TEST_F(SilentServer, ConnectingEndsWithNoAnswer) {
    Trust();
    TTestPrompts prompts;
    const TSilence silence(*server, true);
    EXPECT_EQ(ErrorMessage([&] { TSshConnection connection(Quick(), prompts); }),
              "Cannot connect to " + Shown() + ": " + NoAnswer());
}

// Before, the silence was taken for a refusal of every way to log in: "the
// server refused the key file ..., no password ...".
TEST_F(SilentServer, LoggingInSaysTheServerStoppedAnswering) {
    TSilencingPrompts prompts(*server);
    const std::string user = ProgramOutput({"/usr/bin/id", "-un"});
    EXPECT_EQ(ErrorMessage([&] { TSshConnection connection(Quick(), prompts); }),
              "Cannot log in to " + user.substr(0, user.size() - 1) + "@" + Shown() +
                  ": the server stopped answering (" + NoAnswer() + ")");
    EXPECT_TRUE(prompts.Silence);
}

TEST_F(SilentServer, AGitPublishEndsAtEveryStage) {
    Trust();
    const std::string bare = Path("site.git");
    RunProgram({"/usr/bin/git", "init", "-q", "--bare", bare}, Path("git.log"));
    fs::create_directories(Path("out"));
    const TFolder output = TFolder::Open(Path("out"));
    std::vector<TLocalFile> files;
    const auto put = [&](const std::string& path, const std::string& text) {
        std::ofstream(Path("out/" + path), std::ios::binary) << text;
        std::erase_if(files, [&](const TLocalFile& file) { return file.Path == path; });
        files.push_back({path, TFileStamp{text.size(), 0, 0, ContentHash(text)}});
    };
    const std::string to = "git+ssh://127.0.0.1:" + std::to_string(server->Port()) + bare;
    // Publishes files; silenced (unless at is 0) as command at starts or
    // first writes.
    const auto publish = [&](int at, bool atWrite) {
        TTestPrompts prompts;
        TSshConnection connection(Quick(), prompts);
        const std::unique_ptr<TRemoteShell> shell = connection.Shell();
        TSilencingShell silencing(*shell, *server, at, atWrite);
        TGitPublishJob job;
        EXPECT_EQ(ParsePublishAddress(to, job.Address), "");
        job.Shown = to;
        job.Branch = "gh-pages";
        job.SiteName = "site";
        job.Output = &output;
        job.OutputShown = Path("out") + "/";
        job.Files = files;
        job.CachePath = Path("cache.git");
        job.Shell = &silencing;
        return PublishToGit(job);
    };
    const auto tip = [&] {
        return ProgramOutput({"/usr/bin/git", "--git-dir=" + bare, "for-each-ref"});
    };
    put("index.html", "home");
    publish(0, false);
    const std::string published = tip();

    // Random bytes do not shrink in the pack: more than the server's window
    // of 2 MB goes out, so that the push waits for room to write.
    std::string large(4 << 20, '\0');
    std::mt19937 random(7);
    for (char& c : large) c = static_cast<char>(random());
    struct Case {
        const char* stage;
        int at;
        bool atWrite;
        std::function<void()> before;
    } cases[] = {
        {"listing the branch", 1, false, [] {}},
        {"fetching", 1, true, [&] { fs::remove_all(Path("cache.git")); }},
        {"pushing", 2, true, [&] { put("index.html", "home, changed"); }},
        {"pushing more than the window", 2, true, [&] { put("large.bin", large); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stage);
        c.before();
        const std::string message = ErrorMessage([&] { publish(c.at, c.atWrite); });
        EXPECT_EQ(message, "Cannot publish to " + to + ": The connection to " + Shown() +
                               " was lost: " + NoAnswer());
        EXPECT_EQ(tip(), published);
    }
    // The server answers again: the publish goes through.
    EXPECT_TRUE(publish(0, false).Committed);
}

}  // namespace
