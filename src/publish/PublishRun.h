#pragma once

// One publish of generated output to one target, from connecting to the
// summary: what the window's Publish dialog runs on a thread of its own and
// the command line's --publish runs in place. It needs no site document,
// only what generation left in the output folder, so the user may go on
// editing meanwhile.
//
// A publish to a target holds a lock for that target's address: a second
// publish to the same place while one runs (in this process or another) is
// refused. A publish into a folder also holds the folder's lock on the
// server (see FolderLock.h), which refuses a second publish into it from
// anywhere, under any name of the server. From reading the output's files
// until it ends, a publish holds the output folder's lock for reading (see
// OutputLock.h): a generation into it meanwhile is refused, as a publish
// is while one runs.

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "OutputManifest.h"
#include "PublishTarget.h"
#include "Publisher.h"
#include "SshPrompts.h"

class TSshConnection;

// The way to a target's server: the ssh connection and, for a folder, that
// folder opened over SFTP; nothing for a repository on this machine.
struct TPublishLink {
    TPublishLink();
    TPublishLink(TPublishLink&&) noexcept;
    TPublishLink& operator=(TPublishLink&&) noexcept;
    ~TPublishLink();
    std::unique_ptr<TSshConnection> Connection;
    std::unique_ptr<TRemoteFiles> Remote;
};

// Opens the way to target's server. acceptHostKey and unknownHostHint are
// as in a request.
TPublishLink OpenPublishLink(const TPublishTarget& target, const std::string& acceptHostKey,
                             const std::string& unknownHostHint, TSshPrompts& prompts);

struct TPublishRequest {
    TPublishTarget Target;
    std::string SiteName;    // the root folder's name, for a git commit's message
    std::string OutputDir;   // ends with "/"
    TSiteIdentity Identity;  // whose files in the output folder are published
    // The site's id (see SiteId.h), which the list in a folder on the server
    // names its files by: needed for a folder target (see PublishNeedsSiteId).
    std::string SiteId;
    // The program's own folder for publishing (made private when missing):
    // a folder per target there holds its lock, its journal and, for a git
    // target, the repository that keeps what was published.
    std::string CacheDir;
    // A host key accepted without asking: "SHA256:..." (the command line's
    // --accept-host-key).
    std::string AcceptHostKey;
    // What the refusal of a server not known yet tells the user to do.
    std::string UnknownHostHint;
    // The publish may replace, without asking, files Quillmark did not put
    // there, and on a git branch files of its own that another commit
    // changed (the command line's --overwrite).
    bool Overwrite = false;
    // Generation still to run before the output is read: it runs on a
    // thread of its own while the connection is made, as one waits on the
    // network and the other on the processor. Empty: the output is ready.
    std::function<void()> Generate;
    // The output's files, when the caller found them already (unset: they
    // are read from the output folder's list after generation).
    std::optional<TLocalFiles> Files;
    // The link to the target opened ahead (the command line opens it while
    // the site file loads), given when the publish needs it; unset: it is
    // opened here.
    std::function<TPublishLink()> Link;
};

struct TPublishOutcome {
    TPublishCounts Counts;
    std::string Summary;  // "Published 12 files, ... in 3.2 s."
};

// Whether a publish to target needs the site's id: a folder, which other
// sites may publish into too (a git branch keeps its own history).
bool PublishNeedsSiteId(const TPublishTarget& target);

// The site as a folder's list names it: its id, and its site file's name (a
// site never saved: its root folder's).
TPublishedSite PublishedSiteOf(const TPublishRequest& request);

// Raises EmekError with the reason when the publish does not finish (what
// finished is in place and is known to the next publish).
TPublishOutcome RunPublish(const TPublishRequest& request, TSshPrompts& prompts,
                           const TPublishHooks& hooks, const std::atomic<bool>& cancel);
