/*
 * Sets up a temporary folder with an empty git configuration, a bare repository and an output
 * folder, then lets tests change the site, publish it and inspect the branch. Put and Drop keep
 * the files on disk, Site and Stamps in step, and Job hands the current Stamps and Branch to a
 * publish. Checks go the other way, reading the branch back through Git and Sh, so they depend on
 * the git command and not on the publishing code.
 */
#include "GitPublishFixture.h"

#include <git2.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "GitLibrary.h"
#include "ShellTransport.h"

namespace fs = std::filesystem;

std::string Quoted(const std::string& text) { return ShellQuoted(text); }

void TGitPublishTest::SetUp() {
    TTempDirTest::SetUp();
    // No configuration of this machine's user reaches libgit2 or git: the
    // commits' names are the program's own unless a test writes one.
    UseGitLibrary();
    fs::create_directories(dir / "home");
    // The search paths steer libgit2 inside this process, while the environment variables below
    // steer the git commands that Sh starts, so both are needed.
    for (const int level : {GIT_CONFIG_LEVEL_SYSTEM, GIT_CONFIG_LEVEL_XDG, GIT_CONFIG_LEVEL_GLOBAL}) {
        git_libgit2_opts(GIT_OPT_SET_SEARCH_PATH, level, Path("home").c_str());
    }
    ::setenv("GIT_CONFIG_NOSYSTEM", "1", 1);
    ::setenv("GIT_CONFIG_GLOBAL", Path("home/.gitconfig").c_str(), 1);
    std::ofstream(Path("home/.gitconfig"));

    Remote = Path("remote.git");
    Cache = Path("cache/target.git");
    Sh("git init -q --bare " + Quoted(Remote));
    fs::create_directories(dir / "out");
    Output = TFolder::Open(Path("out"));
    ASSERT_TRUE(Output.Valid());
}

std::string TGitPublishTest::Sh(const std::string& command) {
    // The parentheses make the cd and the redirection cover the whole command: in "a || b", a bare
    // 2>&1 would catch only the errors of b.
    const std::string full = "cd " + Quoted(dir.string()) + " && (" + command + ") 2>&1";
    FILE* pipe = ::popen(full.c_str(), "r");
    std::string output;
    char buffer[4096];
    for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) {
        output.append(buffer, got);
    }
    const int status = ::pclose(pipe);
    EXPECT_EQ(status, 0) << command << "\n" << output;
    // Takes off one line break at most, so "x\n\n" comes back as "x\n".
    if (!output.empty() && output.back() == '\n') output.pop_back();
    return output;
}

std::string TGitPublishTest::Git(const std::string& arguments) {
    return Sh("git --git-dir=" + Quoted(Remote) + " " + arguments);
}

void TGitPublishTest::Put(const std::string& path, const std::string& text) {
    const fs::path file = dir / "out" / path;
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << text;
    Site[path] = text;
    // Rebuilding from Site leaves one stamp per path, in the map's byte order, even when a file is
    // written again.
    Stamps.clear();
    for (const auto& [name, content] : Site) {
        Stamps.push_back({name, TFileStamp{content.size(), 0, 0, ContentHash(content)}});
    }
}

void TGitPublishTest::Drop(const std::string& path) {
    fs::remove(dir / "out" / path);
    Site.erase(path);
    std::erase_if(Stamps, [&](const TLocalFile& file) { return file.Path == path; });
}

TGitPublishJob TGitPublishTest::Job(const std::string& address) {
    TGitPublishJob job;
    job.Shown = address.empty() ? "git+file://" + Remote : address;
    EXPECT_EQ(ParsePublishAddress(job.Shown, job.Address), "");
    job.Branch = Branch;
    job.SiteName = "My Site";
    // The job points at the fixture's own folder, so it must not outlive the test.
    job.Output = &Output;
    job.OutputShown = Path("out") + "/";
    job.Files = Stamps;
    job.CachePath = Cache;
    return job;
}

std::string TGitPublishTest::Bytes(const std::string& path) {
    // The bytes exactly: a mark after them keeps a last line break.
    std::string bytes = Git("cat-file blob " + Quoted(Branch + ":" + path) + " && printf '|'");
    // For a file "a\n" the output is "a\n|": Sh finds no line break at the end to strip, and
    // dropping the mark leaves "a\n".
    bytes.pop_back();
    return bytes;
}

void TGitPublishTest::ExpectBranchHoldsSite(const std::map<std::string, std::string>& others) {
    std::map<std::string, std::string> all = Site;
    all.insert(others.begin(), others.end());
    all[".quillmark-published"];  // the record, in its place in byte order
    std::string expected;
    for (const auto& [path, text] : all) {
        if (path != ".quillmark-published") {
            EXPECT_EQ(Bytes(path), text) << path;
        }
        expected += std::string("100644 ") + path + "\n";
    }
    // Sorting by bytes matches the order of std::map, and comparing the full listing also catches
    // files that should be gone.
    EXPECT_EQ(Git("-c core.quotePath=false ls-tree -r --format='%(objectmode) %(path)' " + Branch + " | LC_ALL=C sort") +
                  "\n",
              expected);
}

std::string TGitPublishTest::PushAsOther(const std::string& path, const std::string& text) {
    return PushAsOther({{path, text}});
}

std::string TGitPublishTest::PushAsOther(
    const std::map<std::string, std::optional<std::string>>& changes, const std::string& message) {
    const std::string clone = Path("other");
    // A fresh clone starts from the branch as it is now, so the unforced push below is a
    // fast-forward.
    fs::remove_all(clone);
    Sh("git clone -q " + Quoted(Remote) + " " + Quoted(clone));
    const std::string in = "git -C " + Quoted(clone) + " ";
    // A branch that is not there yet is started in the clone.
    Sh(in + "checkout -q " + Branch + " 2>/dev/null || " + in + "checkout -q -b " + Branch);
    for (const auto& [path, text] : changes) {
        const fs::path file = fs::path(clone) / path;
        if (!text) {
            fs::remove(file);
            continue;
        }
        fs::create_directories(file.parent_path());
        std::ofstream(file, std::ios::binary) << *text;
    }
    // Staging with -A records removals too; changes that alter nothing make the commit, and so the
    // test, fail.
    Sh(in + "add -A && " + in + "-c user.name=Other -c user.email=other@example.org commit -q -m " +
       Quoted(message) + " && " + in + "push -q origin " + Branch);
    return Sh(in + "rev-parse HEAD");
}
