/*
 * Generates small sites on this machine, publishes them over SFTP to the test's own sshd and
 * compares what stands on disk before and after. SetUp has to run first: it trusts the server's
 * key and opens the journal folder that publishes fall back on. A test then calls WriteSite, which
 * stores the identity that Publish hands on to PublishOutput. Each publish opens a new connection
 * and collects the output folder's files afresh. The checks read the server's folders straight
 * from the local disk, so they see what really stands there.
 */
#include "ServerSiteFixture.h"

#include <sys/stat.h>

#include <cstdio>
#include <sstream>

#include "LocalFiles.h"
#include "PageRenderer.h"
#include "SiteGenerator.h"
#include "mekStrings.h"

namespace fs = std::filesystem;

std::map<std::string, std::string> TreeOf(const fs::path& root) {
    std::map<std::string, std::string> found;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        const std::string path = entry.path().lexically_relative(root).string();
        // The names are compared as paths relative to root, so a file of the same name in a
        // subfolder still counts.
        if (path == ".quillmark-files" || path == ".quillmark-published") continue;
        // Asked before is_directory, which follows links: a link to a folder would otherwise be
        // recorded as a folder.
        if (entry.is_symlink()) {
            found[path] = "-> " + fs::read_symlink(entry.path()).string();
        } else if (entry.is_directory()) {
            found[path + "/"] = "";
        } else {
            found[path] = FileToString(entry.path().string());
        }
    }
    return found;
}

std::string Differences(const std::map<std::string, std::string>& before,
                        const std::map<std::string, std::string>& after,
                        const std::function<bool(const std::string&)>& skip) {
    std::string found;
    // With before {a:1, b:2} and after {b:3, c:4} this pass gives "removed a" and "changed b", and
    // the second pass adds "made c". A file that became a folder shows as removed and made, since
    // its key gains a "/".
    for (const auto& [path, was] : before) {
        if (skip && skip(path)) continue;
        const auto now = after.find(path);
        if (now == after.end()) {
            found += "removed " + path + "\n";
        } else if (now->second != was) {
            found += "changed " + path + "\n";
        }
    }
    for (const auto& [path, now] : after) {
        if (!before.count(path) && !(skip && skip(path))) found += "made " + path + "\n";
    }
    return found;
}

void TServerSiteTest::SetUp() {
    TSshTest::SetUp();
    Trust();
    fs::create_directories(dir / "src/files");
    // Makes srv/host and leaves www itself missing, so a first publish meets a folder that does
    // not exist yet.
    fs::create_directories(Root().parent_path());
    StringToFile(Path("src/files/style.css"), "body{}");
    fs::create_directories(dir / "journal");
    journal = TFolder::Open(Path("journal"));
}

TPublishHooks TServerSiteTest::Journaled(TPublishHooks hooks) {
    // The empty name is what makes PublishOutput fill in a name for the site; the hooks point at
    // the fixture's journal member, so they must not outlive the test.
    hooks.Journal = {&journal, "", Path("journal")};
    return hooks;
}

TPublishedSite TServerSiteTest::PublishedSiteOf(const TSiteIdentity& site) {
    // An id of the site's own, the same on every run: two sites of a test
    // are two sites to the server.
    char id[33];
    // Two hashes padded to 16 hex digits fill 32 characters, and the terminator takes the 33rd.
    // The newline gives the second hash a different input.
    std::snprintf(id, sizeof id, "%016llx%016llx",
                  static_cast<unsigned long long>(ContentHash(site.Owner())),
                  static_cast<unsigned long long>(ContentHash(site.Owner() + "\n")));
    return {id, fs::path(site.File).filename().string()};
}

TSiteIdentity TServerSiteTest::Generate(const std::string& src, const std::string& out,
                                       const std::string& folderXml, std::size_t filler) const {
    fs::create_directories(dir / src / "files");
    // The filler sits in the template, so a new filler count changes the pages together: 1000 adds
    // 1000 bytes to each.
    StringToFile(Path(src + "/site.xml"),
                 "<quillmark><config assets='files' webroot='yes'><template>[page.title] "
                 "[content]" + std::string(filler, 'f') +
                     "</template></config><site><folder id='site' homepage='index'>" + folderXml +
                     "</folder></site></quillmark>");
    TSiteDocument site;
    TSiteTree tree(site.Doc());
    site.Load(Path(src + "/site.xml"), "");
    // Has to follow Load, as the tree was constructed on a document that had not been read yet.
    tree.Build();
    TPageRenderer renderer(site, tree);
    TSiteGenerator generator(site, tree, renderer);
    generator.Generate(Path(out));
    return generator.Identity();
}

