// Renders every page of a site many times, as the preview does while the
// user types, and reports the time of one render per page.
//
//   build/bin/render_bench [site file] [rounds]

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "PageRenderer.h"
#include "SiteDocument.h"
#include "SiteTree.h"

// Times each page's renders in one unbroken run through a single shared renderer, then pools the
// samples of all pages, so the closing row weighs every page equally, whatever its size.
int main(int argc, char** argv) {
    const std::string file = argc > 1 ? argv[1] : QUILLMARK_DEMO;
    // Must be at least 1, because the percentiles below index into the sorted samples.
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 2000;

    TSiteDocument site;
    site.Load(file, "");
    TSiteTree tree(site.Doc());
    tree.Build();
    TPageRenderer renderer(site, tree);

    std::printf("%-12s %10s %10s %8s\n", "page", "median", "p95", "bytes");
    std::vector<double> all;
    tree.ForEach([&](const TSiteTree::Node* page) {
        if (!TSiteTree::IsPage(page)) return;
        std::vector<double> times;
        for (int i = 0; i < rounds; ++i) {
            const auto start = std::chrono::steady_clock::now();
            renderer.RenderPage(page);
            times.push_back(
                std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start)
                    .count());
        }
        std::sort(times.begin(), times.end());
        // With 2000 rounds these are times[1000], the upper of the two middle samples, and
        // times[1900]. The byte count is that of the last render, whose text the renderer still
        // holds.
        std::printf("%-12s %8.2f us %8.2f us %8zu\n", page->GetId().str().c_str(),
                    times[times.size() / 2], times[times.size() * 95 / 100],
                    renderer.Text().size());
        all.insert(all.end(), times.begin(), times.end());
    });
    // The pool is sorted only within each page's stretch, so it needs its own sort.
    std::sort(all.begin(), all.end());
    std::printf("%-12s %8.2f us %8.2f us\n", "all pages", all[all.size() / 2],
                all[all.size() * 95 / 100]);
    return 0;
}
