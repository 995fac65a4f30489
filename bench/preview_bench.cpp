// Types into a page as the page editor does: every keystroke writes the
// page's text and renders the preview again; measures, for each keystroke,
// the time until the view shows its text, and the longest time the event
// loop was blocked. First on a page of the demo site, then on a page with
// 1 MB of HTML, then on two Markdown pages of 1 MB, one written as an
// article, one dense with tables (each converted at every keystroke).
//
//   QT_QPA_PLATFORM=offscreen build/bin/preview_bench [keystrokes] [interval ms]

#include <QElapsedTimer>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <map>
#include <vector>

#include "MarkdownText.h"
#include "PreviewView.h"
#include "QuillmarkU.h"
#include "SiteFormat.h"
#include "WindowBench.h"

namespace {

struct Figures {
    double median, p95, worst, blocked;
};

Figures Type(TQuillmarkF& window, TSiteTree::Node* page, int keystrokes, int interval) {
    TPreviewView* viewer = window.Viewer();
    window.SelectNode(page);
    WaitFor([&] { return viewer->Serial() > 0; });
    int shown = 0;
    const QMetaObject::Connection showing =
        QObject::connect(viewer, &TPreviewView::Shown, viewer, [&](int serial) { shown = serial; });
    WaitFor([&] { return shown == viewer->Serial(); });

    // The longest gap between the ticks of a fast timer: how long the loop
    // was kept from other events.
    QElapsedTimer clock;
    clock.start();
    qint64 lastTick = clock.elapsed();
    qint64 blocked = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        const qint64 now = clock.elapsed();
        blocked = std::max(blocked, now - lastTick);
        lastTick = now;
    });
    ticker.start(1);

    TmekXMLNode2* description = page->EnsureChild(site::kDescription);
    std::string text = description->Text();
    // Keystrokes not shown yet: the first serial that holds each -> its time.
    // The window renders a keystroke that comes while an update is on its
    // way once that update shows, as the next serial.
    std::multimap<int, qint64> typedAt;
    std::vector<double> latencies;
    const QMetaObject::Connection measuring =
        QObject::connect(viewer, &TPreviewView::Shown, viewer, [&](int serial) {
            // A text shows, and so do the ones it replaced before they showed.
            const qint64 now = clock.nsecsElapsed();
            for (auto it = typedAt.begin(); it != typedAt.end() && it->first <= serial;) {
                latencies.push_back((now - it->second) / 1e6);
                it = typedAt.erase(it);
            }
        });

    int typed = 0;
    QTimer typist;
    QObject::connect(&typist, &QTimer::timeout, [&] {
        if (typed == keystrokes) return;
        ++typed;
        text += static_cast<char>('a' + typed % 26);
        const qint64 start = clock.nsecsElapsed();
        description->SetText(text);
        const int before = viewer->Serial();
        window.PreviewNode(page);
        typedAt.emplace(viewer->Serial() > before ? viewer->Serial() : before + 1, start);
    });
    typist.start(interval);
    WaitFor([&] { return typed == keystrokes && typedAt.empty(); });
    typist.stop();
    ticker.stop();
    QObject::disconnect(showing);
    QObject::disconnect(measuring);
    return {Percentile(latencies, 0.5), Percentile(latencies, 0.95), Percentile(latencies, 1.0),
            static_cast<double>(blocked)};
}

// About 1 MB of Markdown as a long article has it: numbered sections of a
// heading and paragraphs with emphasis, links and strikethrough, a short
// list in each, a table in every tenth; a paragraph last, where typing goes.
// Dense is a table and a list in every section of two lines: six times the
// elements of the same text in paragraphs.
std::string MarkdownMegabyte(bool dense) {
    std::string text;
    for (int n = 1; text.size() < 1024 * 1024; ++n) {
        const std::string i = std::to_string(n);
        text += "## Day " + i + "\r\n\r\n";
        for (int p = 0; p < (dense ? 1 : 3); ++p) {
            text += "Fresh *bread*, **honest** pastries and a [pot of tea](visit.html) by the water, ";
            text += "baked on day " + i + ".\r\nAsk for the ~~old~~ new loaf.";
            if (!dense) {
                text += " The ovens are lit before dawn and the first loaves leave them at six; ";
                text += "what is left at closing goes to the shelter down the road.";
            }
            text += "\r\n\r\n";
        }
        text += "- rye and spelt\r\n- croissants\r\n- tarts of the season\r\n\r\n";
        if (dense || n % 10 == 0) {
            text += "| Loaf | Price | Left |\r\n|------|------:|:----:|\r\n";
            text += "| rye | 4.20 | " + i + " |\r\n| spelt | 4.80 | 12 |\r\n\r\n";
        }
    }
    return text + "Thank you for reading: ";
}

void Print(const char* what, const Figures& f) {
    std::printf(
        "%-34s median %6.1f ms   p95 %6.1f ms   worst %6.1f ms   loop blocked at most %3.0f ms\n",
        what, f.median, f.p95, f.worst, f.blocked);
}

}  // namespace

int main(int argc, char** argv) {
    const int keystrokes = argc > 1 ? std::atoi(argv[1]) : 200;
    const int interval = argc > 2 ? std::atoi(argv[2]) : 50;
    return RunWithDemoWindow(argc, argv, [&](TQuillmarkF& window) {
        std::printf("%d keystrokes, one every %d ms\n", keystrokes, interval);
        Print("demo site, page \"index\":",
              Type(window, window.Tree().FindFirstPage("index"), keystrokes, interval));

        TSiteTree::Node* big = window.Tree().FindFirstPage("faq");
        std::string megabyte;
        while (megabyte.size() < 1024 * 1024) {
            megabyte += "<p>Fresh bread, honest pastries and a pot of tea by the water.</p>\r\n";
        }
        big->EnsureChild(site::kDescription)->SetText(megabyte);
        Print("page with 1 MB of text:", Type(window, big, keystrokes, interval));

        for (const bool dense : {false, true}) {
            TSiteTree::Node* markdown = window.Tree().FindFirstPage(dense ? "team" : "story");
            markdown->SetAttribute(site::kFormatAttr, site::kMarkdown);
            const std::string text = MarkdownMegabyte(dense);
            markdown->EnsureChild(site::kDescription)->SetText(text);
            Print(dense ? "page with 1 MB of dense Markdown:" : "page with 1 MB of Markdown:",
                  Type(window, markdown, keystrokes, interval));
            // Of each keystroke's time, this much is the conversion alone.
            std::vector<double> conversions;
            for (int i = 0; i < 20; ++i) {
                QElapsedTimer clock;
                clock.start();
                const std::string html = MarkdownToHtml(text, TSiteEncoding("ISO-8859-1"));
                conversions.push_back(clock.nsecsElapsed() / 1e6);
            }
            std::printf("  of which Markdown to HTML, %zu KB to %zu KB: median %.1f ms\n",
                        text.size() >> 10, MarkdownToHtml(text, TSiteEncoding("ISO-8859-1")).size() >> 10,
                        Percentile(conversions, 0.5));
        }
    });
}
