#include "PublishCommand.h"

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <optional>
#include <ostream>

#include "PageRenderer.h"
#include "PublishRun.h"
#include "PublishTargets.h"
#include "SiteGenerator.h"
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

// The target the command names, read from the head of the site file alone
// (its config comes before the pages, as the program writes it), so that the
// connection can start while the whole file loads; none when the head does
// not tell. What it gives is checked against the whole file's target.
std::optional<TPublishTarget> HeadTarget(const TPublishCommand& command) {
    constexpr std::size_t kMaxHead = 1 << 20;
    const int fd = ::open(command.SiteFile.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return std::nullopt;
    std::string head(kMaxHead, '\0');
    std::size_t got = 0;
    while (got < head.size()) {
        const ssize_t n = ::read(fd, head.data() + got, head.size() - got);
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    ::close(fd);
    head.resize(got);
    const std::size_t end = head.find("</config>");
    if (end == std::string::npos) return std::nullopt;
    // The root element's name, to close it after the config.
    std::size_t open = 0;
    while ((open = head.find('<', open)) != std::string::npos &&
           (open + 1 >= head.size() || head[open + 1] == '?' || head[open + 1] == '!')) {
        ++open;
    }
    if (open == std::string::npos || open > end) return std::nullopt;
    const std::size_t nameEnd = head.find_first_of(" \t\r\n/>", open + 1);
    if (nameEnd == std::string::npos || nameEnd == open + 1) return std::nullopt;
    const std::string text = head.substr(0, end + 9) + "</" +
                             head.substr(open + 1, nameEnd - open - 1) + ">";
    try {
        TSiteDocument site;
        site.LoadText(text, "");
        if (!site.ReadError().empty()) return std::nullopt;
        const TPublishTarget target = ChooseTarget(site, command);
        if (!PublishTargetProblem(target).empty()) return std::nullopt;
        return target;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

}  // namespace

int RunPublishCommand(const TPublishCommand& command, std::ostream& out, std::ostream& err) {
    using Clock = std::chrono::steady_clock;
    try {
        TTerminalPrompts prompts;
        // The connection starts on a thread of its own while the site file
        // loads: one waits on the network, the other on the processor.
        const std::optional<TPublishTarget> early = HeadTarget(command);
        std::future<TPublishLink> linking;
        if (early) {
            linking = std::async(std::launch::async, [&] {
                return OpenPublishLink(*early, command.AcceptHostKey, kUnknownHostHint, prompts);
            });
        }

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
        request.UnknownHostHint = kUnknownHostHint;
        if (early && early->To == target.To && early->Branch == target.Branch) {
            request.Link = [&linking] { return linking.get(); };
        }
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
