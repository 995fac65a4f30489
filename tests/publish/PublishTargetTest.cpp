#include <gtest/gtest.h>

#include "PublishTarget.h"

namespace {

TEST(PublishAddress, TakesApartEachKindOfAddress) {
    using S = TPublishAddress::TScheme;
    struct Case {
        const char* to;
        S scheme;
        const char* user;
        const char* host;
        int port;
        const char* path;
    } cases[] = {
        {"sftp://me@example.org:2222/srv/www", S::Sftp, "me", "example.org", 2222, "/srv/www"},
        {"sftp://example.org/www", S::Sftp, "", "example.org", 22, "/www"},
        {"sftp://me@example.org/~/www", S::Sftp, "me", "example.org", 22, "www"},
        {"sftp://me@[::1]:2200/a%20b", S::Sftp, "me", "::1", 2200, "/a b"},
        {"git+ssh://git@example.org/me/site.git", S::GitSsh, "git", "example.org", 22,
         "/me/site.git"},
        {"git+file:///srv/site.git", S::GitFile, "", "", 22, "/srv/site.git"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.to);
        TPublishAddress address;
        ASSERT_EQ(ParsePublishAddress(c.to, address), "");
        EXPECT_EQ(address.Scheme, c.scheme);
        EXPECT_EQ(address.User, c.user);
        EXPECT_EQ(address.Host, c.host);
        EXPECT_EQ(address.Port, c.port);
        EXPECT_EQ(address.Path, c.path);
    }
}

TEST(PublishAddress, RefusesWhatCannotBeUsedAndSaysWhy) {
    struct Case {
        const char* to;
        const char* reason;
    } cases[] = {
        {"ftp://example.org/www", "must start with sftp://"},
        {"sftp://me:secret@example.org/www", "holds a password"},
        {"sftp://example.org", "names no folder"},
        {"sftp://example.org/", "names no folder"},
        {"sftp://example.org:0/www", "port"},
        {"sftp://example.org:99999/www", "port"},
        {"sftp://example.org:/www", "port"},
        {"sftp://exa mple.org/www", "blanks"},
        {"sftp://example.org/w\nww", "control"},
        {"sftp://-oProxyCommand=x/www", "no valid host"},
        {"sftp://@example.org/www", "no valid user"},
        {"sftp://example.org/%zz", "%-escape"},
        {"sftp://example.org/a%00b", "%-escape"},
        {"git+file://srv/site.git", "absolute path"},
        {"sftp://[::1/www", "unclosed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.to);
        TPublishAddress address;
        const std::string problem = ParsePublishAddress(c.to, address);
        EXPECT_NE(problem.find(c.reason), std::string::npos) << problem;
        EXPECT_NE(problem.find(c.to), std::string::npos) << "names the address";
    }
}

TEST(PublishTarget, AGitTargetNeedsABranchAndAFolderTargetTakesNone) {
    EXPECT_EQ(PublishTargetProblem({"web", "sftp://me@example.org/www", ""}), "");
    EXPECT_EQ(PublishTargetProblem({"pages", "git+ssh://git@h/me/s.git", "gh-pages"}), "");
    EXPECT_NE(PublishTargetProblem({"pages", "git+file:///srv/s.git", ""}), "");
    EXPECT_NE(PublishTargetProblem({"web", "sftp://h/www", "main"}), "");
    EXPECT_NE(PublishTargetProblem({"", "sftp://h/www", ""}), "");
    EXPECT_NE(PublishTargetProblem({"a b", "sftp://h/www", ""}), "");
    for (const char* bad : {"", "-x", "a..b", "a b", "a~b", "x.lock", "/a", "a/", "a//b", "HEAD",
                            "a@{b", ".a", "a/.b", "a:b"}) {
        EXPECT_FALSE(IsValidBranchName(bad)) << bad;
    }
    for (const char* good : {"main", "gh-pages", "site/live", "v1.2"}) {
        EXPECT_TRUE(IsValidBranchName(good)) << good;
    }
}

}  // namespace
