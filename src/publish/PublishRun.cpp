#include "PublishRun.h"

#include <atomic>
#include <cstdio>
#include <exception>
#include <optional>
#include <thread>
#include <utility>

#include "GitPublish.h"
#include "LocalFiles.h"
#include "OutputLock.h"
#include "SshConnection.h"
#include "mekError.h"

namespace {

// The folder of the target's own in the program's folder for publishing:
// named after the target's address and branch, so that two sites (or two
// targets) publishing to one place share its lock.
std::string CachePath(const TPublishRequest& request) {
    std::string cache = request.CacheDir;
    if (!cache.empty() && cache.back() == '/') cache.pop_back();
    return cache;
}

std::string TargetName(const TPublishRequest& request) {
    char name[40];
    std::snprintf(name, sizeof name, "%016llx",
                  static_cast<unsigned long long>(
                      ContentHash(request.Target.To + '\n' + request.Target.Branch)));
    return name;
}

std::string TargetPath(const TPublishRequest& request) {
    return CachePath(request) + "/" + TargetName(request);
}

TFolder TargetFolder(const TPublishRequest& request) {
    const TFolder folder = TFolder::OpenPrivate(CachePath(request));
    return folder.OpenChild(TargetName(request), true, TargetPath(request));
}

// Work on a thread of its own, waited for (and its error raised) by Wait,
// or on leaving the scope.
class TBackground {
public:
    explicit TBackground(const std::function<void()>& work) {
        FThread = std::thread([this, work] {
            try {
                work();
                FDone = true;
            } catch (...) {
                FError = std::current_exception();
            }
        });
    }
    // True once the work has ended well (what it made may then be read).
    bool Done() const { return FDone; }
    ~TBackground() {
        if (FThread.joinable()) FThread.join();
    }
    void Wait() {
        if (FThread.joinable()) FThread.join();
        if (FError) std::rethrow_exception(std::exchange(FError, nullptr));
    }

private:
    std::thread FThread;
    std::exception_ptr FError;
    std::atomic<bool> FDone{false};
};

}  // namespace

TPublishLink::TPublishLink() = default;
TPublishLink::TPublishLink(TPublishLink&&) noexcept = default;
TPublishLink& TPublishLink::operator=(TPublishLink&&) noexcept = default;
TPublishLink::~TPublishLink() = default;

TPublishLink OpenPublishLink(const TPublishTarget& target, const std::string& acceptHostKey,
                             const std::string& unknownHostHint, TSshPrompts& prompts) {
    TPublishAddress address;
    ParsePublishAddress(target.To, address);
    TPublishLink link;
    if (address.Scheme == TPublishAddress::TScheme::GitFile) return link;
    TSshOptions options;
    options.User = address.User;
    options.Host = address.Host;
    options.Port = address.Port;
    options.AcceptHostKey = acceptHostKey;
    options.UnknownHostHint = unknownHostHint;
    link.Connection = std::make_unique<TSshConnection>(options, prompts);
    if (!address.IsGit()) link.Remote = link.Connection->OpenFolder(address.Path);
    return link;
}

bool PublishNeedsSiteId(const TPublishTarget& target) {
    TPublishAddress address;
    return ParsePublishAddress(target.To, address).empty() && !address.IsGit();
}

TPublishedSite PublishedSiteOf(const TPublishRequest& request) {
    const std::string& file = request.Identity.File;
    const std::size_t slash = file.rfind('/');
    std::string name = slash == std::string::npos ? file : file.substr(slash + 1);
    if (name.empty()) name = request.Identity.Root;
    return {request.SiteId, name};
}

