// What the undo history costs on a synthetic 10,000-page site: typing 10,000
// characters into one page (one step per pause, and the worst case of a step
// per key), and a thousand node commands. Memory is the heap in use as
// malloc counts it, before and after, and what the journal says it holds.
//
//   build/bin/undo_bench [pages]

#include <malloc.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "NodeCommands.h"
#include "SiteDocument.h"
#include "SiteFormat.h"
#include "SiteTree.h"
#include "Stopwatch.h"
#include "SyntheticSite.h"
#include "UndoJournal.h"

namespace {

std::size_t HeapInUse() {
    return mallinfo2().uordblks;
}

void Report(const char* what, std::size_t heapBefore, const TUndoJournal& journal, double seconds) {
    const double grown = (static_cast<double>(HeapInUse()) - heapBefore) / 1e6;
    std::printf("%-52s heap +%7.3f MB  journal %7.3f MB  %6.3f s\n", what, grown,
                journal.MemoryUsed() / 1e6, seconds);
}

// Types 10,000 characters at the end of the page's text, one keystroke a
// step as the page editor makes them; a key comes every 150 ms, and after
// every burstLength keys the typist pauses for two seconds.
void Type(TSiteDocument& site, TSiteTree::Node* page, int burstLength, const char* what) {
    TUndoJournal& journal = site.Journal();
    journal.Clear();
    const std::size_t before = HeapInUse();
    const auto start = Clock::now();
    auto now = TUndoJournal::Clock::now();
    TmekXMLNode2* text = page->EnsureChild(site::kDescription);
    std::string typed = text->Text();
    for (int key = 0; key < 10000; ++key) {
        typed += static_cast<char>('a' + key % 26);
        now += std::chrono::milliseconds(150);
        if (key % burstLength == 0) now += std::chrono::seconds(2);
        journal.Begin("Text of page", "text", now);
        text->SetText(typed);
        journal.End();
    }
    Report(what, before, journal, Since(start));
}

}  // namespace

int main(int argc, char** argv) {
    const int pages = argc > 1 ? std::atoi(argv[1]) : 10000;
    TSiteDocument site;
    site.LoadText(SyntheticSiteText(pages), "");
    TSiteTree tree(site.Doc());
    tree.Build();
    std::vector<TSiteTree::Node*> nodes;
    tree.ForEach([&](TSiteTree::Node* node) { nodes.push_back(node); });
    std::printf("site: %d pages, %.1f MB as written\n", pages,
                site.Doc().GetXmlText().size() / 1e6);

    Type(site, nodes[nodes.size() / 2], 20, "typing 10,000 characters, a pause every 20");
    Type(site, nodes[nodes.size() / 3], 1, "typing 10,000 characters, each its own step");

    // A thousand commands: add, rename (references follow), delete, homepage.
    TUndoJournal& journal = site.Journal();
    journal.Clear();
    std::mt19937 random(1);
    const std::size_t before = HeapInUse();
    const auto start = Clock::now();
    for (int i = 0; i < 1000; ++i) {
        TSiteTree::Node* node = nodes[random() % nodes.size()];
        const TUndoScope step(&journal, "command");
        if (!tree.Contains(node)) continue;
        switch (i % 4) {
            case 0:
                if (TSiteTree::IsFolder(node)) AddPage(node, "added" + std::to_string(i));
                break;
            case 1:
                RenameNode(tree, node, "renamed" + std::to_string(i));
                break;
            case 2:
                if (TSiteTree::IsPage(node)) DeleteNode(tree, node);
                break;
            default:
                if (TSiteTree::IsPage(node)) SetHomePage(tree, node);
                break;
        }
    }
    Report("a thousand node commands", before, journal, Since(start));
    const auto undoStart = Clock::now();
    while (journal.CanUndo()) journal.Undo();
    std::printf("undoing all of them: %.3f s\n", Since(undoStart));
    return 0;
}
