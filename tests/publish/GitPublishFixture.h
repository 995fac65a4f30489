#pragma once

// Publishing to real bare repositories on disk: a folder of generated files,
// a bare repository made by the git command, and the git command to look at
// what a publish left there and to play someone else who publishes too.

#include <map>
#include <optional>
#include <string>

#include "GitPublish.h"
#include "TestCommon.h"

class TGitPublishTest : public TTempDirTest {
protected:
    void SetUp() override;

    // Runs command with /bin/sh in the test's folder and gives its output
    // (standard error too); a command that fails fails the test.
    std::string Sh(const std::string& command);
    // git on the repository published to.
    std::string Git(const std::string& arguments);

    // Writes a file of the site and takes it into Site (with its stamp).
    void Put(const std::string& path, const std::string& text);
    // Removes a file of the site.
    void Drop(const std::string& path);

    // A publish of Site to the bare repository (or address) on branch.
    TGitPublishJob Job(const std::string& address = "");
    TGitPublishResult Publish() { return PublishToGit(Job()); }

    // Checks that branch holds exactly Site (and others, the files of
    // others that stay beside it), each file of mode 100644, besides the
    // publish's record.
    void ExpectBranchHoldsSite(const std::map<std::string, std::string>& others = {});
    // The bytes of path on branch.
    std::string Bytes(const std::string& path);
    std::string Subject(const std::string& revision) {
        return Git("log -1 --format=%s " + revision);
    }

    // Someone else's commit on branch, made in a clone of the repository
    // published to and pushed there; gives its id.
    std::string PushAsOther(const std::string& path, const std::string& text);
    // The same with several files written (a text) or removed (none), and
    // the commit's message.
    std::string PushAsOther(const std::map<std::string, std::optional<std::string>>& changes,
                            const std::string& message = "Edited by hand");

    std::string Remote;  // the bare repository
    std::string Cache;   // the publish cache's folder
    std::string Branch = "gh-pages";
    std::map<std::string, std::string> Site;  // path: text
    std::vector<TLocalFile> Stamps;  // the files as the publish is told of them
    TFolder Output;
};

// text quoted for the shell.
std::string Quoted(const std::string& text);
