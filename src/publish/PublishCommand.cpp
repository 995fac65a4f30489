#include "PublishCommand.h"

#include <chrono>
#include <ostream>

#include "PageRenderer.h"
#include "PublishRun.h"
#include "PublishTargets.h"
#include "SiteGenerator.h"
#include "SiteTree.h"
#include "TerminalPrompts.h"
#include "mekError.h"

namespace {

std::string TargetIds(const std::vector<TPublishTarget>& targets) {
    std::string ids;
    for (const TPublishTarget& target : targets) ids += (ids.empty() ? "" : ", ") + target.Id;
    return ids;
}

TPublishTarget ChooseTarget(const TSiteDocument& site, const TPublishCommand& command) {
    const std::vector<TPublishTarget> targets = PublishTargets(site);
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

}  // namespace

int RunPublishCommand(const TPublishCommand& command, std::ostream& out, std::ostream& err) {
    using Clock = std::chrono::steady_clock;
    try {
        TSiteDocument site;
        TSiteTree tree(site.Doc());
        site.Load(command.SiteFile, ReadDefaultTemplate(command.AppDir));
        tree.Build();
        if (!site.ReadError().empty()) {
            const std::string& error = site.ReadError();
            throw EmekError(command.SiteFile + " could not be read to its end, so nothing was " +
                            "published: " + error.substr(0, error.find("\r\n")));
        }
        const TPublishTarget target = ChooseTarget(site, command);
        if (const std::string problem = PublishTargetProblem(target); !problem.empty()) {
            throw EmekError(problem);
        }

        // What changed is generated while the connection is made.
        TPublishRequest request;
        request.Target = target;
        request.OutputDir = OutputFolder(site, command.DefaultOutputDir);
        TPageRenderer renderer(site, tree);
        TSiteGenerator generator(site, tree, renderer);
        request.Identity = generator.Identity();
        std::string listProblem;
        request.Generate = [&] { listProblem = generator.Generate(request.OutputDir).ListProblem; };
        request.SiteName = request.Identity.Root;
        request.CacheDir = command.CacheDir;
        request.AcceptHostKey = command.AcceptHostKey;
        request.UnknownHostHint =
            "If it is the fingerprint the server's administrator gave you, publish again with "
            "--accept-host-key and that fingerprint.";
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
            err << "quillmark: the folder on the server holds files Quillmark did not put there, "
                   "which this publish would replace:\n";
            for (const std::string& file : files) err << "  " << file << '\n';
            err << "quillmark: give --overwrite to replace them.\n";
            return false;
        };
        TTerminalPrompts prompts;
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
