#include "SiteGenerator.h"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <utility>
#include <vector>

#include "CharacterReferences.h"
#include "Encoding.h"
#include "FileWriterThread.h"
#include "Folder.h"
#include "FolderCursor.h"
#include "GenerationStamp.h"
#include "NodeCommands.h"
#include "OutputManifest.h"
#include "OutputLock.h"
#include "OutputNames.h"
#include "OutputPlan.h"
#include "PostOutputs.h"
#include "RenderAhead.h"
#include "SiteCheck.h"
#include "SiteFiles.h"
#include "SiteFormat.h"
#include "Sitemap.h"
#include "WebRoot.h"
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

// A path as the system finds it, links resolved, without a final "/"; as
// much of it as exists, with the rest as given.
std::string Canonical(const std::string& path) {
    std::error_code ec;
    std::string result = std::filesystem::weakly_canonical(path, ec).string();
    if (ec) result = std::filesystem::absolute(path, ec).lexically_normal().string();
    while (result.size() > 1 && result.back() == '/') result.pop_back();
    return result;
}

bool IsWithin(const std::string& path, const std::string& folder) {
    return path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 &&
           (folder == "/" || path[folder.size()] == '/');
}

// The output folder, created when missing, opened and locked for the run: a
// second generation into it fails instead of mixing its pages with these,
// and so does one while a publish reads the folder (see OutputLock.h).
TFolder OpenOutputFolder(const std::string& outputDir) {
    TFolder folder = TFolder::OpenMade(outputDir);
    LockOutputForWriting(folder, outputDir);
    return folder;
}

// Moves the cursor, in the folders below the output folder's root, into
// path ("site/news/"; "" for the root), entering each folder it lacks
// (made when missing) and leaving those it does not need.
void MoveCursor(TFolderCursor& cursor, std::vector<std::string>& folders, const std::string& path,
                TOutputManifest& manifest) {
    std::vector<std::string> wanted;
    for (std::size_t from = 0, slash; (slash = path.find('/', from)) != std::string::npos;
         from = slash + 1) {
        wanted.push_back(path.substr(from, slash - from));
    }
    std::size_t common = 0;
    while (common < folders.size() && common < wanted.size() && folders[common] == wanted[common]) {
        ++common;
    }
    for (; folders.size() > common; folders.pop_back()) cursor.Leave();
    for (; folders.size() < wanted.size(); folders.push_back(wanted[folders.size()])) {
        cursor.Enter(wanted[folders.size()], true);
        manifest.AddFolder(cursor.Relative(), cursor.MadeHere());
    }
}

}  // namespace

std::string CanonicalFilePath(const std::string& path) {
    return path.empty() ? std::string() : Canonical(path);
}

std::string TSiteGenerator::SiteFile() const {
    return FSite.DocumentFile().empty() ? std::string() : Canonical(FSite.DocumentFile());
}

TSiteIdentity TSiteGenerator::Identity() const {
    return TSiteIdentity{SiteFile(), ToUtf8(FTree.Root()->GetId(), Encoding())};
}

TOutputGuard TSiteGenerator::Guard(const std::string& outputDir) const {
    TOutputGuard guard;
    guard.SiteFile = SiteFile();
    const std::string files = SiteFilesFolder(FSite);
    std::error_code ec;
    if (!files.empty() && std::filesystem::is_directory(files, ec)) {
        guard.FilesFolder = Canonical(files);
        // The files folder is copied into the output folder: an output
        // folder inside it would be copied into itself on every run.
        const std::string output = Canonical(outputDir);
        if (output == guard.FilesFolder || IsWithin(output, guard.FilesFolder)) {
            std::string shown = outputDir;
            if (shown.size() > 1 && shown.back() == '/') shown.pop_back();
            throw EmekError("The output folder " + shown +
                            (output == guard.FilesFolder ? " is" : " lies inside") +
                            " the site's files folder, which is copied into it: choose an "
                            "output folder outside it (Site > Output Folder...).");
        }
    }
    return guard;
}

std::string TSiteGenerator::NodeFilePath(const TSiteTree::Node* node) const {
    return NodeOutputPath(FTree, node, Encoding(), IsWebRoot(FSite));
}

