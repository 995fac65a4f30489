#include "SiteGenerator.h"

#include <cstdio>
#include <exception>
#include <filesystem>
#include <utility>
#include <vector>

#include "Encoding.h"
#include "FileWriterThread.h"
#include "Folder.h"
#include "FolderCursor.h"
#include "OutputManifest.h"
#include "OutputNames.h"
#include "RenderAhead.h"
#include "SiteFiles.h"
#include "SiteFormat.h"
#include "Sitemap.h"
#include "mekStrings.h"

namespace {

// Keeps the preview's waiting form values out of the generated pages and
// gives them back afterwards.
class SetAside {
public:
    explicit SetAside(TStringList& values) : FValues(values) { std::swap(FKept, FValues); }
    ~SetAside() { std::swap(FKept, FValues); }

private:
    TStringList& FValues;
    TStringList FKept;
};

// The output folder, created when missing, opened and locked for the run: a
// second generation into it fails instead of mixing its pages with these.
TFolder OpenOutputFolder(const std::string& outputDir) {
    std::string shown = outputDir;
    if (shown.size() > 1 && shown.back() == '/') shown.pop_back();
    std::error_code ec;
    std::filesystem::create_directories(outputDir, ec);
    TFolder folder = TFolder::Open(outputDir);
    if (!folder.Valid()) {
        throw EmekError("Cannot create folder " + shown + ": " +
                        SystemReason(ec ? ec.value() : errno));
    }
    if (!folder.TryLock()) throw EmekError("Another generation is writing to " + shown + ".");
    return folder;
}

}  // namespace

std::string TSiteGenerator::NodeFilePath(const TSiteTree::Node* node) const {
    return ToUtf8(FTree.NodePath(node), Encoding());
}

std::string_view TSiteGenerator::Encoding() const {
    return FSite.Doc().Declaration().GetAttribute("encoding");
}

bool TSiteGenerator::GenerateNode(const TOutputName& node, TFolderCursor& cursor,
                                  TFileWriterThread& writer, TOutputManifest& manifest,
                                  std::string text) {
    if (TSiteTree::IsFolder(node.Node)) {
        cursor.Enter(node.Name, true);
        manifest.AddFolder(cursor.Relative(), cursor.MadeHere());
        return true;
    }
    auto place = cursor.Place(node.Name);
    manifest.AddFile(cursor.Relative() + node.Name);
    return writer.WriteFile(std::move(place), node.Name, std::move(text));
}

TGenerationReport TSiteGenerator::Generate(const std::string& outputDir,
                                           const TGenerationProgress& progress) {
    if (FTree.Empty()) throw EmekError("There are not pages to generate.");

    // Every name is checked before anything is written.
    const std::vector<TOutputName> nodes = OutputNames(FTree, Encoding(), outputDir.size());
    for (const TOutputName& node : nodes) {
        if (!node.Problem.empty()) throw EmekError(node.Problem);
    }

    // The walk: each folder entered once, relative to its parent, while
    // pages are written on a thread of their own as the next ones render. A
    // failure here ends the walk after the pages handed over are written; a
    // failure in writing those comes first, as it belongs to an earlier page.
    TGenerationReport report;
    {
        const TSiteTree::FrozenIndex index(FTree);  // the document does not change meanwhile
        const SetAside waiting(FRenderer.SubmittedValues);
        TFolderCursor cursor(OpenOutputFolder(outputDir), outputDir);
        TOutputManifest manifest;
        manifest.Read(cursor.Root(), nodes.front().Name);
        TFileWriterThread writer(manifest);
        std::vector<const TSiteTree::Node*> pages;
        for (const TOutputName& node : nodes) {
            if (!TSiteTree::IsFolder(node.Node)) pages.push_back(node.Node);
        }
        TRenderAhead rendered(FSite, FTree, std::move(pages));
        std::size_t page = 0;
        std::exception_ptr failure;
        try {
            int depth = 0;  // of the cursor's folder: the output folder's is 0
            const int total = static_cast<int>(nodes.size());
            for (int done = 0; done < total; ++done) {
                const TOutputName& node = nodes[done];
                for (; depth > node.Depth; --depth) cursor.Leave();
                if (depth < node.Depth) {
                    // The first node below a page, which came just before:
                    // pages hold no folder of their own, it must exist.
                    const std::string& page = nodes[done - 1].Name;
                    cursor.Enter(page.substr(0, page.size() - 5), false);
                    ++depth;
                }
                std::string text;
                if (!TSiteTree::IsFolder(node.Node)) text = rendered.Take(page++);
                if (!GenerateNode(node, cursor, writer, manifest, std::move(text))) {
                    break;  // the writer failed
                }
                if (TSiteTree::IsFolder(node.Node)) {
                    ++depth;
                    ++report.Folders;
                } else {
                    ++report.Pages;
                }
                if (progress) progress(done + 1, total);
            }
        } catch (...) {
            failure = std::current_exception();
        }
        try {
            writer.Finish();
        } catch (...) {
            failure = std::current_exception();  // an earlier page's
        }
        if (!failure) {
            try {
                const TSiteFilesReport files = CopySiteFiles(
                    SiteFilesFolder(FSite), cursor.Root(), outputDir, nodes.front().Name, manifest);
                report.FilesCopied = files.Copied;
                report.FilesUnchanged = files.Unchanged;
                WriteSitemap(cursor.Root(), outputDir, ConfigPath(FSite, site::kUrlAttr),
                             writer.Stamps(), manifest);
            } catch (...) {
                failure = std::current_exception();
            }
        }
        if (failure) {
            // What was written stays listed, so that a later run can still
            // remove it; the earlier list is kept whole.
            try {
                manifest.Write(cursor.Root(), false, outputDir);
            } catch (const std::exception&) {
            }
            std::rethrow_exception(failure);
        }
        report.Written = writer.Written();
        report.Unchanged = writer.Unchanged();
        for (const auto& [path, stamp] : writer.Stamps()) manifest.SetStamp(path, stamp);
        report.Removed = manifest.RemoveStale(cursor.Root());
        manifest.Write(cursor.Root(), true, outputDir);
    }

    const std::string_view homePage = FTree.Root()->GetAttribute(site::kHomePageAttr);
    if (homePage.empty()) {
        report.HomePageProblem = "You did not define a homepage.";
        return report;
    }
    const TSiteTree::Node* home = FTree.FindPageNode(homePage);
    if (!home) {
        report.HomePageProblem = "The hompage does not exists, please define.";
        return report;
    }
    const std::string file = outputDir + NodeFilePath(home) + ".html";
    std::error_code ec;
    if (std::filesystem::exists(file, ec)) report.HomePageFile = file;
    return report;
}

std::string GenerationSummary(const TGenerationReport& report, const std::string& outputDir,
                              double seconds) {
    char time[32];
    std::snprintf(time, sizeof time, "%.2f", seconds);
    return "Wrote " + std::to_string(report.Written) +
           (report.Written == 1 ? " page, " : " pages, ") + std::to_string(report.Unchanged) +
           " unchanged, " + std::to_string(report.Removed) + " removed, to " + outputDir + " in " +
           time + " s.";
}
