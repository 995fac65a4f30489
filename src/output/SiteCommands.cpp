/*
 * Carries out the two command-line jobs, generating a site and checking it, and returns the exit
 * status of each. Both bind an empty document to a tree, load the file and build the tree, all
 * inside Guarded, which turns an exception into one message and the status 1. They part ways at a
 * syntax error: generating refuses the file, while checking goes on with what was read and still
 * ends with 1. Results go to out; progress, warnings and errors go to err, so that the two can be
 * redirected apart.
 */
#include "SiteCommands.h"

#include <chrono>
#include <cstdio>
#include <ostream>

#include "GenerationStamp.h"
#include "PageRenderer.h"
#include "PostOutputs.h"
#include "SiteCheck.h"
#include "SiteDocument.h"
#include "SiteGenerator.h"
#include "SiteTree.h"
#include "WebRoot.h"

namespace {

// The first line of the reader's message for a syntax error.
std::string FirstLine(const std::string& text) {
    // Without a "\r\n" find gives npos, and substr then returns the whole text.
    return text.substr(0, text.find("\r\n"));
}

void OpenSite(TSiteDocument& site, TSiteTree& tree, const std::string& file,
              const std::string& appDir) {
    // Load comes before Build: the tree was constructed on the document while that was still
    // empty. Callers look at ReadError afterwards, as a file read only in part gets this far too.
    site.Load(file, ReadDefaultTemplate(appDir));
    tree.Build();
}

// Runs a command; an error of any kind (running out of memory included) ends
// it with its message and the exit status 1.
template <class Command>
int Guarded(std::ostream& err, Command command) {
    try {
        return command();
    } catch (const std::exception& e) {
        err << "quillmark: " << ErrorText(e) << '\n';
        return 1;
    }
}

}  // namespace

int RunGenerate(const TGenerateCommand& command, std::ostream& out, std::ostream& err) {
    using Clock = std::chrono::steady_clock;
    // Taken before loading, so the time in the summary and the delay before progress both include
    // it.
    const auto start = Clock::now();
    return Guarded(err, [&] {
        // What generation reads, taken before any of it is read.
        const TSiteInputs inputs = ReadSiteInputs(command.SiteFile, command.AppDir,
                                                  command.DefaultOutputDir, command.OutputDir);
        TSiteDocument site;
        TSiteTree tree(site.Doc());
        OpenSite(site, tree, command.SiteFile, command.AppDir);
        // A file that did not read to its end would be generated without
        // whatever stood after the error: it is not generated at all.
        if (!site.ReadError().empty()) {
            throw EmekError(command.SiteFile + " could not be read to its end, so nothing was " +
                            "generated: " + FirstLine(site.ReadError()));
        }
        const std::string outputDir = !command.OutputDir.empty()
                                          ? command.OutputDir
                                          : OutputFolder(site, command.DefaultOutputDir);
        TPageRenderer renderer(site, tree);
        TSiteGenerator generator(site, tree, renderer);
        // inputs settled its output folder before the site was loaded. The key is handed over only
        // when the loaded site leads to the same folder, as it would otherwise describe a
        // different run.
        if (outputDir == inputs.OutputDir) {
            generator.SetInputsKey(KeyOfLoadedSite(inputs, site, command.DefaultOutputDir));
        }

        // Progress, at most ten times a second, once the run takes a while.
        auto shown = start;
        bool progressShown = false;
        TGenerationProgress progress;
        if (command.Progress) {
            progress = [&](int done, int total) {
                const auto now = Clock::now();
                // The last step passes this limit whatever the interval, so that a progress line
                // once begun ends on the full count. With calls at 250, 320, 380 and a last one at
                // 390 ms, the first falls to the next test, 320 is shown, 380 is dropped and 390
                // is shown.
                if (now - shown < std::chrono::milliseconds(100) && done < total) return;
                if (!progressShown && now - start < std::chrono::milliseconds(300)) return;
                shown = now;
                progressShown = true;
                err << "\rGenerating: " << done << " of " << total << " nodes" << std::flush;
            };
        }
        const TGenerationReport report = generator.Generate(outputDir, progress);
        // The progress line is rewritten in place with "\r" and has no line end; without this one
        // the next message would run into it.
        if (progressShown) err << '\n';

        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        out << GenerationSummary(report, outputDir, seconds) << '\n';
        if (!report.ListProblem.empty())
            err << "quillmark: warning: " << report.ListProblem << '\n';
        for (const std::string& problem : report.DateProblems) {
            err << "quillmark: warning: " << problem << '\n';
        }
        if (!report.HomePageProblem.empty()) {
            err << "quillmark: warning: " << report.HomePageProblem << '\n';
        } else if (command.OpenFile && !report.HomePageFile.empty()) {
            command.OpenFile(report.HomePageFile);
        }
        return 0;
    });
}

int RunCheck(const std::string& siteFile, const std::string& appDir, std::ostream& out,
             std::ostream& err) {
    return Guarded(err, [&] {
        TSiteDocument site;
        TSiteTree tree(site.Doc());
        OpenSite(site, tree, siteFile, appDir);
        if (!site.ReadError().empty()) {
            err << "quillmark: warning: " << siteFile << " has a syntax error; only what stands "
                << "before it was read: " << FirstLine(site.ReadError()) << '\n';
        }
        TStringList problems =
            CheckSite(tree, site.Doc().Declaration().GetAttribute("encoding"), IsWebRoot(site));
        // What keeps the lists of posts from being written.
        TPageRenderer renderer(site, tree);
        const std::vector<TPostOutput> outputs = PostOutputs(site, tree, renderer.Posts());
        const std::string_view encoding = site.Doc().Declaration().GetAttribute("encoding");
        // A check has no output folder, so 0 stands for its length where RunGenerate's generator
        // passes the real one.
        if (const std::string problem = PostOutputProblem(
                site, tree, outputs, OutputNames(tree, encoding, 0, IsWebRoot(site)));
            !problem.empty()) {
            problems.push_back(problem);
        }
        for (const std::string& problem : problems) out << problem << '\n';
        // A syntax error alone makes the status 1, even when what was read shows no problem.
        return problems.empty() && site.ReadError().empty() ? 0 : 1;
    });
}
