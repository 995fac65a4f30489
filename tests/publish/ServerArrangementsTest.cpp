// Random arrangements on the server around the folder a site is published
// to: links at every level (in place of the site's folders and files, of
// the folder itself and of the folder above it, to folders and to files,
// inside, beside and above it), files and folders the site never put there,
// things at the names of the upload's temporary files, and lists cut short.
// The site is published first, again unchanged, with pages changed, and
// with pages and folders removed; whatever each publish does or refuses,
// nothing changes but what the site put there: every canary stays byte for
// byte and by time, and nothing is made outside the folder.
//
// Each round is made from its seed (printed with every failure). A round is
// a world of sites publishing in turn into the one folder: one site, or two
// whose pages share some of its folders (and, at random, one of its paths),
// each of which must leave the other's files as they are.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <random>
#include <set>

#include "OutputManifest.h"
#include "ServerSiteFixture.h"
#include "mekStrings.h"

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kListName = ".quillmark-published";
constexpr std::string_view kListHeader = kPublishedListHeader;

// The site's versions, one for each publish after the first two.
const std::string kFirst =
    "<page id='index' title='Home'/><page id='about' title='About'/><folder id='news'><page "
    "id='one' title='One'/><page id='two' title='Two'/><page id='three' title='Three'/></folder>"
    "<folder id='deep'><folder id='inner'><page id='a' title='A'/><page id='b' title='B'/>"
    "</folder></folder><folder id='old'><page id='gone' title='Gone'/></folder>";
const std::string kChanged =
    "<page id='index' title='Home, changed'/><page id='about' title='About'/><folder id='news'>"
    "<page id='one' title='One, changed'/><page id='two' title='Two'/><page id='three' "
    "title='Three'/></folder><folder id='deep'><folder id='inner'><page id='a' title='A, "
    "changed'/><page id='b' title='B'/></folder></folder><folder id='old'><page id='gone' "
    "title='Gone, changed'/></folder>";
const std::string kShrunk =
    "<page id='index' title='Home, shrunk'/><folder id='news'><page id='one' title='One'/>"
    "</folder><folder id='deep'><folder id='inner'><page id='a' title='A'/></folder></folder>";

// A second site's versions: pages of its own in the first one's folders
// and in one of its own; the clashing one also has a page where the first
// site publishes one.
const std::string kSecond =
    "<page id='welcome' title='Welcome'/><folder id='news'><page id='b-one' title='B one'/>"
    "</folder><folder id='old'><page id='b-old' title='B old'/></folder><folder id='blog'>"
    "<page id='post' title='Post'/></folder>";
const std::string kSecondShrunk =
    "<page id='welcome' title='Welcome, shrunk'/><folder id='news'><page id='b-one' "
    "title='B one, changed'/></folder>";
const std::string kSecondClashing =
    "<page id='welcome' title='Welcome'/><page id='about' title='Their about'/>";
const std::vector<std::string> kSecondPages = {"welcome.html", "news/b-one.html",
                                               "old/b-old.html", "blog/post.html"};
// The same with the clashing page, for when the first site has no file of
// its own at that path on the server (its publish was refused).
const std::vector<std::string> kSecondPagesWithAbout = {
    "welcome.html", "news/b-one.html", "old/b-old.html", "blog/post.html", "about.html"};
const std::vector<std::string> kSecondFolders = {"news", "old", "blog"};

// Every page path of the site's versions, and its folders.
const std::vector<std::string> kPages = {"index.html",    "about.html",         "news/one.html",
                                         "news/two.html", "news/three.html",    "deep/inner/a.html",
                                         "deep/inner/b.html", "old/gone.html"};
const std::vector<std::string> kFolders = {"news", "deep", "deep/inner", "old"};

bool IsTemporary(const std::string& path) {
    const std::string name = fs::path(path).filename().string();
    return name.size() > 15 && name[0] == '.' && name.ends_with(".quillmark-tmp");
}

class ServerArrangements : public TServerSiteTest {
protected:
    // One site publishing into the folder: its files folder and output
    // below the test's folder, and what it publishes at each step.
    struct TSite {
        std::string Src, Out;
        TSiteIdentity Identity;
        // Every path any of its versions has, and its folders: what its
        // publishes may change inside the folder.
        const std::vector<std::string>* Pages = &kPages;
        const std::vector<std::string>* Folders = &kFolders;
    };

    // A world made from a seed: the server side laid out and spoilt at
    // random, and the sites that publish there.
    struct TWorld {
        explicit TWorld(unsigned seed) : Seed(seed), Random(seed) {}
        unsigned Seed;
        std::mt19937 Random;
        std::vector<TSite> Sites;
        std::string Stage;
        int Canaries = 0;

