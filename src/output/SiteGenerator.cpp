#include "SiteGenerator.h"

#include <exception>
#include <filesystem>
#include <utility>
#include <vector>

#include "Encoding.h"
#include "FileWriterThread.h"
#include "Folder.h"
#include "FolderCursor.h"
#include "OutputNames.h"
#include "SiteFormat.h"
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

const std::string& TSiteGenerator::Encoding() const {
    return FSite.Doc().Declaration().GetAttribute("encoding");
}

bool TSiteGenerator::GenerateNode(const TOutputName& node, TFolderCursor& cursor,
                                  TFileWriterThread& writer) {
    if (TSiteTree::IsFolder(node.Node)) {
        cursor.Enter(node.Name, true);
        return true;
    }
    FRenderer.RenderPage(node.Node);
    return writer.WriteFile(cursor.Place(node.Name), node.Name, FRenderer.Text());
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
        TFileWriterThread writer;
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
                if (!GenerateNode(node, cursor, writer)) break;  // the writer failed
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
        writer.Finish();
        if (failure) std::rethrow_exception(failure);
    }

    const std::string& homePage = FTree.Root()->GetAttribute(site::kHomePageAttr);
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
