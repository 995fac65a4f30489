#include "PublishCommand.h"

#include <chrono>
#include <future>
#include <optional>
#include <ostream>

#include "GenerationStamp.h"
#include "OutputLock.h"
#include "PageRenderer.h"
#include "PublishRun.h"
#include "PublishTargets.h"
#include "SiteGenerator.h"
#include "SiteHead.h"
#include "SiteId.h"
#include "SiteTree.h"
#include "TerminalPrompts.h"
#include "mekError.h"

namespace {

constexpr const char* kUnknownHostHint =
    "If it is the fingerprint the server's administrator gave you, publish again with "
    "--accept-host-key and that fingerprint.";

std::string TargetIds(const std::vector<TPublishTarget>& targets) {
    std::string ids;
    for (const TPublishTarget& target : targets) ids += (ids.empty() ? "" : ", ") + target.Id;
    return ids;
}

TPublishTarget ChooseTarget(const std::vector<TPublishTarget>& targets,
                            const TPublishCommand& command) {
    if (targets.empty()) {
        throw EmekError(command.SiteFile +
                        " has no publish target: add one in the window's Site > Publish.");
    }
    if (command.TargetId.empty()) {
        if (targets.size() > 1) {
            throw EmekError(command.SiteFile + " has several publish targets (" +
                            TargetIds(targets) + "): name one with --target ID.");
        }
        return targets.front();
    }
    for (const TPublishTarget& target : targets) {
        if (target.Id == command.TargetId) return target;
    }
    throw EmekError(command.SiteFile + " has no publish target " + command.TargetId +
                    "; it has " + TargetIds(targets) + ".");
}

// The target the command names, as the head of the site file tells it;
// none when the head does not tell.
std::optional<TPublishTarget> HeadTarget(const std::optional<TSiteHead>& head,
                                         const TPublishCommand& command) {
    if (!head) return std::nullopt;
    try {
        const TPublishTarget target = ChooseTarget(head->Targets, command);
        if (!PublishTargetProblem(target).empty()) return std::nullopt;
        return target;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// Whether the output folder the head names already holds what generating
// this site would write (see GenerationStamp.h), so that the site need not
// even be loaded; the request's files are then set, and held is the folder,
// locked for reading until the command ends, so that no generation changes
// the files between this look and the publish's (see OutputLock.h).
bool OutputIsReady(const TSiteInputs& inputs, TPublishRequest& request, TFolder& held) {
    TFolder output = TFolder::Open(inputs.OutputDir);
    // A generation under way holds the folder.
    if (!output.Valid() || !TryLockOutputForReading(output)) return false;
    std::vector<TManifestEntry> entries;
    if (!OutputIsCurrent(output, request.Identity, inputs.Key, request.Identity.Root, &entries)) {
        return false;
    }
    request.Files = LocalFilesOf(std::move(entries));
    held = std::move(output);
    return true;
}

// A site published into a folder needs its id (see SiteId.h): a site file
// without one is given it first, before the publish reads anything of the
// file. True when the file was changed. What cannot be read here is left
// for the publish's own reading to report.
bool GiveSiteId(const TPublishCommand& command, const std::optional<TSiteHead>& head) {
    if (head && IsSiteId(head->SiteId)) return false;
    if (head && head->SiteId.empty()) {
        const std::optional<TPublishTarget> target = HeadTarget(head, command);
        if (target && !PublishNeedsSiteId(*target)) return false;
    }
    TSiteDocument site;
    try {
        site.Load(command.SiteFile, "");
    } catch (const std::exception&) {
        return false;
    }
    if (!site.ReadError().empty()) return false;
    const std::vector<TPublishTarget> targets = PublishTargets(site);
    try {
        if (!PublishNeedsSiteId(ChooseTarget(targets, command))) return false;
    } catch (const std::exception&) {
        return false;
    }
    if (IsSiteId(SiteIdOf(site))) return false;
    EnsureSiteId(site);  // raises for an id that cannot be used
    return true;
}

}  // namespace

int RunPublishCommand(const TPublishCommand& command, std::ostream& out, std::ostream& err) {
    using Clock = std::chrono::steady_clock;
    try {
        TTerminalPrompts prompts;
        // What generation reads, taken before any of it is read (and again
        // when the site file gained its id).
        const TSiteInputs inputs = [&] {
            TSiteInputs read =
                ReadSiteInputs(command.SiteFile, command.AppDir, command.DefaultOutputDir, "");
            if (GiveSiteId(command, read.Head)) {
                read = ReadSiteInputs(command.SiteFile, command.AppDir, command.DefaultOutputDir, "");
            }
            return read;
        }();
        const std::optional<TSiteHead>& head = inputs.Head;
        // The connection starts on a thread of its own while the site file
        // loads: one waits on the network, the other on the processor.
        const std::optional<TPublishTarget> early = HeadTarget(head, command);
        std::future<TPublishLink> linking;
        if (early) {
            linking = std::async(std::launch::async, [&] {
                return OpenPublishLink(*early, command.AcceptHostKey, kUnknownHostHint, prompts);
            });
        }

        TPublishRequest request;
        TFolder readyOutput;  // see OutputIsReady
        std::string listProblem;
        TSiteDocument site;
        TSiteTree tree(site.Doc());
        std::optional<TPageRenderer> renderer;
        std::optional<TSiteGenerator> generator;
        // Loads the site and makes ready to generate what changed.
        const auto load = [&] {
            site.Load(command.SiteFile, ReadDefaultTemplate(command.AppDir));
            tree.Build();
            if (!site.ReadError().empty()) {
                const std::string& error = site.ReadError();
                throw EmekError(command.SiteFile + " could not be read to its end, so nothing was " +
                                "published: " + error.substr(0, error.find("\r\n")));
            }
            renderer.emplace(site, tree);
            generator.emplace(site, tree, *renderer);
            if (OutputFolder(site, command.DefaultOutputDir) == inputs.OutputDir) {
                generator->SetInputsKey(KeyOfLoadedSite(inputs, site, command.DefaultOutputDir));
            }
        };
        const auto generate = [&] {
            listProblem = generator->Generate(request.OutputDir).ListProblem;
        };
        if (early) {
            // The head tells the target, the output folder and the site's
            // name, so that the publish starts at once; the output is looked
            // at and the site loaded and generated only on the publish's own
            // thread, while the connection is made and the branch fetched.
            request.Target = *early;
            request.OutputDir = inputs.OutputDir;
            request.Identity = {CanonicalFilePath(command.SiteFile), head->RootName};
            request.SiteId = head->SiteId;
            request.Generate = [&] {
                // Nothing to generate: the site need not even be loaded.
                if (OutputIsReady(inputs, request, readyOutput)) return;
                load();
                if (SiteHeadOf(site, command.DefaultOutputDir) != *head ||
                    ChooseTarget(PublishTargets(site), command) != *early) {
                    throw EmekError(command.SiteFile + " changed while it was read; nothing was "
                                    "published: publish again.");
                }
                generate();
            };
        } else {
            load();
            request.Target = ChooseTarget(PublishTargets(site), command);
            if (const std::string problem = PublishTargetProblem(request.Target);
                !problem.empty()) {
                throw EmekError(problem);
            }
            request.OutputDir = OutputFolder(site, command.DefaultOutputDir);
            request.Identity = generator->Identity();
            request.SiteId = SiteIdOf(site);
            if (PublishNeedsSiteId(request.Target)) {
                if (const std::string problem = SiteIdProblem(site); !problem.empty()) {
                    throw EmekError(problem);
                }
            }
            // What changed is generated while the connection is made.
            request.Generate = generate;
        }
        request.SiteName = request.Identity.Root;
        request.CacheDir = command.CacheDir;
        request.AcceptHostKey = command.AcceptHostKey;
        request.UnknownHostHint = kUnknownHostHint;
        if (early) request.Link = [&linking] { return linking.get(); };
        request.Overwrite = command.Overwrite;

        TPublishHooks hooks;
        const auto start = Clock::now();
        auto shown = start;
        bool progressShown = false;
        if (command.Progress) {
            hooks.Progress = [&](const TPublishProgress& progress) {
                const auto now = Clock::now();
                if (now - shown < std::chrono::milliseconds(100) &&
                    progress.FilesDone < progress.FilesTotal) {
                    return;
                }
                if (!progressShown && now - start < std::chrono::milliseconds(300)) return;
                shown = now;
                progressShown = true;
                const double seconds = std::chrono::duration<double>(now - start).count();
                char line[160];
                std::snprintf(line, sizeof line, "\rPublishing: %zu of %zu files, %llu of %llu kB, %.0f s\x1b[K",
                              progress.FilesDone, progress.FilesTotal,
                              static_cast<unsigned long long>(progress.BytesDone / 1000),
                              static_cast<unsigned long long>(progress.BytesTotal / 1000), seconds);
                err << line << std::flush;
            };
        }
        hooks.Confirm = [&](const std::vector<std::string>& files) {
            if (command.Overwrite) return true;
            if (progressShown) err << '\n';
            progressShown = false;
            if (request.Target.Branch.empty()) {
                err << "quillmark: the folder on the server holds files Quillmark did not put "
                       "there, which this publish would replace:\n";
            } else {
                err << "quillmark: the branch " << request.Target.Branch << " of "
                    << request.Target.To
                    << " holds files Quillmark did not put there, which this publish would "
                       "replace (its other files stay):\n";
            }
            for (const std::string& file : files) err << "  " << file << '\n';
            err << "quillmark: give --overwrite to replace them.\n";
            return false;
        };
        const std::atomic<bool> cancel{false};
        try {
            const TPublishOutcome outcome = RunPublish(request, prompts, hooks, cancel);
            if (progressShown) err << '\n';
            if (!listProblem.empty()) err << "quillmark: warning: " << listProblem << '\n';
            out << outcome.Summary << '\n';
            for (const std::string& warning : outcome.Counts.Warnings) {
                err << "quillmark: warning: " << warning << '\n';
            }
        } catch (...) {
            if (progressShown) err << '\n';
            throw;
        }
        return 0;
    } catch (const std::exception& error) {
        err << "quillmark: " << ErrorText(error) << '\n';
        return 1;
    }
}
