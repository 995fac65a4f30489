#include "SiteGenerator.h"

#include <filesystem>
#include <utility>
#include <vector>

#include "Encoding.h"
#include "FileWriterThread.h"
#include "Folder.h"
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

bool TSiteGenerator::GenerateNode(const TOutputName& node, TFileWriterThread& writer) {
    if (TSiteTree::IsFolder(node.Node)) return writer.Enter(node.Name, true);
    FRenderer.RenderPage(node.Node);
    return writer.WriteFile(node.Name, FRenderer.Text());
}

TGenerationReport TSiteGenerator::Generate(const std::string& outputDir,
                                           const TGenerationProgress& progress) {
    if (FTree.Empty()) throw EmekError("There are not pages to generate.");

    // Every name is checked before anything is written.
    const std::vector<TOutputName> nodes = OutputNames(FTree, Encoding(), outputDir.size());
    for (const TOutputName& node : nodes) {
        if (!node.Problem.empty()) throw EmekError(node.Problem);
    }

    // The walk: each folder entered once, relative to its parent, with the
    // writing on a thread of its own while the next page renders.
    TGenerationReport report;
    {
        const TSiteTree::FrozenIndex index(FTree);  // the document does not change meanwhile
        const SetAside waiting(FRenderer.SubmittedValues);
        TFileWriterThread writer(OpenOutputFolder(outputDir), outputDir);
        int depth = 0;  // of the folder the writer is in: the output folder's is 0
        bool going = true;
        const int total = static_cast<int>(nodes.size());
        for (int done = 0; done < total && going; ++done) {
            const TOutputName& node = nodes[done];
            while (going && depth > node.Depth) {
                going = writer.Leave();
                --depth;
            }
            if (going && depth < node.Depth) {
                // The first node below a page (pages hold no folder of their
                // own, so it must exist already): the page came just before.
                const std::string& page = nodes[done - 1].Name;
                going = writer.Enter(page.substr(0, page.size() - 5), false);
                ++depth;
            }
            going = going && GenerateNode(node, writer);
            if (TSiteTree::IsFolder(node.Node)) {
                ++depth;
                ++report.Folders;
            } else {
                ++report.Pages;
            }
            if (going && progress) progress(done + 1, total);
        }
        writer.Finish();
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