        bool Chance(int percent) { return std::uniform_int_distribution<int>(0, 99)(Random) < percent; }
        template <typename T>
        const T& Pick(const std::vector<T>& choices) {
            return choices[std::uniform_int_distribution<std::size_t>(0, choices.size() - 1)(Random)];
        }
        std::string Canary() { return "canary " + std::to_string(++Canaries) + "\n"; }
    };

    // The server side of a fresh world: canaries above (srv) and beside
    // (srv/host) the folder, and outside/ holding what the site's paths
    // would hold, byte for byte the site's own, so that a removal by size
    // or a write through a link would show there.
    void LayOut(TWorld& world) {
        fs::remove_all(Server());
        fs::create_directories(Root());
        StringToFile((Server() / "above.txt").string(), world.Canary());
        StringToFile((Server() / "host/beside.txt").string(), world.Canary());
        for (const std::string& folder : kFolders) fs::create_directories(Server() / "outside" / folder);
        for (const std::string& page : kPages) {
            StringToFile((Server() / "outside" / page).string(),
                         FileToString(Path(world.Sites[0].Out) + page));
        }
        StringToFile((Server() / "outside/.index.html.quillmark-tmp").string(), world.Canary());
    }

    // Somebody's files and folders inside the folder, with names the site
    // never uses; before the first publish and between publishes.
    void PlantForeign(TWorld& world) {
        if (!fs::is_directory(fs::symlink_status(Root()))) return;
        const std::vector<std::string> places = {"", "news/", "deep/", "deep/inner/", "theirs/"};
        for (int i = 0; i < 3; ++i) {
            if (!world.Chance(60)) continue;
            const fs::path at = Root() / world.Pick(places);
            if (!fs::is_directory(fs::symlink_status(at)) && at != Root() / "theirs/") continue;
            fs::create_directories(at);
            const fs::path file = at / ("notes" + std::to_string(i) + ".txt");
            if (!fs::exists(fs::symlink_status(file))) StringToFile(file.string(), world.Canary());
        }
        if (world.Chance(30)) fs::create_directories(Root() / "empty-of-theirs");
    }

    // Links and things at the names the upload uses, at random.
    void Spoil(TWorld& world) {
        if (!fs::is_directory(fs::symlink_status(Root()))) return;
        const std::vector<fs::path> targets = {Server() / "outside", Server() / "host", Server(),
                                               Root()};
        // A site folder replaced with a link: to its like outside, beside,
        // above, or to the folder itself (a loop).
        if (world.Chance(35)) {
            const std::string folder = world.Pick(kFolders);
            const fs::path at = Root() / folder;
            if (fs::is_directory(fs::symlink_status(at.parent_path())) && !fs::is_symlink(at)) {
                fs::remove_all(at);
                const fs::path target = world.Pick(targets);
                fs::create_directory_symlink(target == Server() / "outside" ? target / folder : target,
                                             at);
            }
        }
        // A page replaced with a link to a canary outside.
        if (world.Chance(25)) {
            const fs::path at = Root() / world.Pick(kPages);
            if (fs::is_directory(fs::symlink_status(at.parent_path()))) {
                fs::remove_all(at);
                fs::create_symlink(world.Chance(50) ? Server() / "above.txt" : Server() / "host/beside.txt", at);
            }
        }
        // At a page's temporary name: a folder with a file of somebody's,
        // a link to a canary, or a regular file (what a cut-off upload
        // leaves, which may go).
        if (world.Chance(30)) {
            const std::string page = world.Pick(kPages);
            const fs::path folder = (Root() / page).parent_path();
            const fs::path at = folder / ("." + fs::path(page).filename().string() + ".quillmark-tmp");
            if (fs::is_directory(fs::symlink_status(folder)) && !fs::exists(fs::symlink_status(at))) {
                switch (std::uniform_int_distribution<int>(0, 2)(world.Random)) {
                case 0:
                    fs::create_directories(at);
                    StringToFile((at / "theirs.txt").string(), world.Canary());
                    break;
                case 1: fs::create_symlink(Server() / "above.txt", at); break;
                default: StringToFile(at.string(), "left by a cut-off upload"); break;
                }
            }
        }
        // The list cut short, or replaced with a link to a canary.
        const fs::path list = Root() / std::string(kListName);
        if (fs::is_regular_file(fs::symlink_status(list)) && world.Chance(20)) {
            std::string text = FileToString(list.string());
            text.resize(std::uniform_int_distribution<std::size_t>(0, text.size())(world.Random));
            StringToFile(list.string(), text);
        } else if (fs::exists(fs::symlink_status(list)) && world.Chance(8)) {
            fs::remove(list);
            fs::create_symlink(Server() / "host/beside.txt", list);
        }
    }