std::vector<TTakenName> TSiteGenerator::TopNames(const std::vector<TOutputName>& nodes) const {
    std::vector<TTakenName> names;
    if (!IsWebRoot(FSite)) {
        names.push_back({SiteTextToUtf8(FTree.Root()->GetId(), TSiteEncoding(Encoding())),
                         "the site's root folder"});
        return names;
    }
    for (const TOutputName& node : nodes) {
        if (node.Depth != 0) continue;
        names.push_back(
            {node.Name, (TSiteTree::IsFolder(node.Node) ? "the folder \"" : "the page \"") +
                            node.Node->GetId() + "\""});
    }
    return names;
}

std::string TSiteGenerator::SiteAddressPage() const {
    if (!IsWebRoot(FSite)) return {};
    const TSiteTree::Node* home = HomePage(FTree);
    if (!home || NodeFilePath(home) != "index") return {};
    return "index.html";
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

    // Every name is checked before anything is written; the root folder's
    // too at the web root, where it names no folder but still the site in
    // the output folder's list.
    if (const std::string problem = FileNameProblem(FTree.Root()); !problem.empty()) {
        throw EmekError(problem);
    }
    const std::vector<TOutputName> nodes =
        OutputNames(FTree, Encoding(), outputDir.size(), IsWebRoot(FSite));
    for (const TOutputName& node : nodes) {
        if (!node.Problem.empty()) throw EmekError(node.Problem);
    }
    const std::string url = ConfigPath(FSite, site::kUrlAttr);
    if (const std::string problem = SiteAddressProblem(url); !problem.empty()) {
        throw EmekError(problem);
    }
    const TOutputGuard guard = Guard(outputDir);

    // The walk: each folder entered once, relative to its parent, while
    // pages are written on a thread of their own as the next ones render. A
    // failure here ends the walk after the pages handed over are written; a
    // failure in writing those comes first, as it belongs to an earlier page.
    TGenerationReport report;
    report.DateProblems = UnreadablePostDates(FTree);
    {
        const TSiteTree::FrozenIndex index(FTree);  // the document does not change meanwhile
        const SetAside waiting(FRenderer.SubmittedValues);
        TFolderCursor cursor(OpenOutputFolder(outputDir), outputDir);
        TOutputManifest manifest;
        manifest.Read(cursor.Root(), Identity());
        report.ListProblem = manifest.Problem();

        // The files the lists of posts add: list pages, tag pages, feeds.
        const std::vector<TPostOutput> outputs = PostOutputs(FSite, FTree, FRenderer.Posts());
        if (const std::string problem = PostOutputProblem(FSite, FTree, outputs, nodes);
            !problem.empty()) {
            throw EmekError(problem);
        }

        // Everything the run writes is checked against what stands in the
        // output folder and what its list says before anything is written.
        std::vector<TTakenName> taken = TopNames(nodes);
        for (TTakenName& name : PostTopNames(outputs)) taken.push_back(std::move(name));
        const std::vector<TSiteFile> files =
            CollectSiteFiles(guard.FilesFolder, taken, &report.FilesLeftOut);
        auto provided = [&files](std::string_view name) {
            return std::any_of(files.begin(), files.end(),
                               [&](const TSiteFile& file) { return file.relative == name; });
        };
        const bool sitemap = !url.empty() && !provided(kSitemapName);
        const bool robots = !url.empty() && !provided(kRobotsName);
        const std::string robotsText = robots ? RobotsText(url) : std::string();
        if (const std::string problem = OutputRootProblem(nodes, robots, sitemap);
            !problem.empty()) {
            throw EmekError(problem);
        }
        TOutputPlan plan(cursor.Root(), Canonical(outputDir), outputDir, manifest, guard);
        plan.AddNodes(nodes);
        plan.AddSiteFiles(files);
        if (robots) plan.AddGenerated(std::string(kRobotsName), &robotsText);
        if (sitemap) plan.AddGenerated(std::string(kSitemapName), nullptr);
        std::string lastFolder;
        for (const TPostOutput& output : outputs) {
            // Only the folder of tag pages is new; the others are the site's.
            if (output.Kind == TPostOutput::TKind::TagPage && output.FolderPath != lastFolder) {
                plan.AddGenerated(output.FolderPath, nullptr);
                lastFolder = output.FolderPath;
            }
            plan.AddGenerated(output.Path(), nullptr);
        }
        plan.Check([this](const TSiteTree::Node* page) {
            FRenderer.RenderPage(page);
            return FRenderer.Text();
        });
        plan.Prepare();

        TFileWriterThread writer(manifest);
        std::vector<const TSiteTree::Node*> pages;
        for (const TOutputName& node : nodes) {
            if (!TSiteTree::IsFolder(node.Node)) pages.push_back(node.Node);
        }
        TRenderAhead rendered(FSite, FTree, pages.size() + outputs.size(),
                              [&](TPageRenderer& renderer, std::size_t index) {
                                  if (index >= pages.size()) {
                                      return RenderPostOutput(renderer, FSite, FTree,
                                                              outputs[index - pages.size()]);
                                  }
                                  renderer.RenderPage(pages[index]);
                                  return renderer.Text();
                              });
        std::size_t page = 0;
        std::exception_ptr failure;
        try {
            int depth = 0;  // of the cursor's folder: the output folder's is 0
            const int total = static_cast<int>(nodes.size() + outputs.size());
            bool stopped = false;
            for (int done = 0; done < static_cast<int>(nodes.size()); ++done) {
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
                    stopped = true;  // the writer failed
                    break;
                }
                if (TSiteTree::IsFolder(node.Node)) {
                    ++depth;
                    ++report.Folders;
                } else {
                    ++report.Pages;
                }
                if (progress) progress(done + 1, total);
            }
            // Then the lists' files, each in its folder, entered from the
            // output folder's root.
            for (; depth > 0; --depth) cursor.Leave();
            std::vector<std::string> folders;  // the cursor's, from the root down
            for (std::size_t i = 0; i < outputs.size() && !stopped; ++i) {
                const TPostOutput& output = outputs[i];
                MoveCursor(cursor, folders, output.FolderPath, manifest);
                auto place = cursor.Place(output.Name);
                manifest.AddFile(output.Path());
                if (!writer.WriteFile(std::move(place), output.Name,
                                      rendered.Take(pages.size() + i))) {
                    break;
                }
                if (progress) progress(static_cast<int>(nodes.size() + i + 1), total);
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
                const TSiteFilesReport copied =
                    CopySiteFiles(files, cursor.Root(), outputDir, manifest);
                report.FilesCopied = copied.Copied;
                report.FilesUnchanged = copied.Unchanged;
                // The sitemap lists pages: not the feeds.
                std::vector<std::pair<std::string, TFileStamp>> listed;
                for (const auto& entry : writer.Stamps()) {
                    const std::string_view path = entry.first;
                    if (path.size() > 5 && path.substr(path.size() - 5) == ".html") {
                        listed.push_back(entry);
                    }
                }
                WriteSitemap(cursor.Root(), outputDir, url, listed, manifest, sitemap, robots,
                             SiteAddressPage());
            } catch (...) {
                failure = std::current_exception();
            }
        }
        for (const auto& [path, stamp] : writer.Stamps()) manifest.SetStamp(path, stamp);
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
        report.Removed = manifest.RemoveStale(
            cursor.Root(), [&plan](const std::string& path) { return !plan.MayRemove(path); });
        manifest.Write(cursor.Root(), true, outputDir);
        KeepGenerationStamp(cursor.Root(), FInputsKey, Identity().Root, outputDir);
    }

    const std::string_view homePage = FTree.Root()->GetAttribute(site::kHomePageAttr);
    if (homePage.empty()) {
        report.HomePageProblem = kNoHomePage;
        return report;
    }
    const TSiteTree::Node* home = HomePage(FTree);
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
           " unchanged, " + std::to_string(report.Removed) + " removed, " +
           (report.FilesLeftOut == 0
                ? std::string()
                : std::to_string(report.FilesLeftOut) +
                      (report.FilesLeftOut == 1 ? " file" : " files") +
                      " left out (secrets, backups or .quillmarkignore), ") +
           "to " + outputDir + " in " + time + " s.";
}
