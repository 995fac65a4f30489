// Opens the window on a synthetic site (100,000 pages by default) and
// measures what a user of a large site waits for: from making the window to
// the tree shown with the home page previewed, Expand All, selecting 100
// pages in turn (each until its preview shows), and typing into the page
// editor (each keystroke's handling: text written, page rendered). Reports
// the window process's memory (resident, and its peak) against the size of
// the site file; the preview's own processes are not counted.
//
//   QT_QPA_PLATFORM=offscreen build/bin/window_bench [pages] [characters]

#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "EditorU.h"
#include "PreviewView.h"
#include "QuillmarkU.h"
#include "SiteFormat.h"
#include "SiteTreeView.h"
#include "SyntheticSite.h"
#include "WindowBench.h"

namespace {

// A line of /proc/self/status in MB (VmRSS, VmHWM).
double StatusMB(const std::string& key) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.compare(0, key.size() + 1, key + ":") == 0) {
            return std::stod(line.substr(key.size() + 1)) / 1024.0;
        }
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const int pages = argc > 1 ? std::atoi(argv[1]) : 100000;
    const int characters = argc > 2 ? std::atoi(argv[2]) : 100;

    QTemporaryDir folder;
    const std::string file = folder.path().toStdString() + "/synthetic.xml";
    // The site is made by a child process, so that none of the memory making
    // it took is counted for the window.
    if (const pid_t child = fork(); child == 0) {
        const std::string text = SyntheticSiteText(pages);
        std::ofstream(file, std::ios::binary) << text;
        _exit(0);
    } else {
        waitpid(child, nullptr, 0);
    }
    const double fileMB = std::ifstream(file, std::ios::binary | std::ios::ate).tellg() / 1048576.0;
    const double startMB = StatusMB("VmRSS");

    return RunWithWindow(argc, argv, QString::fromStdString(file), [&](TQuillmarkF& window) {
        std::setvbuf(stdout, nullptr, _IOLBF, 0);
        TPreviewView* viewer = window.Viewer();
        int shown = 0;
        QObject::connect(viewer, &TPreviewView::Shown, viewer, [&](int serial) { shown = serial; });
        const double loaded = MsSinceWindowStart();
        // The home page, previewed: the window shows it when it opens a
        // site; selecting it changes nothing then.
        TSiteTree::Node* home = window.Tree().FindFirstPage(
            window.Tree().Root()->GetAttribute(site::kHomePageAttr));
        window.SelectNode(home);
        WaitFor([&] { return viewer->Serial() > 0 && shown == viewer->Serial(); });
        const double previewed = MsSinceWindowStart();
        const double openMB = StatusMB("VmRSS");

        QElapsedTimer clock;
        clock.start();
        window.ExpandAll1Click();
        QCoreApplication::processEvents();
        const double expanded = clock.nsecsElapsed() / 1e6;
        const double expandedMB = StatusMB("VmRSS");

        // 100 pages spread over the site, found before the clock runs.
        std::vector<TSiteTree::Node*> chosen;
        for (int i = 0; i < 100; ++i) {
            chosen.push_back(
                window.Tree().FindFirstPage("page" + std::to_string((i * 7919L) % pages)));
        }
        std::vector<double> selections;
        for (TSiteTree::Node* page : chosen) {
            const qint64 start = clock.nsecsElapsed();
            window.SelectNode(page);
            WaitFor([&] { return shown == viewer->Serial(); });
            selections.push_back((clock.nsecsElapsed() - start) / 1e6);
        }

        // Typing at the end of the text of the page selected last.
        window.treeDblClick();
        WaitFor([&] { return shown == viewer->Serial(); });
        QPlainTextEdit* text = window.Editor()->editor;
        text->moveCursor(QTextCursor::End);
        std::vector<double> keystrokes;
        for (int i = 0; i < characters; ++i) {
            keystrokes.push_back(TypeLetter(text, i));
            QCoreApplication::processEvents();
        }
        WaitFor([&] { return shown == viewer->Serial(); });

        std::printf("Synthetic site: %d pages, %.1f MB file\n", pages, fileMB);
        std::printf("window made and site read:          %7.0f ms\n", loaded);
        std::printf("home page previewed:                %7.0f ms after the window was begun\n",
                    previewed);
        std::printf("Expand All:                         %7.0f ms (%d nodes)\n", expanded,
                    pages + pages / 100 + 1);
        std::printf("select 100 pages, each until shown: median %.1f ms, p95 %.1f ms, worst %.1f ms\n",
                    Percentile(selections, 0.5), Percentile(selections, 0.95),
                    Percentile(selections, 1.0));
        std::printf("typing %d characters in the page editor: median %.2f ms, p95 %.2f ms, worst %.2f ms\n",
                    characters, Percentile(keystrokes, 0.5), Percentile(keystrokes, 0.95),
                    Percentile(keystrokes, 1.0));
        std::printf(
            "window process memory (resident): before the window %.0f MB; site open %.0f MB "
            "(%.2fx the file); after Expand All %.0f MB (%.2fx); at the end %.0f MB (%.2fx); "
            "peak %.0f MB (%.2fx)\n",
            startMB, openMB, openMB / fileMB, expandedMB, expandedMB / fileMB,
            StatusMB("VmRSS"), StatusMB("VmRSS") / fileMB, StatusMB("VmHWM"),
            StatusMB("VmHWM") / fileMB);
    });
}
