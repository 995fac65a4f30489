// Types 200 characters into the page editor's text box of a demo page. Each
// keystroke writes the page's text and re-renders the preview; measures the
// keystroke's own handling (key event in, text written, page rendered, the
// preview handed the new text) and the time from the last keystroke until
// the preview shows the final text.
//
//   QT_QPA_PLATFORM=offscreen build/bin/editor_bench [characters] [interval ms]

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <algorithm>
#include <cstdio>
#include <vector>

#include "EditorU.h"
#include "PreviewView.h"
#include "QuillmarkU.h"
#include "WindowBench.h"

namespace {

void Pause(int milliseconds) {
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < milliseconds) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, milliseconds - clock.elapsed());
    }
}

}  // namespace

int main(int argc, char** argv) {
    const int characters = argc > 1 ? std::atoi(argv[1]) : 200;
    const int interval = argc > 2 ? std::atoi(argv[2]) : 50;
    return RunWithDemoWindow(argc, argv, [&](TQuillmarkF& window) {
        TPreviewView* viewer = window.Viewer();
        int shown = 0;
        QObject::connect(viewer, &TPreviewView::Shown, viewer, [&](int serial) { shown = serial; });
        window.SelectNode(window.Tree().FindFirstPage("story"));
        window.treeDblClick();
        WaitFor([&] { return shown == viewer->Serial(); });

        QPlainTextEdit* text = window.Editor()->editor;
        text->moveCursor(QTextCursor::End);
        std::vector<double> handling;
        QElapsedTimer clock;
        clock.start();
        qint64 last = 0;
        for (int i = 0; i < characters; ++i) {
            handling.push_back(TypeLetter(text, i));
            last = clock.nsecsElapsed();
            if (i + 1 < characters) Pause(interval);
        }
        const int final = viewer->Serial();
        WaitFor([&] { return shown >= final; });
        const double settle = (clock.nsecsElapsed() - last) / 1e6;

        std::printf("%d characters, one every %d ms, into the text of the demo page \"story\"\n",
                    characters, interval);
        std::printf(
            "keystroke handling (write and render): median %.3f ms, p95 %.3f ms, worst %.3f ms\n",
            Percentile(handling, 0.5), Percentile(handling, 0.95), Percentile(handling, 1.0));
        std::printf("preview showing the final text: %.1f ms after the last keystroke\n", settle);
    });
}
