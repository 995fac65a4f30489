#include "SiteGenerator.h"

#include <filesystem>
#include <utility>
#include <vector>

#include "Encoding.h"
#include "FileWriterThread.h"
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

}  // namespace

std::string FileNameProblem(const TSiteTree::Node* node) {
    const std::string& id = node->GetId();
    const bool bad = id.empty() || id == "." || id == ".." ||
                     id.find_first_of(std::string_view("/\\\0", 3)) != std::string::npos;
    if (!bad) return {};
    std::string shown = ReplaceAll(id, std::string_view("\0", 1), "\\0");
    return TSiteTree::IsFolder(node)
               ? "The folder id \"" + shown + "\" cannot be used as a folder name."
               : "The page id \"" + shown + "\" cannot be used as a file name.";
}

std::string TSiteGenerator::NodeFilePath(const TSiteTree::Node* node) const {
    return ToUtf8(FTree.NodePath(node), FSite.Doc().Declaration().GetAttribute("encoding"));
}

void TSiteGenerator::GenerateNode(const TSiteTree::Node* node, const std::string& outputDir) {
    if (TSiteTree::IsFolder(node)) {
        std::error_code ignored;
        std::filesystem::create_directories(outputDir + NodeFilePath(node), ignored);
        return;
    }
    FRenderer.RenderPage(node);
    StringToFile(outputDir + NodeFilePath(node) + ".html", FRenderer.Text());
}

TGenerationReport TSiteGenerator::Generate(const std::string& outputDir,
                                           const TGenerationProgress& progress) {
    if (FTree.Empty()) throw EmekError("There are not pages to generate.");

    std::vector<const TSiteTree::Node*> nodes;
    FTree.ForEach([&](const TSiteTree::Node* node) {
        const std::string problem = FileNameProblem(node);
        if (!problem.empty()) throw EmekError(problem);
        nodes.push_back(node);
    });

    // Each node as GenerateNode does it, with the writing on a thread of its
    // own while the next page renders.
    TGenerationReport report;
    {
        const TSiteTree::FrozenIndex index(FTree);  // the document does not change meanwhile
        const SetAside waiting(FRenderer.SubmittedValues);
        TFileWriterThread writer;
        const int total = static_cast<int>(nodes.size());
        for (int done = 0; done < total; ++done) {
            const TSiteTree::Node* node = nodes[done];
            bool going;
            if (TSiteTree::IsFolder(node)) {
                going = writer.MakeDirectory(outputDir + NodeFilePath(node));
                ++report.Folders;
            } else {
                FRenderer.RenderPage(node);
                going =
                    writer.WriteFile(outputDir + NodeFilePath(node) + ".html", FRenderer.Text());
                ++report.Pages;
            }
            if (!going) break;
            if (progress) progress(done + 1, total);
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
