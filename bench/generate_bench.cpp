// Generates synthetic sites of 10,000 and 100,000 pages into fresh folders,
// from reading the site file to the last page written, and compares that
// with copying the finished output folder with cp -r in the same run, which
// is the floor for writing that many files. Then generates each again with
// nothing changed, and once more after one page's text changed.
//
//   build/bin/generate_bench [work folder] [pages...]

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "PageRenderer.h"
#include "SiteDocument.h"
#include "SiteGenerator.h"
#include "SiteTree.h"
#include "Stopwatch.h"
#include "SyntheticSite.h"

namespace fs = std::filesystem;

namespace {

std::uintmax_t FolderBytes(const fs::path& folder) {
    std::uintmax_t bytes = 0;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        if (entry.is_regular_file()) bytes += entry.file_size();
    }
    return bytes;
}

struct Result {
    double total, parse, generate, renderOnly, copy;
    std::uintmax_t outputBytes;
    // Generating again with nothing changed, and after one page's text
    // changed: the time and the pages written.
    double again, oneChanged;
    int againWritten, oneChangedWritten;
};

Result Measure(const fs::path& work, int pages) {
    const fs::path siteFile = work / ("site" + std::to_string(pages) + ".xml");
    StringToFile(siteFile.string(), SyntheticSiteText(pages));
    const fs::path out = work / ("out" + std::to_string(pages));
    const fs::path copy = work / ("copy" + std::to_string(pages));
    fs::remove_all(out);
    fs::remove_all(copy);
    fs::create_directories(out);

    Result r{};
    const auto start = Clock::now();
    TSiteDocument site;
    TSiteTree tree(site.Doc());
    site.Load(siteFile.string(), "");
    tree.Build();
    r.parse = Since(start);
    TPageRenderer renderer(site, tree);
    TSiteGenerator generator(site, tree, renderer);
    const auto generateStart = Clock::now();
    generator.Generate(out.string() + "/");
    r.generate = Since(generateStart);
    r.total = Since(start);

    // Rendering alone, for every page, without writing.
    const auto renderStart = Clock::now();
    {
        TSiteTree::FrozenIndex index(tree);
        tree.ForEach([&](const TSiteTree::Node* node) {
            if (TSiteTree::IsPage(node)) renderer.RenderPage(node);
        });
    }
    r.renderOnly = Since(renderStart);

    const auto againStart = Clock::now();
    r.againWritten = generator.Generate(out.string() + "/").Written;
    r.again = Since(againStart);
    TSiteTree::Node* page = tree.FindFirstPage("page" + std::to_string(pages / 2));
    page->EnsureChild("description")->SetText("<p>One page changed.</p>");
    const auto oneStart = Clock::now();
    r.oneChangedWritten = generator.Generate(out.string() + "/").Written;
    r.oneChanged = Since(oneStart);

    std::system("sync");
    const std::string command = "cp -r '" + out.string() + "' '" + copy.string() + "'";
    const auto copyStart = Clock::now();
    if (std::system(command.c_str()) != 0) std::fprintf(stderr, "cp failed\n");
    r.copy = Since(copyStart);
    r.outputBytes = FolderBytes(out);

    fs::remove_all(out);
    fs::remove_all(copy);
    fs::remove(siteFile);
    return r;
}

}  // namespace

int main(int argc, char** argv) {
    const fs::path work = argc > 1 ? fs::path(argv[1]) : fs::temp_directory_path() / "quill_bench";
    std::vector<int> sizes;
    for (int i = 2; i < argc; ++i) sizes.push_back(std::atoi(argv[i]));
    if (sizes.empty()) sizes = {10000, 100000};
    fs::create_directories(work);

    std::printf("%8s %9s %8s %8s %9s %9s %8s %10s %9s\n", "pages", "output", "total", "parse",
                "generate", "render", "cp -r", "total/cp", "pages/s");
    double first = 0;
    int firstPages = 0;
    for (int pages : sizes) {
        const Result r = Measure(work, pages);
        std::printf("%8d %6.0f MB %7.2fs %7.2fs %8.2fs %8.2fs %7.2fs %9.2fx %9.0f\n", pages,
                    r.outputBytes / 1e6, r.total, r.parse, r.generate, r.renderOnly, r.copy,
                    r.total / r.copy, pages / r.total);
        std::printf("%8s generating again: %.2fs (%.2fx the first), %d written; after one page "
                    "changed: %.2fs, %d written\n",
                    "", r.again, r.again / r.generate, r.againWritten, r.oneChanged,
                    r.oneChangedWritten);
        if (firstPages == 0) {
            first = r.total;
            firstPages = pages;
        } else {
            std::printf("  %d pages took %.2fx the time of %d pages\n", pages, r.total / first,
                        firstPages);
        }
    }
    return 0;
}
