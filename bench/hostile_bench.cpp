// Small hostile inputs that once took time out of all proportion to their
// size: an element with many attributes, the site check of many linked
// pages, and folders nested very deep. Each case is timed once, from the
// site text to the result.
//
//   build/bin/hostile_bench [work folder]

#include <cstdio>
#include <filesystem>
#include <string>

#include "PageRenderer.h"
#include "SiteCheck.h"
#include "SiteDocument.h"
#include "SiteGenerator.h"
#include "SiteTree.h"
#include "Stopwatch.h"
#include "mekError.h"

namespace fs = std::filesystem;

namespace {

std::string Site(const std::string& folderXml) {
    return "<quillmark><config><template>[content][links]</template></config><site>"
           "<folder id='site' homepage='p0'>" +
           folderXml + "</folder></site></quillmark>";
}

void Report(const char* what, std::size_t bytes, double seconds, const std::string& outcome) {
    std::printf("%-44s %8.2f MB %9.3f s  %s\n", what, bytes / 1e6, seconds, outcome.c_str());
}

void ManyAttributes(int count) {
    std::string text = "<quillmark a0='x'";
    for (int i = 1; i < count; ++i) text += " a" + std::to_string(i) + "='x'";
    text += "/>";
    const auto start = Clock::now();
    TmekXMLParser2 doc;
    doc.SetXmlText(text);
    Report(("read: " + std::to_string(count) + " attributes").c_str(), text.size(), Since(start),
           std::to_string(doc.Attributes().Count()) + " attributes");
}

void CheckLinkedPages(int pages) {
    std::string xml;
    for (int i = 0; i < pages; ++i) {
        xml += "<page id='p" + std::to_string(i) + "'><links>";
        for (int k = 1; k <= 10; ++k) {
            xml += "<link href='p" + std::to_string((i + k * 997) % pages) + "'/>";
        }
        xml += "</links></page>";
    }
    const std::string text = Site(xml);
    const auto start = Clock::now();
    TSiteDocument site;
    site.LoadText(text, "");
    TSiteTree tree(site.Doc());
    tree.Build();
    const TStringList problems = CheckSite(tree);
    Report(("check: " + std::to_string(pages) + " pages, 10 links each").c_str(), text.size(),
           Since(start), std::to_string(problems.size()) + " problems");
}

void GenerateNested(int levels, const fs::path& work) {
    std::string xml;
    for (int i = 0; i < levels; ++i)
        xml += "<folder id='f'><page id='p" + std::to_string(i) + "'/>";
    for (int i = 0; i < levels; ++i) xml += "</folder>";
    const std::string text = Site(xml);
    fs::remove_all(work);
    const auto start = Clock::now();
    std::string outcome;
    try {
        TSiteDocument site;
        site.LoadText(text, "");
        TSiteTree tree(site.Doc());
        tree.Build();
        TPageRenderer renderer(site, tree);
        TSiteGenerator generator(site, tree, renderer);
        const TGenerationReport report = generator.Generate(work.string() + "/");
        outcome = std::to_string(report.Pages) + " pages written";
    } catch (const EmekError& e) {
        outcome = std::string(e.what()).substr(0, 60);
    }
    Report(("generate: " + std::to_string(levels) + " nested folders").c_str(), text.size(),
           Since(start), outcome);
    fs::remove_all(work);
}

// Tags that all make the same file stem ("x", "x!", "x!!", ...), each of
// which takes the next free number, on one page that shows them.
void TagsOfOneStem(int tags) {
    // Runs of these after the x are no part of a stem.
    static constexpr std::string_view kMarks = "!#$%()*+-./:;=?@[]^_{|}~";
    std::string list = "x";
    for (int i = 1; i < tags; ++i) {
        list += ", x";
        for (int n = i; n > 0; n /= static_cast<int>(kMarks.size())) {
            list += kMarks[static_cast<std::size_t>(n) % kMarks.size()];
        }
    }
    const std::string text =
        "<quillmark><config><template>[tags]</template></config><site><folder id='site'>"
        "<page id='p' tags='" +
        list + "'/></folder></site></quillmark>";
    const auto start = Clock::now();
    TSiteDocument site;
    site.LoadText(text, "");
    TSiteTree tree(site.Doc());
    tree.Build();
    TPageRenderer renderer(site, tree);
    renderer.RenderPage(tree.FindFirstPage("p"));
    Report(("tags: " + std::to_string(tags) + " on one page, alike stems").c_str(), text.size(),
           Since(start), std::to_string(renderer.Posts().Tags().size()) + " tags");
}

}  // namespace

int main(int argc, char** argv) {
    const fs::path work = argc > 1 ? fs::path(argv[1]) : fs::temp_directory_path() / "qhostile";
    ManyAttributes(80000);
    CheckLinkedPages(10000);
    GenerateNested(1000, work);
    GenerateNested(16000, work);
    TagsOfOneStem(20000);
    return 0;
}
