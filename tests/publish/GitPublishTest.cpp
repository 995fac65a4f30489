#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "BlobList.h"
#include "GitCommit.h"
#include "GitPublishFixture.h"

namespace fs = std::filesystem;

namespace {

TEST_F(TGitPublishTest, FirstPublishStartsTheBranchWithExactlyTheFiles) {
    Put("index.html", "<p>Home</p>\n");
    Put("css/site.css", "body { margin: 0 }\n");
    Put("a/b/deep.txt", "deep");
    Put("empty.txt", "");

    const TGitPublishResult result = Publish();
    EXPECT_TRUE(result.Committed);
    EXPECT_EQ(result.Changed, 4u);
    EXPECT_EQ(result.Removed, 0u);
    EXPECT_EQ(result.Unchanged, 0u);
    EXPECT_EQ(result.Read, 4u);
    ExpectBranchHoldsSite();
    EXPECT_EQ(Git("rev-parse " + Branch), result.Commit);
    EXPECT_EQ(Git("rev-list --count " + Branch), "1");
    EXPECT_EQ(Subject(Branch), "Publish My Site: 4 changed, 0 removed");
    // No configuration names a user: the program's own name.
    EXPECT_EQ(Git("log -1 --format='%an <%ae>|%cn <%ce>' " + Branch),
              "Quillmark <quillmark@localhost>|Quillmark <quillmark@localhost>");
    // Only the branch was made there.
    EXPECT_EQ(Git("for-each-ref --format='%(refname)'"), "refs/heads/" + Branch);
}

TEST_F(TGitPublishTest, NextPublishesBuildOnTheLastAndCountWhatChanged) {
    Put("index.html", "one");
    Put("about.html", "about");
    Put("old.html", "old");
    const TGitPublishResult first = Publish();

    Put("index.html", "two");  // changed
    Put("new.html", "new");    // added
    Drop("old.html");          // removed; about.html stays as it was
    const TGitPublishResult second = Publish();
    EXPECT_TRUE(second.Committed);
    EXPECT_EQ(second.Changed, 2u);
    EXPECT_EQ(second.Removed, 1u);
    EXPECT_EQ(second.Unchanged, 1u);
    EXPECT_EQ(second.Read, 2u);  // only the new content is read
    EXPECT_EQ(Git("rev-parse " + Branch + "^"), first.Commit);
    EXPECT_EQ(Subject(Branch), "Publish My Site: 2 changed, 1 removed");
    ExpectBranchHoldsSite();

    // The same files again: no commit, nothing pushed, nothing read.
    const TGitPublishResult third = Publish();
    EXPECT_FALSE(third.Committed);
    EXPECT_EQ(third.Changed, 0u);
    EXPECT_EQ(third.Removed, 0u);
    EXPECT_EQ(third.Unchanged, 3u);
    EXPECT_EQ(third.Read, 0u);
    EXPECT_EQ(third.Commit, second.Commit);
    EXPECT_EQ(Git("rev-list --count " + Branch), "2");

    // Only removing counts too.
    Drop("new.html");
    const TGitPublishResult fourth = Publish();
    EXPECT_EQ(Subject(Branch), "Publish My Site: 0 changed, 1 removed");
    EXPECT_EQ(fourth.Unchanged, 2u);
    ExpectBranchHoldsSite();
}

TEST_F(TGitPublishTest, BuildsOnABranchWithHistoryMadeByOthers) {
    PushAsOther("index.html", "theirs");
    const std::string theirs = PushAsOther("README.md", "their notes");

    Put("index.html", "ours");
    Put("style.css", "css");
    TGitPublishJob job = Job();
    job.Confirm = [](const std::vector<std::string>&) { return true; };
    const TGitPublishResult result = PublishToGit(job);
    EXPECT_TRUE(result.Committed);
    EXPECT_EQ(Git("rev-parse " + Branch + "^"), theirs);
    EXPECT_EQ(Git("rev-list --count " + Branch), "3");
    // index.html replaced (as asked), style.css added, their README.md kept.
    EXPECT_EQ(Subject(Branch), "Publish My Site: 2 changed, 0 removed");
    ExpectBranchHoldsSite({{"README.md", "their notes"}});
}

TEST_F(TGitPublishTest, APushThatWouldLoseSomeoneElsesCommitIsRefused) {
    // Someone else publishes after the branch was fetched, once where the
    // branch is new and once where it stands: either way their commit stays.
    for (const bool branchThere : {false, true}) {
        SCOPED_TRACE(branchThere ? "the branch stands" : "a new branch");
        if (branchThere) Publish();
        Put("index.html", branchThere ? "ours again" : "ours");
        std::string theirs;
        TGitPublishJob job = Job();
        job.Progress = [&](const TGitProgress& progress) {
            if (progress.Step == TGitProgress::TStep::Files && theirs.empty()) {
                theirs = PushAsOther("theirs.html", branchThere ? "theirs again" : "theirs");
            }
        };
        EXPECT_EQ(ErrorMessage([&] { PublishToGit(job); }),
                  "The branch gh-pages of git+file://" + Remote +
                      " has commits this publish does not have (someone else published). "
                      "Nothing was changed there; publish again to build on them.");
        EXPECT_EQ(Git("rev-parse " + Branch), theirs);

        // Publishing again builds on their commit, theirs.html kept.
        const TGitPublishResult again = Publish();
        EXPECT_EQ(Git("rev-parse " + Branch + "^"), theirs);
        EXPECT_EQ(again.Removed, 0u);
        ExpectBranchHoldsSite({{"theirs.html", branchThere ? "theirs again" : "theirs"}});
    }
}

TEST_F(TGitPublishTest, TheUsersOwnRepositoryAroundTheOutputIsLeftAlone) {
    // The output folder is a working repository of the user's, with a
    // change not yet committed.
    Put("index.html", "committed");
    const std::string in = "git -C " + Quoted(Path("out")) + " ";
    Sh(in + "init -q && " + in + "add -A && " + in +
       "-c user.name=U -c user.email=u@example.org commit -q -m mine");
    Put("index.html", "not committed");
    const std::string before = Sh(in + "for-each-ref && " + in + "status --porcelain && " + in +
                                  "rev-parse HEAD && " + in + "ls-files --stage");

    Publish();
    ExpectBranchHoldsSite();
    EXPECT_EQ(Sh(in + "for-each-ref && " + in + "status --porcelain && " + in +
                 "rev-parse HEAD && " + in + "ls-files --stage"),
              before);
}

TEST_F(TGitPublishTest, ARepositoryThatIsNoCacheIsNeverWrittenInto) {
    // The cache's place holds a repository of the user's (the one
    // published to, as it happens).
    Put("index.html", "x");
    Sh("git init -q --bare " + Quoted(Path("mine.git")));
    // The user's own configuration does not make every repository a cache.
    std::ofstream(Path("home/.gitconfig")) << "[quillmark]\n\tpublishcache = true\n";
    const std::string before = Sh("ls -laR " + Quoted(Path("mine.git")));
    Cache = Path("mine.git");
    EXPECT_EQ(ErrorMessage([&] { Publish(); }),
              "The folder " + Cache +
                  " is a git repository that is not a publish cache of Quillmark; nothing is "
                  "written into it.");
    EXPECT_EQ(Sh("ls -laR " + Quoted(Path("mine.git"))), before);
    EXPECT_EQ(Git("for-each-ref"), "");
}

TEST(PublishMessage, CountsAndKeepsTheSiteOnTheFirstLine) {
    EXPECT_EQ(PublishMessage("Site", 12, 1), "Publish Site: 12 changed, 1 removed");
    EXPECT_EQ(PublishMessage("My\nSite\t", 0, 0), "Publish My Site : 0 changed, 0 removed");
}

TEST_F(TGitPublishTest, TheCommitNamesTheUserOfTheGitConfiguration) {
    std::ofstream(Path("home/.gitconfig")) << "[user]\n\tname = Ada Lovelace\n\temail = ada@example.org\n";
    Put("index.html", "x");
    Publish();
    EXPECT_EQ(Git("log -1 --format='%an <%ae>|%cn <%ce>' " + Branch),
              "Ada Lovelace <ada@example.org>|Ada Lovelace <ada@example.org>");
}

// The cache: made again when gone, its list of blobs taken as untrusted,
// and a file whose content it knows is not read again.
TEST_F(TGitPublishTest, ACacheThatIsGoneIsMadeAgain) {
    Put("index.html", "one");
    Put("a/page.html", "page");
    const TGitPublishResult first = Publish();
    fs::remove_all(Cache);

    Put("index.html", "two");
    const TGitPublishResult second = Publish();
    EXPECT_TRUE(second.Committed);
    EXPECT_EQ(second.Read, 2u);  // nothing known: all read
    EXPECT_EQ(Git("rev-parse " + Branch + "^"), first.Commit);
    EXPECT_EQ(Subject(Branch), "Publish My Site: 1 changed, 0 removed");
    ExpectBranchHoldsSite();
    // The cache is this user's alone.
    EXPECT_EQ(fs::status(Cache).permissions() & fs::perms::all, fs::perms::owner_all);
}

TEST_F(TGitPublishTest, AFileWhoseContentTheCacheKnowsIsNotReadAgain) {
    Put("index.html", "the first bytes");
    Put("other.html", "other");
    Publish();
    const std::string published = Git("rev-parse " + Branch + ":index.html");

    // Other bytes of the same size under the stamp the publish knows: had it
    // read the file, the branch would change.
    std::ofstream(Path("out/index.html"), std::ios::binary) << "other bytes now";
    const TGitPublishResult result = Publish();
    EXPECT_FALSE(result.Committed);
    EXPECT_EQ(result.Read, 0u);
    EXPECT_EQ(Git("rev-parse " + Branch + ":index.html"), published);

    // A file that is not what its (new) stamp says is refused, not published.
    Put("index.html", "new text");
    std::ofstream(Path("out/index.html"), std::ios::binary) << "new TEXT";
    EXPECT_EQ(ErrorMessage([&] { Publish(); }),
              Path("out") + "/index.html changed after it was generated; generate again, then "
                            "publish.");
    EXPECT_EQ(Git("rev-parse " + Branch + ":index.html"), published);
}

// The trees are written in the order git keeps names in ("a.html" before
// the folder "a", which sorts as "a/"), as git itself checks them; and a
// publish with nothing new commits nothing and reads nothing.
TEST_F(TGitPublishTest, TheTreesWrittenAreOnesGitTakes) {
    for (const char* path : {"a.html", "a/b.html", "a-b/c.html", "a0", "ab/x/y.html", "Z.html",
                             "\xc3\xa9t\xc3\xa9.html", "a b.html"}) {
        Put(path, std::string("text of ") + path);
    }
    ASSERT_TRUE(Publish().Committed);
    Git("fsck --strict --no-dangling");
    ExpectBranchHoldsSite();

    const TGitPublishResult again = Publish();
    EXPECT_FALSE(again.Committed);
    EXPECT_EQ(again.Read, 0u);
    EXPECT_EQ(again.Unchanged, Stamps.size());
}

TEST_F(TGitPublishTest, BadLinesOfTheBlobListAreLeftOut) {
    Put("index.html", "index");
    Put("page.html", "page");
    Publish();
    const std::string list = Cache + "/" + std::string(TBlobList::kFileName);
    std::string text;
    {
        std::ifstream in(list);
        text.assign(std::istreambuf_iterator<char>(in), {});
    }
    ASSERT_EQ(std::count(text.begin(), text.end(), '\n'), 3) << text;  // a header, two entries

    // Each line of the list is broken in its own way; one names an object
    // the cache does not have for the content of index.html.
    char hash[17];
    std::snprintf(hash, sizeof hash, "%016llx",
                  static_cast<unsigned long long>(ContentHash("index")));
    const std::string missing(40, 'a');
    std::ofstream(list, std::ios::binary)
        << "5 " << hash << " " << missing << "\n"          // no such object
        << "4 zzzzzzzzzzzzzzzz " << missing << "\n"        // not hex
        << "-4 " << hash << " " << missing << "\n"         // no size
        << "4 " << hash << " " << missing.substr(1) << "\n"  // id too short
        << "\n\x01\xff garbage\n"
        << "4 " << hash << " " << missing;                   // cut short

    Put("index.html", "INDEX");
    Put("index.html", "index");  // the same content as published, stamp and all
    Put("new.html", "new");
    const TGitPublishResult result = Publish();
    EXPECT_EQ(result.Read, 3u);  // nothing taken from the broken list
    EXPECT_EQ(Subject(Branch), "Publish My Site: 1 changed, 0 removed");
    ExpectBranchHoldsSite();
    // The list is written anew, good lines only, and is used next time.
    EXPECT_EQ(Publish().Read, 0u);
}

TEST_F(TGitPublishTest, WhatCannotBePublishedIsRefusedWithTheReason) {
    Put("index.html", "x");
    struct Case {
        const char* name;
        std::function<void(TGitPublishJob&)> change;
        std::string message;
    } cases[] = {
        {"a name git refuses",
         [](TGitPublishJob& job) { job.Files.push_back({".git/config", {1, 0, 0, 1}}); },
         "The file .git/config cannot be published to a branch: git holds nothing named .git."},
        {"not plain names",
         [](TGitPublishJob& job) { job.Files.push_back({"a/../b", {1, 0, 0, 1}}); },
         "The file \"a/../b\" cannot be published: its path is not plain names below the "
         "output folder."},
        {"a file and a folder",
         [](TGitPublishJob& job) { job.Files.push_back({"index.html/x", {1, 0, 0, 1}}); },
         "The site has both a file and a folder index.html; a branch cannot hold both."},
        {"a file gone",
         [](TGitPublishJob& job) { job.Files.push_back({"gone.html", {1, 0, 0, 1}}); },
         "Cannot read file " + Path("out") + "/gone.html: No such file or directory"},
        {"no repository there",
         [&](TGitPublishJob& job) {
             job.Shown = "git+file://" + Path("nothing.git");
             ParsePublishAddress(job.Shown, job.Address);
         },
         "Cannot publish to git+file://" + Path("nothing.git") + ": "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TGitPublishJob job = Job();
        c.change(job);
        const std::string message = ErrorMessage([&] { PublishToGit(job); });
        EXPECT_TRUE(message.starts_with(c.message)) << message;
        EXPECT_GT(message.size(), c.message.size() - 1);
        // Nothing reached the repository published to.
        EXPECT_EQ(Git("for-each-ref"), "");
    }
}

TEST_F(TGitPublishTest, ACancelledPublishLeavesTheBranchAsItWas) {
    Put("index.html", "one");
    const TGitPublishResult first = Publish();
    Put("index.html", "two");
    std::atomic<bool> cancel{false};
    TGitPublishJob job = Job();
    job.Cancel = &cancel;
    job.Progress = [&](const TGitProgress& progress) {
        if (progress.Step == TGitProgress::TStep::Files) cancel = true;
    };
    EXPECT_EQ(ErrorMessage([&] { PublishToGit(job); }),
              "Publishing to git+file://" + Remote +
                  " was cancelled; the branch gh-pages there is as it was.");
    EXPECT_EQ(Git("rev-parse " + Branch), first.Commit);
}

TEST_F(TGitPublishTest, OnePublishAtATimeUsesACache) {
    Put("index.html", "x");
    Publish();
    const TFolder held = TFolder::Open(Cache);
    ASSERT_TRUE(held.TryLock());
    EXPECT_EQ(ErrorMessage([&] { Publish(); }),
              "The publish cache " + Cache + " is in use by another publish; wait for it to finish.");
}

}  // namespace
