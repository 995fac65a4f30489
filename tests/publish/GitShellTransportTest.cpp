// Publishing by ssh: git's protocol over commands a shell runs, here local
// processes standing in for the server's, so that the bytes really flow
// through the stream as they do over an ssh channel.

#include <filesystem>

#include "GitPublishFixture.h"
#include "LocalShell.h"
#include "ShellTransport.h"

namespace fs = std::filesystem;

namespace {

TEST(ShellQuoted, KeepsEveryCharacterFromTheShell) {
    const struct {
        const char* text;
        const char* quoted;
    } cases[] = {
        {"/srv/site.git", "'/srv/site.git'"},
        {"it's", "'it'\\''s'"},
        {"$(rm -rf ~) `x` \"y\" a b", "'$(rm -rf ~) `x` \"y\" a b'"},
        {"", "''"},
    };
    for (const auto& c : cases) EXPECT_EQ(ShellQuoted(c.text), c.quoted);
}

class TGitOverShellTest : public TGitPublishTest {
protected:
    void SetUp() override {
        TGitPublishTest::SetUp();
        // A path the shell would take apart unquoted.
        Remote = Path("it's a $site.git");
        Sh("git init -q --bare " + Quoted(Remote));
    }

    TGitPublishJob ShellJob() {
        // The address names the server; the shell stands in for its login.
        TGitPublishJob job = Job("git+ssh://me@example.org/site.git");
        job.Address.Path = Remote;
        job.Shell = &Shell;
        return job;
    }

    TLocalProcessShell Shell;
};

TEST_F(TGitOverShellTest, PublishesThroughTheCommandsOfTheShell) {
    Put("index.html", "<p>Home</p>");
    Put("css/site.css", "body {}");
    const TGitPublishResult first = PublishToGit(ShellJob());
    EXPECT_TRUE(first.Committed);
    EXPECT_EQ(Subject(Branch), "Publish My Site: 2 changed, 0 removed");
    ExpectBranchHoldsSite();
    const std::string path = Quoted(Remote);
    EXPECT_EQ(Shell.Commands, (std::vector<std::string>{"git-upload-pack " + path,
                                                         "git-receive-pack " + path}));

    Put("index.html", "<p>Home again</p>");
    Put("more/page.html", "page");
    const TGitPublishResult second = PublishToGit(ShellJob());
    EXPECT_EQ(Git("rev-parse " + Branch + "^"), first.Commit);
    EXPECT_EQ(Subject(Branch), "Publish My Site: 2 changed, 0 removed");
    ExpectBranchHoldsSite();

    // Fetched over the stream into a cache that lost everything.
    fs::remove_all(Cache);
    const TGitPublishResult third = PublishToGit(ShellJob());
    EXPECT_FALSE(third.Committed);
    EXPECT_EQ(third.Commit, second.Commit);
}

TEST_F(TGitOverShellTest, APushAfterSomeoneElsesIsRefused) {
    Put("index.html", "ours");
    PublishToGit(ShellJob());
    Put("index.html", "ours again");
    std::string theirs;
    TGitPublishJob job = ShellJob();
    job.Progress = [&](const TGitProgress& progress) {
        if (progress.Step == TGitProgress::TStep::Files && theirs.empty()) {
            theirs = PushAsOther("theirs.html", "theirs");
        }
    };
    EXPECT_EQ(ErrorMessage([&] { PublishToGit(job); }),
              "The branch gh-pages of git+ssh://me@example.org/site.git has commits this publish "
              "does not have (someone else published). Nothing was changed there; publish again "
              "to build on them.");
    EXPECT_EQ(Git("rev-parse " + Branch), theirs);

    PublishToGit(ShellJob());
    EXPECT_EQ(Git("rev-parse " + Branch + "^"), theirs);
    ExpectBranchHoldsSite({{"theirs.html", "theirs"}});  // their file stays
}

TEST_F(TGitOverShellTest, TheServersRefusalIsReportedWithItsReason) {
    // The server's own rule (a hook) turns the push down.
    Sh("printf '#!/bin/sh\\nexit 1\\n' > " + Quoted(Remote + "/hooks/pre-receive") + " && chmod +x " +
       Quoted(Remote + "/hooks/pre-receive"));
    Put("index.html", "x");
    EXPECT_EQ(ErrorMessage([&] { PublishToGit(ShellJob()); }),
              "The repository at git+ssh://me@example.org/site.git refused the publish: "
              "refs/heads/gh-pages: pre-receive hook declined");
    EXPECT_EQ(Git("for-each-ref"), "");
    // Once it lets the push in, the publish goes through.
    fs::remove(Remote + "/hooks/pre-receive");
    EXPECT_TRUE(PublishToGit(ShellJob()).Committed);
    ExpectBranchHoldsSite();
}

TEST_F(TGitOverShellTest, AFailureOfTheConnectionOrTheServerIsReported) {
    Put("index.html", "x");
    // The connection failed.
    Shell.Failure = "The connection to example.org was lost.";
    EXPECT_EQ(ErrorMessage([&] { PublishToGit(ShellJob()); }),
              "Cannot publish to git+ssh://me@example.org/site.git: The connection to "
              "example.org was lost.");
    Shell.Failure.clear();
    // No repository at the path: git on the server says so and ends.
    TGitPublishJob job = ShellJob();
    job.Address.Path = Path("nothing.git");
    EXPECT_EQ(ErrorMessage([&] { PublishToGit(job); }),
              "Cannot publish to git+ssh://me@example.org/site.git: the server ended "
              "git-upload-pack " +
                  Quoted(Path("nothing.git")) +
                  " without an answer (no git repository there, or no git on the server)");
    // No shell given for an ssh address.
    job = ShellJob();
    job.Shell = nullptr;
    EXPECT_EQ(ErrorMessage([&] { PublishToGit(job); }),
              "Cannot publish to git+ssh://me@example.org/site.git: no connection to the server "
              "was given");
    EXPECT_EQ(Git("for-each-ref"), "");
}

}  // namespace
