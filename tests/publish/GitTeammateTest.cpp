// A git publish onto a branch others commit to as well: their files stay,
// files of ours they changed are kept and reported (or replaced when the
// user says overwrite), their files where the site puts its own are
// replaced only when the user agrees, and what is ours is known from the
// branch alone, even where a record of ours was forged or cut short.

#include <filesystem>
#include <fstream>

#include "GitPublishFixture.h"

namespace fs = std::filesystem;

namespace {

class TGitTeammateTest : public TGitPublishTest {
protected:
    // A publish whose Confirm answers answer and records what it was asked.
    TGitPublishResult PublishAnswering(bool answer, bool overwrite = false) {
        TGitPublishJob job = Job();
        job.Overwrite = overwrite;
        job.Confirm = [this, answer](const std::vector<std::string>& files) {
            Asked.push_back(files);
            return answer;
        };
        return PublishToGit(job);
    }
    std::string Tip() { return Git("rev-parse " + Branch); }

    std::vector<std::vector<std::string>> Asked;
};

TEST_F(TGitTeammateTest, ATeammatesFilesStayAndTheCountsAreOnlyOurs) {
    Put("index.html", "home");
    Put("about.html", "about");
    Publish();
    PushAsOther({{"README.md", "how to edit"}, {"CNAME", "www.example.org\n"}});
    const std::string theirs = Tip();

    // The site unchanged: nothing of ours to do, so nothing is committed
    // (before, "0 changed, 2 removed" took their files away).
    TGitPublishResult result = Publish();
    EXPECT_FALSE(result.Committed);
    EXPECT_EQ(result.Changed, 0u);
    EXPECT_EQ(result.Removed, 0u);
    EXPECT_EQ(result.Unchanged, 2u);
    EXPECT_TRUE(result.Warnings.empty());
    EXPECT_EQ(Tip(), theirs);

    // A page changed and one gone: only those count.
    Put("index.html", "home, new");
    Drop("about.html");
    result = Publish();
    EXPECT_TRUE(result.Committed);
    EXPECT_EQ(Subject(Branch), "Publish My Site: 1 changed, 1 removed");
    EXPECT_EQ(result.Changed, 1u);
    EXPECT_EQ(result.Removed, 1u);
    EXPECT_EQ(Git("rev-parse " + Branch + "^"), theirs);
    ExpectBranchHoldsSite({{"README.md", "how to edit"}, {"CNAME", "www.example.org\n"}});
    // The commit names its record in its last line.
    const std::string record = Git("rev-parse " + Branch + ":.quillmark-published");
    EXPECT_EQ(Git("log -1 --format=%B " + Branch),
              "Publish My Site: 1 changed, 1 removed\n\nQuillmark-Published: " + record + "\n");
}

TEST_F(TGitTeammateTest, FilesOfOursATeammateChangedAreKeptUnlessOverwrite) {
    Put("index.html", "home");
    Put("news.html", "news");
    Put("old.html", "old");
    Put("gone.html", "gone");
    Publish();
    // A teammate edits one page, removes another, and edits a third that
    // the site then drops.
    PushAsOther({{"news.html", "their news"}, {"gone.html", std::nullopt}, {"old.html", "their old"}});
    Put("index.html", "home 2");
    Put("news.html", "news 2");
    Put("gone.html", "gone 2");
    Drop("old.html");

    TGitPublishResult result = Publish();
    EXPECT_EQ(result.Changed, 1u);  // index.html alone
    EXPECT_EQ(result.Removed, 0u);
    EXPECT_EQ(Bytes("news.html"), "their news");
    EXPECT_EQ(Bytes("old.html"), "their old");
    EXPECT_EQ(Git("ls-tree --name-only " + Branch + " gone.html"), "");
    ASSERT_EQ(result.Warnings.size(), 3u);
    EXPECT_EQ(result.Warnings[0],
              "1 file that Quillmark published on the branch gh-pages was changed there by "
              "another commit since, so the branch keeps that version (publishing with "
              "--overwrite replaces it): news.html.");
    EXPECT_EQ(result.Warnings[1],
              "1 file that Quillmark published on the branch gh-pages was removed there by "
              "another commit since, so it is not put back (publishing with --overwrite puts "
              "it back): gone.html.");
    EXPECT_EQ(result.Warnings[2],
              "1 file that Quillmark published and the site no longer has was changed on the "
              "branch gh-pages by another commit since, so the branch keeps it (publishing with "
              "--overwrite removes it): old.html.");

    // Told again next time, still kept.
    result = Publish();
    EXPECT_FALSE(result.Committed);
    EXPECT_EQ(result.Warnings.size(), 2u) << "old.html is theirs now";
    EXPECT_EQ(Bytes("news.html"), "their news");

    // With overwrite the site's versions go in.
    result = PublishAnswering(false, true);
    EXPECT_EQ(result.Changed, 2u);
    EXPECT_TRUE(result.Warnings.empty());
    ExpectBranchHoldsSite({{"old.html", "their old"}});
}

TEST_F(TGitTeammateTest, AFirstPublishOntoABranchWithOtherFilesAsksBeforeReplacingAny) {
    Branch = "main";
    PushAsOther({{"README.md", "the project"},
                 {"index.html", "their page"},
                 {"src/app.c", "int main() {}"},
                 {"blog", "a file where the site has a folder"}});
    const std::string before = Tip();
    Put("index.html", "our page");
    Put("style.css", "css");
    Put("blog/first.html", "post");

    // Nobody to ask: refused, the branch as it was.
    EXPECT_EQ(ErrorMessage([&] { Publish(); }),
              "Nothing was published: 2 files on the branch main of git+file://" + Remote +
                  " that Quillmark did not put there would be replaced: blog, index.html.");
    EXPECT_EQ(Tip(), before);
    // Asked, and the answer is no.
    EXPECT_NE(ErrorMessage([&] { PublishAnswering(false); }), "");
    EXPECT_EQ(Asked, (std::vector<std::vector<std::string>>{{"blog", "index.html"}}));
    EXPECT_EQ(Tip(), before);

    // Yes: those two replaced, their other files stay, and the warning
    // says so.
    const TGitPublishResult result = PublishAnswering(true);
    EXPECT_EQ(Asked.size(), 2u);
    EXPECT_EQ(result.Changed, 3u);
    EXPECT_EQ(result.Removed, 1u);  // the file "blog", now a folder
    ExpectBranchHoldsSite({{"README.md", "the project"}, {"src/app.c", "int main() {}"}});
    ASSERT_EQ(result.Warnings.size(), 1u);
    EXPECT_EQ(result.Warnings[0], "The branch main of git+file://" + Remote +
                                      " holds 2 files that Quillmark did not put there; they "
                                      "stay: README.md, src/app.c.");

    // From then on the site's files are ours: no question.
    Put("index.html", "our page 2");
    EXPECT_TRUE(PublishAnswering(false).Committed);
    EXPECT_EQ(Asked.size(), 2u);

    // A file a teammate adds where the site then puts one is asked about.
    PushAsOther("new.html", "their new page");
    Put("new.html", "our new page");
    EXPECT_NE(ErrorMessage([&] { PublishAnswering(false); }), "");
    EXPECT_EQ(Asked.back(), std::vector<std::string>{"new.html"});
    EXPECT_EQ(Bytes("new.html"), "their new page");
}

TEST_F(TGitTeammateTest, WhatIsOursIsReadFromTheBranchNotTheCache) {
    Put("index.html", "home");
    Put("page.html", "page");
    Publish();
    PushAsOther("CNAME", "www.example.org\n");
    // Another machine: no cache at all.
    fs::remove_all(Cache);
    Drop("page.html");
    const TGitPublishResult result = Publish();
    EXPECT_EQ(result.Removed, 1u);
    EXPECT_TRUE(result.Warnings.empty());
    ExpectBranchHoldsSite({{"CNAME", "www.example.org\n"}});
}

// The record is read back from a branch anybody with push rights changes:
// an entry that does not belong there, a record cut short, a copy of our
// message onto their own change; none of them makes a file ours.
TEST_F(TGitTeammateTest, AForgedOrCutRecordMakesNothingOurs) {
    const std::string readme = "their readme";
    struct Case {
        const char* name;
        std::function<void()> forge;
    } cases[] = {
        {"an entry added to the record",
         [&] {
             const std::string record = Bytes(".quillmark-published");
             const std::string id = Sh("printf %s " + Quoted(readme) + " | git hash-object --stdin");
             PushAsOther({{"README.md", readme},
                            {".quillmark-published", record + "F " + id + " README.md" + '\0'}});
         }},
        {"the record cut short",
         [&] {
             const std::string record = Bytes(".quillmark-published");
             PushAsOther({{"README.md", readme},
                            {".quillmark-published", record.substr(0, record.size() - 3)}});
         }},
        {"our message copied onto their change",
         [&] {
             PushAsOther({{"README.md", readme}, {"page.html", "their page"}},
                           Git("log -1 --format=%B " + Branch));
         }},
        {"the record removed",
         [&] {
             PushAsOther({{"README.md", readme}, {".quillmark-published", std::nullopt}});
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const auto& [path, text] : std::map(Site)) Drop(path);
        Branch = std::string("b-") + std::to_string(&c - cases);
        Put("index.html", "home");
        Put("page.html", "page");
        Publish();
        c.forge();
        const std::string page = Bytes("page.html");
        // The site drops both README.md (never ours) and page.html.
        Drop("page.html");
        Publish();
        EXPECT_EQ(Bytes("README.md"), readme);
        // page.html goes only where it is still as we published it.
        if (page == "page") {
            EXPECT_EQ(Git("ls-tree --name-only " + Branch + " page.html"), "");
        } else {
            EXPECT_EQ(Bytes("page.html"), page);
        }
    }
}

// A branch published to before the record was kept: its last publish's
// commit stands for one (its tree was exactly what it published), so the
// first publish with a record removes a page dropped since, asks nothing.
TEST_F(TGitTeammateTest, ABranchPublishedBeforeRecordsWereKeptGoesOnWithoutAQuestion) {
    PushAsOther({{"index.html", "home"}, {"old.html", "old"}}, "Publish My Site: 2 changed, 0 removed");
    PushAsOther("CNAME", "www.example.org\n");
    Put("index.html", "home");
    const TGitPublishResult result = Publish();
    EXPECT_EQ(result.Removed, 1u);
    EXPECT_TRUE(result.Warnings.empty());
    ExpectBranchHoldsSite({{"CNAME", "www.example.org\n"}});
}

// Over this machine's own last commit a publish writes only what changed
// into that commit's tree; the tree must be the one reading every file of
// the branch gives (another machine's publish, without the cache, finds
// nothing to change), with no folder left empty.
TEST_F(TGitTeammateTest, APublishOverOurOwnCommitMakesTheTreeAFullOneWould) {
    Put("index.html", "home");
    Put("a/b/only.html", "alone in its folder");
    Put("a/keep.html", "keep");
    Put("old.html", "old");
    Publish();
    PushAsOther("CNAME", "www.example.org\n");
    Put("a/keep.html", "keep 2");
    // Builds on their commit: the cache's own commit is the tip again.
    ASSERT_TRUE(Publish().Committed);
    Drop("a/b/only.html");
    Drop("old.html");
    Put("index.html", "home 2");
    Put("new/deep/page.html", "new");
    const TGitPublishResult quick = Publish();
    EXPECT_EQ(Subject(Branch), "Publish My Site: 2 changed, 2 removed");
    EXPECT_EQ(quick.Unchanged, 1u);  // a/keep.html
    ExpectBranchHoldsSite({{"CNAME", "www.example.org\n"}});
    EXPECT_EQ(Git("ls-tree -d --name-only " + Branch + " a/"), "");
    fs::remove_all(Cache);
    EXPECT_FALSE(Publish().Committed);
}

TEST_F(TGitTeammateTest, TheSiteCannotTakeTheRecordsName) {
    Put("index.html", "home");
    for (const char* path : {".quillmark-published", ".quillmark-published/page.html"}) {
        SCOPED_TRACE(path);
        TGitPublishJob job = Job();
        job.Files.push_back({path, {4, 0, 0, ContentHash("mine")}});
        EXPECT_EQ(ErrorMessage([&] { PublishToGit(job); }),
                  "The file " + std::string(path) +
                      " cannot be published to a branch: Quillmark keeps its list of the files "
                      "it published there under the name .quillmark-published.");
        EXPECT_EQ(Git("for-each-ref"), "");
    }
}

}  // namespace