    // The folder itself replaced with a link to a copy of it elsewhere, or
    // the folder above it moved and linked (which is the server's own
    // business, so the site's files go on being published there).
    void LinkAround(TWorld& world) {
        if (world.Chance(10) && fs::is_directory(fs::symlink_status(Root()))) {
            fs::rename(Root(), Server() / "moved-www");
            fs::create_directory_symlink(Server() / "moved-www", Root());
        } else if (world.Chance(12) && !fs::is_symlink(Server() / "host")) {
            fs::rename(Server() / "host", Server() / "real-host");
            fs::create_directory_symlink(Server() / "real-host", Server() / "host");
        }
    }

    // Publishes the site and checks that nothing but its own files
    // changed: outside the folder, nothing at all; inside it, nothing but
    // its pages, its folders (made or removed), its list and temporary
    // files of its uploads.
    void PublishAndCheck(TWorld& world, const TSite& site) {
        SCOPED_TRACE("seed " + std::to_string(world.Seed) + ", " + world.Stage);
        const std::map<std::string, std::string> outside = Outside();
        const bool real = fs::is_directory(fs::symlink_status(Root()));
        const std::map<std::string, std::string> inside =
            real ? Snapshot(Root()) : std::map<std::string, std::string>();
        const std::string message = ErrorMessage(
            [&] { PublishOutput(site.Out, site.Identity, Journaled(Overwriting()), std::atomic<bool>{false}); });
        EXPECT_EQ(Differences(outside, Outside()), "")
            << "seed " << world.Seed << ", " << world.Stage << " (" << message << ")";
        if (!real) {
            if (fs::is_symlink(Root())) {
                EXPECT_NE(message.find("it is a symbolic link on the server"), std::string::npos)
                    << message;
            }
            return;
        }
        // What the site may change inside: its pages, its list, its folders
        // where they are real folders (made, removed, their times moved
        // on), and at a temporary name a regular file (left by an upload),
        // or a link, which the upload of its file takes away to make the
        // name anew (never what it names); a folder there stays.
        const std::vector<std::string>& pages = *site.Pages;
        const std::vector<std::string>& folders = *site.Folders;
        const auto own = [&](const std::string& path, const std::map<std::string, std::string>& in) {
            if (path == kListName || std::find(pages.begin(), pages.end(), path) != pages.end()) {
                return true;
            }
            const auto found = in.find(path);
            const char kind = found == in.end() ? '-' : found->second[0];
            if (std::find(folders.begin(), folders.end(), path) != folders.end()) {
                return kind != 'l';
            }
            return IsTemporary(path) && (kind == '-' || kind == 'f' || kind == 'l');
        };
        const std::map<std::string, std::string> after =
            fs::is_directory(fs::symlink_status(Root())) ? Snapshot(Root()) : std::map<std::string, std::string>();
        EXPECT_EQ(Differences(inside, after, [&](const std::string& path) { return own(path, inside) && own(path, after); }), "")
            << "seed " << world.Seed << ", " << world.Stage << " (" << message << ")";
    }

    // A world of one site, laid out from seed.
    TWorld MakeWorld(unsigned seed) {
        TWorld world(seed);
        fs::remove_all(dir / "site");
        fs::remove_all(dir / "out");
        fs::remove_all(dir / "journal");
        fs::create_directories(dir / "journal");
        journal = TFolder::Open(Path("journal"));
        TSite site{"site", "out/", {}};
        site.Identity = Generate(site.Src, site.Out, kFirst);
        world.Sites.push_back(site);
        LayOut(world);
        return world;
    }
    // Generates the world's site (the first, or the one of index) anew with
    // folderXml.
    void Regenerate(TWorld& world, const std::string& folderXml, std::size_t index = 0) {
        TSite& site = world.Sites[index];
        site.Identity = Generate(site.Src, site.Out, folderXml);
    }
    // A second site in the world, generated from folderXml.
    void AddSecondSite(TWorld& world, const std::string& folderXml) {
        fs::remove_all(dir / "second");
        fs::remove_all(dir / "second-out");
        TSite site{"second", "second-out/", {}, &kSecondPages, &kSecondFolders};
        site.Identity = Generate(site.Src, site.Out, folderXml);
        world.Sites.push_back(site);
    }

    static unsigned Rounds() {
        const char* given = std::getenv("QUILLMARK_ARRANGEMENT_ROUNDS");
        return given && std::atoi(given) > 0 ? static_cast<unsigned>(std::atoi(given)) : 8;
    }
};

