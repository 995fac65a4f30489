#pragma once

// A site generated on this machine and published by SFTP into a folder of
// the test's own sshd, with what a test of a server that others change
// needs around it: the folder published to lies at srv/host/www, so that
// things can be planted inside it, beside it (srv/host) and above it (srv),
// and a snapshot of everything (links not followed) tells whether anything
// but the site's own files changed.

#include <atomic>
#include <filesystem>
#include <map>
#include <set>
#include <string>

#include "Publisher.h"
#include "SftpFixture.h"

// Every file below root (links not followed) with its bytes, folders ending
// with "/"; without the output folder's and the server folder's lists.
std::map<std::string, std::string> TreeOf(const std::filesystem::path& root);

// What differs between two snapshots, one line for each path ("changed
// PATH", "removed PATH", "made PATH"), leaving out the paths skip says.
std::string Differences(const std::map<std::string, std::string>& before,
                        const std::map<std::string, std::string>& after,
                        const std::function<bool(const std::string&)>& skip = nullptr);

class TServerSiteTest : public TSshTest {
protected:
    void SetUp() override;

    // Writes the site file src/site.xml (below the test's folder) with the
    // root folder's content (each page's text is its title and filler
    // bytes) and generates it into out ("NAME/"); gives the site's identity.
    TSiteIdentity Generate(const std::string& src, const std::string& out,
                           const std::string& folderXml, std::size_t filler = 0) const;
    // The same for the test's site, from src/ into Out().
    void WriteSite(const std::string& folderXml, std::size_t filler = 0);
    std::string Out() const { return Path("out") + "/"; }
    // The folder published to, and the test's whole server side.
    std::filesystem::path Root() const { return dir / "srv/host/www"; }
    std::filesystem::path Server() const { return dir / "srv"; }

    // Publishes the output into Root() over a connection of its own; the
    // files to send are those of the output as it stands now.
    TPublishCounts Publish(const TPublishHooks& hooks = {},
                           const std::atomic<bool>& cancel = std::atomic<bool>{false});
    // The same for the site of identity generated into out (as Generate
    // takes it).
    TPublishCounts PublishOutput(const std::string& out, const TSiteIdentity& site,
                                 const TPublishHooks& hooks, const std::atomic<bool>& cancel);
    // The message of a publish that fails; empty when it succeeds.
    std::string PublishError(const TPublishHooks& hooks = {});
    // Confirms replacing files put there by others (as --overwrite does).
    static TPublishHooks Overwriting();
    // hooks with a journal on this machine (in the test's folder), as the
    // program keeps for each target; a publish names it after its site.
    TPublishHooks Journaled(TPublishHooks hooks = {});
    // The site the server's list names for a site of identity: an id made
    // from its site file's path, and that file's name.
    static TPublishedSite PublishedSiteOf(const TSiteIdentity& site);

    // What is below Server() but outside the real folder published to (the
    // folder a link at Root() names is outside), as a snapshot.
    std::map<std::string, std::string> Outside() const;
    // Files named as an upload's temporary files below folder (links not
    // followed).
    static std::set<std::string> Temporaries(const std::filesystem::path& folder);
    // Whether each file the list on the server names stands there with the
    // size and hash listed.
    void ExpectServerMatchesItsList() const;

    TSiteIdentity identity;
    TFolder journal;
};