void TServerSiteTest::WriteSite(const std::string& folderXml, std::size_t filler) {
    identity = Generate("src", "out/", folderXml, filler);
}

TPublishCounts TServerSiteTest::Publish(const TPublishHooks& hooks,
                                        const std::atomic<bool>& cancel) {
    return PublishOutput("out/", identity, hooks, cancel);
}

TPublishCounts TServerSiteTest::PublishOutput(const std::string& out, const TSiteIdentity& site,
                                              const TPublishHooks& hooks,
                                              const std::atomic<bool>& cancel) {
    TTestPrompts prompts;
    TSshConnection connection(Options(), prompts);
    const std::unique_ptr<TRemoteFiles> remote = connection.OpenFolder(Root().string());
    const std::string shown = Path(out);
    const TFolder output = TFolder::Open(shown);
    // Always with this machine's journal and record, kept for each site as
    // the program keeps them: without the record a publish removes nothing.
    const TPublishedSite published = PublishedSiteOf(site);
    // A journal the caller chose is kept; hooks without one get the fixture's.
    TPublishHooks journaled = hooks.Journal.Folder ? hooks : Journaled(hooks);
    // Sites share the journal folder but not a name in it, so one site's record does not stand in
    // for another's.
    if (journaled.Journal.Name.empty()) {
        journaled.Journal.Name = "site-" + published.Id;
        journaled.Journal.Shown += "/" + journaled.Journal.Name;
    }
    return TFolderPublisher(published).Publish(output, CollectLocalFiles(output, site, shown),
                                               *remote, journaled, cancel);
}

std::string TServerSiteTest::PublishError(const TPublishHooks& hooks) {
    return ErrorMessage([&] { Publish(hooks); });
}

TPublishHooks TServerSiteTest::Overwriting() {
    TPublishHooks hooks;
    hooks.Confirm = [](const std::vector<std::string>&) { return true; };
    return hooks;
}

std::map<std::string, std::string> TServerSiteTest::Outside() const {
    // The snapshot's paths lead through no link, so each is where the
    // thing stands; the folder published to is where its path leads (a link
    // above it counts, one at it does not: then there is none).
    std::error_code ec;
    const std::string base = fs::canonical(Server(), ec).string();
    // symlink_status does not follow a link at www itself; inside is then empty and nothing is
    // left out below.
    const std::string inside = fs::is_directory(fs::symlink_status(Root()))
                                   ? fs::canonical(Root(), ec).string()
                                   : std::string();
    std::map<std::string, std::string> outside;
    for (auto& [path, what] : Snapshot(base)) {
        const std::string at = base + "/" + path;
        // The "/" keeps neighbours apart: srv/host/www/a is left out, srv/host/www2 is not.
        if (!inside.empty() && (at == inside || at.rfind(inside + "/", 0) == 0)) continue;
        outside.emplace(path, std::move(what));
    }
    return outside;
}

std::set<std::string> TServerSiteTest::Temporaries(const fs::path& folder) {
    std::set<std::string> found;
    std::error_code ec;
    // With the error code a missing folder gives an empty set instead of an exception.
    for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::end(it);
         it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.find(".quillmark-tmp") != std::string::npos) {
            found.insert(it->path().lexically_relative(folder).string());
        }
    }
    return found;
}

void TServerSiteTest::ExpectServerMatchesItsList() const {
    const std::string list = FileToString((Root() / ".quillmark-published").string());
    const TManifestText parsed = ParseManifest(list, kPublishedListHeader);
    ASSERT_TRUE(parsed.known);
    // Goes from the list to the disk, so a file on the server that the list lacks is not noticed
    // here.
    for (const TManifestEntry& entry : parsed.entries) {
        if (entry.kind != TManifestEntry::Kind::File) continue;
        const fs::path at = Root() / entry.path;
        // A link fails here even when its target has the right bytes.
        ASSERT_TRUE(fs::is_regular_file(fs::symlink_status(at))) << entry.path;
        const std::string bytes = FileToString(at.string());
        EXPECT_EQ(bytes.size(), entry.stamp.Size) << entry.path;
        EXPECT_EQ(ContentHash(bytes), entry.stamp.Hash) << entry.path;
    }
}
