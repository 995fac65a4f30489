#include "SiteCommands.h"

#include <chrono>
#include <cstdio>
#include <ostream>

#include "PageRenderer.h"
#include "SiteCheck.h"
#include "SiteDocument.h"
#include "SiteGenerator.h"
#include "SiteTree.h"

namespace {

// The first line of the reader's message for a syntax error.
std::string FirstLine(const std::string& text) {
    return text.substr(0, text.find("\r\n"));
}

void OpenSite(TSiteDocument& site, TSiteTree& tree, const std::string& file,
              const std::string& appDir, std::ostream& err) {
    site.Load(file, ReadDefaultTemplate(appDir));
    tree.Build();
    if (!site.ReadError().empty()) {
        err << "quillmark: warning: " << file << " has a syntax error; only what stands before "
            << "it was read: " << FirstLine(site.ReadError()) << '\n';
    }
}

}  // namespace

int RunGenerate(const TGenerateCommand& command, std::ostream& out, std::ostream& err) {
    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    try {
        TSiteDocument site;
        TSiteTree tree(site.Doc());
        OpenSite(site, tree, command.SiteFile, command.AppDir, err);
        TPageRenderer renderer(site, tree);
        TSiteGenerator generator(site, tree, renderer);

        // Progress, at most ten times a second, once the run takes a while.
        auto shown = start;
        bool progressShown = false;
        TGenerationProgress progress;
        if (command.Progress) {
            progress = [&](int done, int total) {
                const auto now = Clock::now();
                if (now - shown < std::chrono::milliseconds(100) && done < total) return;
                if (!progressShown && now - start < std::chrono::milliseconds(300)) return;
                shown = now;
                progressShown = true;
                err << "\rGenerating: " << done << " of " << total << " nodes" << std::flush;
            };
        }
        const TGenerationReport report = generator.Generate(command.OutputDir, progress);
        if (progressShown) err << '\n';

        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        char time[32];
        std::snprintf(time, sizeof time, "%.2f", seconds);
        out << "Wrote " << report.Pages << (report.Pages == 1 ? " page" : " pages") << " and "
            << report.Folders << (report.Folders == 1 ? " folder" : " folders") << " to "
            << command.OutputDir << " in " << time << " s.\n";
        if (!report.HomePageProblem.empty()) {
            err << "quillmark: warning: " << report.HomePageProblem << '\n';
        } else if (command.OpenFile && !report.HomePageFile.empty()) {
            command.OpenFile(report.HomePageFile);
        }
        return 0;
    } catch (const EmekError& e) {
        err << "quillmark: " << e.what() << '\n';
        return 1;
    }
}

int RunCheck(const std::string& siteFile, const std::string& appDir, std::ostream& out,
             std::ostream& err) {
    try {
        TSiteDocument site;
        TSiteTree tree(site.Doc());
        OpenSite(site, tree, siteFile, appDir, err);
        const TStringList problems = CheckSite(tree);
        for (const std::string& problem : problems) out << problem << '\n';
        return problems.empty() && site.ReadError().empty() ? 0 : 1;
    } catch (const EmekError& e) {
        err << "quillmark: " << e.what() << '\n';
        return 1;
    }
}