TPublishOutcome RunPublish(const TPublishRequest& request, TSshPrompts& prompts,
                           const TPublishHooks& given, const std::atomic<bool>& cancel) {
    const auto start = std::chrono::steady_clock::now();
    if (const std::string problem = PublishTargetProblem(request.Target); !problem.empty()) {
        throw EmekError(problem);
    }
    TPublishAddress address;
    ParsePublishAddress(request.Target.To, address);

    const TFolder own = TargetFolder(request);
    if (!own.TryLock()) {
        throw EmekError("Another publish to " + request.Target.To +
                        " is under way; wait for it to end.");
    }
    // The way to the server, which outlives the folder's publisher (it
    // releases the lock on the server through it).
    TPublishLink link;
    // A folder's list names the site's files by its id.
    std::optional<TFolderPublisher> folder;
    if (!address.IsGit()) folder.emplace(PublishedSiteOf(request));
    // The output (generated first when it has to be) is read on a thread
    // of its own while the connection is made: one waits on the processor
    // and the disk, the other on the network.
    TFolder output;
    TLocalFiles files;
    TBackground local([&] {
        if (request.Generate) request.Generate();
        output = TFolder::Open(request.OutputDir);
        if (!output.Valid()) {
            throw EmekError("The output folder " + request.OutputDir +
                            " cannot be opened: generate the site first.");
        }
        // Held until the publish ends: no generation rewrites the files
        // while they are read and sent.
        LockOutputForReading(output, request.OutputDir);
        files = request.Files ? *request.Files
                              : CollectLocalFiles(output, request.Identity, request.OutputDir);
    });
    if (request.Link) link = request.Link();
    const bool fits = address.IsGit() ? (address.Scheme == TPublishAddress::TScheme::GitFile ||
                                         link.Connection)
                                      : link.Remote != nullptr;
    if (!fits) {
        link = OpenPublishLink(request.Target, request.AcceptHostKey, request.UnknownHostHint,
                               prompts);
    }
    const std::unique_ptr<TSshConnection>& connection = link.Connection;
    const std::unique_ptr<TRemoteFiles>& remote = link.Remote;

    // A git branch is fetched while the output is still being made.
    const std::unique_ptr<TRemoteShell> shell =
        address.IsGit() && connection ? connection->Shell() : nullptr;
    TGitPublishJob job;
    std::unique_ptr<TGitPublish> git;
    TPublishHooks hooks = given;
    if (address.IsGit()) {
        job.Address = address;
        job.Shown = request.Target.To;
        job.Branch = request.Target.Branch;
        job.SiteName = request.SiteName;
        job.OutputShown = request.OutputDir;
        job.CachePath = TargetPath(request) + "/repository.git";
        job.Shell = shell.get();
        job.Cancel = &cancel;
        if (hooks.Progress) {
            job.Progress = [&](const TGitProgress& step) {
                TPublishProgress progress;
                progress.FilesDone = step.Step == TGitProgress::TStep::Files ? step.Done : 0;
                progress.FilesTotal = step.Step == TGitProgress::TStep::Files ? step.Total : 0;
                progress.Current = step.Step == TGitProgress::TStep::Fetch   ? "(fetching the branch)"
                                   : step.Step == TGitProgress::TStep::Files ? "(storing the files)"
                                                                              : "(pushing)";
                hooks.Progress(progress);
            };
        }
        git = std::make_unique<TGitPublish>(job);
    }
    // So is the list of what the folder holds, under the folder's lock. The
    // journal is the site's own (two sites may publish into one folder);
    // "journal", its name before, may hold a copy of a list of the form
    // before.
    if (folder) {
        const std::string journal = "site-" + request.SiteId;
        hooks.Journal = {&own, journal, TargetPath(request) + "/" + journal, "journal"};
        // The output's files, when they are read already, tell whether the
        // publish will change anything there (or needs no lock).
        folder->ReadList(*remote, hooks, local.Done() ? &files : nullptr);
    }
    local.Wait();
    if (request.Overwrite) {
        hooks.Confirm = [](const std::vector<std::string>&) { return true; };
    }
    TPublishOutcome outcome;
    if (folder) {
        outcome.Counts = folder->Publish(output, files, *remote, hooks, cancel);
    } else {
        job.Output = &output;
        job.Files = files.Files;
        job.Overwrite = request.Overwrite;
        job.Confirm = hooks.Confirm;
        const TGitPublishResult result = git->Publish();
        outcome.Counts.Sent = result.Changed;
        outcome.Counts.Unchanged = result.Unchanged;
        outcome.Counts.Removed = result.Removed;
        outcome.Counts.NothingToCommit = !result.Committed;
        outcome.Counts.Warnings = result.Warnings;
    }
    outcome.Summary = PublishSummary(outcome.Counts, request.Target.To,
                                     std::chrono::steady_clock::now() - start);
    return outcome;
}