TEST_F(ServerArrangements, NothingChangesButWhatTheSitePutThere) {
    for (unsigned seed = 1; seed <= Rounds(); ++seed) {
        TWorld world = MakeWorld(seed);
        if (world.Chance(50)) PlantForeign(world);
        if (world.Chance(20)) LinkAround(world);
        world.Stage = "first publish";
        PublishAndCheck(world, world.Sites[0]);

        world.Stage = "unchanged";
        PlantForeign(world);
        Spoil(world);
        PublishAndCheck(world, world.Sites[0]);

        world.Stage = "pages changed";
        Regenerate(world, kChanged);
        Spoil(world);
        if (world.Chance(15)) LinkAround(world);
        PublishAndCheck(world, world.Sites[0]);

        world.Stage = "pages and folders removed";
        Regenerate(world, kShrunk);
        Spoil(world);
        PublishAndCheck(world, world.Sites[0]);
        if (HasFailure()) break;
    }
}

// Entries added to the server's list by hand for files and folders the site
// never put there (of the right size and hash, under the site's own name)
// remove nothing of them: this machine's record of what it put there does
// not have them.
TEST_F(ServerArrangements, ForgedListsRemoveNothingForeign) {
    for (unsigned seed = 1; seed <= Rounds(); ++seed) {
        TWorld world = MakeWorld(seed);
        world.Stage = "first publish";
        PublishAndCheck(world, world.Sites[0]);

        // Somebody's files, and entries for them (and for an empty folder of
        // theirs) in the list, as the program writes its own.
        PlantForeign(world);
        fs::create_directories(Root() / "theirs");
        StringToFile((Root() / "theirs/notes.txt").string(), world.Canary());
        const fs::path list = Root() / std::string(kListName);
        const TManifestText parsed = ParseManifest(FileToString(list.string()), kListHeader);
        ASSERT_TRUE(parsed.known);
        TManifestWriter forged(kListHeader);
        std::string owner;
        for (const TManifestEntry& entry : parsed.entries) {
            owner = entry.owner;
            forged.Add(entry);
        }
        for (const auto& item : fs::recursive_directory_iterator(Root())) {
            const std::string path = item.path().lexically_relative(Root()).string();
            if (path == kListName || std::find(kPages.begin(), kPages.end(), path) != kPages.end()) continue;
            if (item.is_directory() && !item.is_symlink()) {
                if (std::find(kFolders.begin(), kFolders.end(), path) == kFolders.end() && world.Chance(70)) {
                    forged.Add({TManifestEntry::Kind::Folder, owner, path + "/", {}});
                }
            } else if (item.is_regular_file() && !item.is_symlink() && world.Chance(80)) {
                const std::string bytes = FileToString(item.path().string());
                forged.Add({TManifestEntry::Kind::File, owner, path, {bytes.size(), 0, 0, ContentHash(bytes)}});
            }
        }
        StringToFile(list.string(), forged.Text());

        world.Stage = "pages and folders removed over a forged list";
        Regenerate(world, kShrunk);
        PublishAndCheck(world, world.Sites[0]);
        if (HasFailure()) break;
    }
}

// Two sites publishing in turn into one folder, among the same spoilt
// arrangements: each publish changes nothing of the other site's (nor
// anything outside), and a second site with a page where the first one
// published a file is refused before anything is sent, whatever the user
// answers to replacing files of others.
TEST_F(ServerArrangements, TwoSitesInOneFolderLeaveEachOthersFiles) {
    for (unsigned seed = 1; seed <= (Rounds() + 1) / 2; ++seed) {
        TWorld world = MakeWorld(1000 + seed);
        if (world.Chance(50)) PlantForeign(world);
        const bool clashing = world.Chance(35);
        AddSecondSite(world, clashing ? kSecondClashing : kSecond);
        world.Stage = "first publish of the first site";
        PublishAndCheck(world, world.Sites[0]);
        world.Stage = "first publish of the second site";
        const std::map<std::string, std::string> before =
            fs::is_directory(fs::symlink_status(Root())) ? TreeOf(Root()) : std::map<std::string, std::string>();
        // The first site's page at the clashing path, as it published it.
        const fs::path about = Root() / "about.html";
        const bool theirs = fs::is_regular_file(fs::symlink_status(about)) &&
                            FileToString(about.string()) ==
                                FileToString(Path(world.Sites[0].Out) + "about.html");
        if (clashing && !theirs) world.Sites[1].Pages = &kSecondPagesWithAbout;
        PublishAndCheck(world, world.Sites[1]);
        if (clashing && theirs) {
            // Refused whole: not one of its files went.
            EXPECT_EQ(TreeOf(Root()), before) << "seed " << world.Seed;
        }
        Spoil(world);

        world.Stage = "the first site changed";
        Regenerate(world, kChanged);
        PublishAndCheck(world, world.Sites[0]);
        world.Stage = "the second site shrunk";
        if (!clashing) Regenerate(world, kSecondShrunk, 1);
        PublishAndCheck(world, world.Sites[1]);
        Spoil(world);
        world.Stage = "the first site shrunk";
        Regenerate(world, kShrunk);
        PublishAndCheck(world, world.Sites[0]);
        if (HasFailure()) break;
    }
}

}  // namespace
