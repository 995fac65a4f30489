// A publish into a folder on a real OpenSSH server where somebody replaced
// folders with symbolic links, or put things at the names of the upload's
// temporary files: nothing is written, made or removed through a link (the
// folder published to included), every file sent is exactly the one listed,
// and what uploads cut off left behind goes once a publish works in its
// folder. Canaries inside, beside and above the folder published to are
// checked byte for byte and by time.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>

#include "ServerSiteFixture.h"
#include "mekStrings.h"

namespace fs = std::filesystem;

namespace {

// The site: a home page, news/ with two pages, deep/inner/ with one; the
// titles given.
std::string SiteWith(const std::string& home, const std::string& one, const std::string& inner) {
    return "<page id='index' title='" + home + "'/><folder id='news'><page id='one' title='" + one +
           "'/><page id='two' title='Two'/></folder><folder id='deep'><folder id='inner'><page "
           "id='page' title='" + inner + "'/></folder></folder>";
}
const std::string kSite = SiteWith("Home", "One", "Inner");

class ServerLinks : public TServerSiteTest {
protected:
    void SetUp() override {
        TServerSiteTest::SetUp();
        WriteSite(kSite);
        // Canaries beside and above the folder published to, and a folder
        // outside it that holds files named and sized as the site's.
        StringToFile((Server() / "above.txt").string(), "above");
        StringToFile((Server() / "host/beside.txt").string(), "beside");
        fs::create_directories(Server() / "outside/news");
        fs::create_directories(Server() / "outside/deep/inner");
        for (const char* page : {"index.html", "news/one.html", "news/two.html",
                                 "deep/inner/page.html"}) {
            StringToFile((Server() / "outside" / page).string(),
                         std::string(FileToString(Out() + page).size(), 'c'));
        }
    }
    // Replaces folder (below the folder published to) with a link to the
    // same folder below outside/.
    void LinkOut(const std::string& folder) const {
        fs::remove_all(Root() / folder);
        fs::create_directory_symlink(Server() / "outside" / folder, Root() / folder);
    }
    // A file of somebody's inside the folder published to.
    void PlantInside() const { StringToFile((Root() / "mine.txt").string(), "mine"); }
};

// A folder replaced by a link to a folder outside: a changed page below it
// is not sent, however far below, nothing is made or written outside, and
// the publish says why, counting the page as not sent.
TEST_F(ServerLinks, AnUploadNeverWritesThroughAFolderLink) {
    struct Case {
        const char* name;
        const char* linked;  // the folder replaced with a link
        std::string changed;  // the site with one page below it changed
        const char* message;
    } cases[] = {
        {"the page's own folder", "news", SiteWith("Home", "One, new", "Inner"),
         "Published 0 of 1 files; 1 could not be sent: news/: it is a symbolic link on the server; "
         "nothing was sent into it"},
        {"a folder further up", "deep", SiteWith("Home", "One", "Inner, new"),
         "Published 0 of 1 files; 1 could not be sent: deep/: it is a symbolic link on the server; "
         "nothing was sent into it"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(Root());
        WriteSite(kSite);
        Publish();
        PlantInside();
        LinkOut(c.linked);
        WriteSite(c.changed);
        const std::map<std::string, std::string> outside = Outside();
        EXPECT_EQ(PublishError(), c.message);
        EXPECT_EQ(Differences(outside, Outside()), "");
        EXPECT_EQ(FileToString((Root() / "mine.txt").string()), "mine");
        EXPECT_TRUE(Temporaries(Server()).empty());

        // With the folder back, the page goes.
        fs::remove(Root() / c.linked);
        fs::create_directories(Root() / c.linked);
        EXPECT_EQ(Publish().Sent, 1u);
        EXPECT_EQ(Differences(outside, Outside()), "");
    }
}

// Pages, and folders publishing made, that the site no longer has are not
// removed through a folder replaced by a link (not even a file of the same
// size, nor an empty folder of the same name): the run says so, once for
// each link, and keeps them listed.
TEST_F(ServerLinks, ARemovalNeverFollowsAFolderLink) {
    Publish();
    PlantInside();
    LinkOut("news");
    LinkOut("deep");
    // What lies outside where the site's files would be: two.html is a
    // copy of the page, of its size; deep/inner/ there is left empty.
    fs::copy_file(Out() + "news/two.html", Server() / "outside/news/two.html",
                  fs::copy_options::overwrite_existing);
    fs::remove(Server() / "outside/deep/inner/page.html");
    WriteSite("<page id='index' title='Home'/><folder id='news'><page id='one' title='One'/>"
              "</folder>");
    const std::map<std::string, std::string> outside = Outside();
    TPublishCounts counts = Publish();
    EXPECT_EQ(counts.Removed, 0u);
    std::sort(counts.Warnings.begin(), counts.Warnings.end());
    EXPECT_EQ(counts.Warnings,
              (std::vector<std::string>{
                  "deep/: it is a symbolic link on the server; nothing below it was removed",
                  "news/: it is a symbolic link on the server; nothing below it was removed"}));
    EXPECT_EQ(Differences(outside, Outside()), "");
    EXPECT_EQ(FileToString((Root() / "mine.txt").string()), "mine");
    const std::string list = FileToString((Root() / ".quillmark-published").string());
    EXPECT_NE(list.find("news/two.html"), std::string::npos) << "still listed, to go later";

    // Once the folders are real again, what is listed goes.
    fs::remove(Root() / "news");
    fs::remove(Root() / "deep");
    fs::create_directories(Root() / "news");
    fs::create_directories(Root() / "deep/inner");
    fs::copy_file(Out() + "news/one.html", Root() / "news/one.html");
    fs::copy_file(Server() / "outside/news/two.html", Root() / "news/two.html");
    const TPublishCounts later = Publish();
    EXPECT_EQ(later.Warnings, std::vector<std::string>{});
    EXPECT_EQ(later.Removed, 2u);
    EXPECT_FALSE(fs::exists(Root() / "news/two.html"));
    EXPECT_FALSE(fs::exists(Root() / "deep"));
    EXPECT_EQ(Differences(outside, Outside()), "");
}

// The folder published to being a link is refused, on a first publish and
// on a later one (its list read through the link); a link above it is the
// server's own way of laying out its folders, and is used.
TEST_F(ServerLinks, AFolderPublishedToThatIsALinkIsRefused) {
    const std::string refused = "Cannot publish to " + Shown() + ":" + Root().string() +
                                ": it is a symbolic link on the server";
    // First publish: the link leads to an empty folder.
    fs::create_directories(Server() / "elsewhere");
    fs::create_directory_symlink(Server() / "elsewhere", Root());
    std::map<std::string, std::string> outside = Outside();
    EXPECT_EQ(PublishError(), refused);
    EXPECT_EQ(Differences(outside, Outside()), "");

    // A later publish: the folder published before was moved and a link
    // put in its place.
    fs::remove(Root());
    Publish();
    fs::rename(Root(), Server() / "moved");
    fs::create_directory_symlink(Server() / "moved", Root());
    WriteSite("<page id='index' title='Home, new'/>");
    outside = Outside();
    EXPECT_EQ(PublishError(), refused);
    EXPECT_EQ(Differences(outside, Outside()), "");

    // A link above it.
    fs::remove(Root());
    fs::rename(Server() / "host", Server() / "real-host");
    fs::create_directory_symlink(Server() / "real-host", Server() / "host");
    fs::rename(Server() / "moved", Root());
    outside = Outside();
    const TPublishCounts counts = Publish();
    EXPECT_EQ(counts.Sent, 1u);
    EXPECT_EQ(counts.Removed, 3u);
    EXPECT_EQ(Differences(outside, Outside()), "");
    EXPECT_EQ(FileToString((Server() / "real-host/www/index.html").string()),
              FileToString(Out() + "index.html"));
}

// A folder planted at a name of the form of a file's temporary name (once
// the name every upload of the file took, which made its OPEN fail with the
// server's bare "Failure") is left as it is, and the file is published: an
// upload takes names of its own.
TEST_F(ServerLinks, AFolderAtATemporaryNameIsLeft) {
    Publish();
    fs::create_directories(Root() / ".index.html.quillmark-tmp");
    StringToFile((Root() / ".index.html.quillmark-tmp/theirs.txt").string(), "theirs");
    WriteSite("<page id='index' title='Home, new'/>" + kSite.substr(kSite.find("<folder")));
    const std::map<std::string, std::string> before = Snapshot(Root() / ".index.html.quillmark-tmp");
    EXPECT_EQ(PublishError(), "");
    EXPECT_EQ(FileToString((Root() / "index.html").string()),
              FileToString(Out() + "index.html"));
    EXPECT_EQ(Differences(before, Snapshot(Root() / ".index.html.quillmark-tmp")), "");
    EXPECT_TRUE(fs::is_directory(Root() / ".index.html.quillmark-tmp"));
}

// The temporary files a cut-off publish left (files under way when the
// connection dropped) go once a later publish works in their folders, also
// when their pages are gone from the site, so that the folder publishing
// made goes too. Only regular files of that name go, and only in real
// folders: a link or a folder of that name stays, and so does what a link
// names.
TEST_F(ServerLinks, TemporariesLeftByACutOffPublishGo) {
    std::string many;
    for (int i = 0; i < 300; ++i) many += "<page id='p" + std::to_string(i) + "'/>";
    WriteSite("<page id='index'/><folder id='many'>" + many + "</folder><folder id='news'><page "
              "id='one'/></folder>",
              20000);
    bool dropped = false;
    TPublishHooks hooks;
    hooks.Progress = [&](const TPublishProgress& progress) {
        if (progress.FilesDone < 50 || dropped) return;
        dropped = true;
        server->DropConnections();
    };
    EXPECT_NE(PublishError(Journaled(hooks)).find("was lost"), std::string::npos);
    ASSERT_FALSE(Temporaries(Root() / "many").empty()) << "the cut-off left some";

    // Planted besides: a link at a temporary name to a canary outside, a
    // folder at one, and one in a folder outside reached through a link.
    fs::create_symlink(Server() / "above.txt", Root() / "many/.p1.html.quillmark-tmp.link");
    fs::create_symlink(Server() / "above.txt", Root() / "many/.p2.html.quillmark-tmp");
    fs::create_directories(Root() / "many/.p3.html.quillmark-tmp");
    StringToFile((Server() / "outside/news/.one.html.quillmark-tmp").string(), "outside");
    StringToFile((Root() / ".gone.html.quillmark-tmp").string(), "left in the root");
    WriteSite("<page id='index'/><folder id='news'><page id='one'/></folder>");
    Publish(Journaled(Overwriting()));
    LinkOut("news");
    WriteSite("<page id='index' title='again'/><folder id='news'><page id='one' title='new'/>"
              "</folder>");
    const std::map<std::string, std::string> outside = Outside();
    PublishError(Journaled());  // news/ is a link: one.html is not sent
    EXPECT_EQ(Differences(outside, Outside()), "");
    EXPECT_EQ(Temporaries(Root()),
              (std::set<std::string>{"many/.p1.html.quillmark-tmp.link",
                                     "many/.p2.html.quillmark-tmp", "many/.p3.html.quillmark-tmp"}))
        << "only what is not a regular file of ours is left";
    EXPECT_TRUE(fs::is_symlink(Root() / "many/.p2.html.quillmark-tmp"));
    EXPECT_EQ(FileToString((Server() / "outside/news/.one.html.quillmark-tmp").string()), "outside");
}

// The folders a publish looks at ahead (while the output is still being
// made) are read from the list it wrote, and only plain folder paths come
// of one that was changed by hand.
TEST_F(ServerLinks, TheListNamesTheFoldersToLookAtAhead) {
    Publish();
    std::string list = FileToString((Root() / ".quillmark-published").string());
    std::vector<std::string> folders = FoldersNamedIn(list);
    std::sort(folders.begin(), folders.end());
    EXPECT_EQ(folders, (std::vector<std::string>{"deep/", "deep/inner/", "news/"}));
    for (const char* forged : {"D 0 ../outside/", "D 0 /etc/", "D 0 news", "D 0 a//b/", "D 0 "}) {
        list += forged;
        list += '\0';
    }
    folders = FoldersNamedIn(list);
    EXPECT_EQ(folders.size(), 3u);
}

}  // namespace
