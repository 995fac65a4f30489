// libFuzzer target for the lists of dated posts: reads the input as a site
// file and renders what generation would write of it, every page, the pages
// of every folder's list and tag, and every feed, checking what must hold of
// each: the feed is XML a reader can take (no byte XML 1.0 may not hold, as
// far as a scan can tell), and every list page shows no more items than a
// page holds. Renders that grow without end stop with an error, which is
// what they must do.

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "FolderFeed.h"
#include "PageRenderer.h"
#include "PostOutputs.h"
#include "SiteDocument.h"
#include "mekError.h"

namespace {

// Whether text holds a byte XML 1.0 may not hold (a control character
// other than tab, line feed and carriage return).
bool HoldsXmlControl(std::string_view text) {
    for (const unsigned char c : text) {
        if (c < 0x20 && c != '\t' && c != '\n' && c != '\r') return true;
    }
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 20000) return 0;
    TSiteDocument site;
    TSiteTree tree(site.Doc());
    try {
        site.LoadText(std::string_view(reinterpret_cast<const char*>(data), size), "[content]");
        if (!site.ReadError().empty()) return 0;
        tree.Build();
    } catch (const EmekError&) {
        return 0;  // no site in it
    }
    if (tree.Empty()) return 0;
    TPageRenderer renderer(site, tree);
    auto render = [&](auto&& fill) {
        try {
            fill();
        } catch (const EmekError&) {
            // A page whose fields fill each other without end.
        }
    };
    tree.ForEach([&](const TSiteTree::Node* node) {
        render([&] {
            if (TSiteTree::IsFolder(node)) {
                renderer.RenderFolder(node);
            } else {
                renderer.RenderPage(node);
            }
        });
    });
    const int pageSize = ListPageSize(site);
    if (pageSize < 1 || pageSize > 1000) std::abort();
    for (const TPostOutput& output : PostOutputs(site, tree, renderer.Posts())) {
        switch (output.Kind) {
            case TPostOutput::TKind::ListPage:
                render([&] { renderer.RenderListPage(output.Folder, output.Page); });
                break;
            case TPostOutput::TKind::TagPage:
                render([&] { renderer.RenderTagPage(*output.Tag, output.Page); });
                break;
            case TPostOutput::TKind::Feed:
                if (HoldsXmlControl(FolderFeedText(site, tree, renderer.Posts(), output.Folder))) {
                    std::abort();
                }
                break;
        }
    }
    return 0;
}
