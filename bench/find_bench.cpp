// Find in Site and the tree's filter on a synthetic site of 10,000 pages
// (about 25 MB), through the real window: keys go into the find panel's
// search box and the filter box as key events.
//
// Find: for a common word and a rare one, the time from the last key of the
// word to the first rows in the result list and to the end of the search;
// once with the copy of the site already taken (the word typed after a
// change settled), once right after a change of the document (the copy is
// taken again first). Filter: the time each key takes, its handling and the
// tree's relayout after it, typing words and emptying the box with Esc.
//
//   QT_QPA_PLATFORM=offscreen build/bin/find_bench [pages] [rounds]

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTemporaryDir>
#include <cstdio>
#include <vector>

#include "FindPanel.h"
#include "QuillmarkU.h"
#include "SiteFormat.h"
#include "SyntheticSite.h"
#include "TreeFilter.h"
#include "WindowBench.h"
#include "mekStrings.h"

namespace {

void Key(QWidget* to, int key, const QString& text = {}) {
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
    QCoreApplication::sendEvent(to, &press);
    QCoreApplication::sendEvent(to, &release);
}

void Type(QWidget* to, QChar c) {
    const int key = c.isLetter()  ? Qt::Key_A + (c.toUpper().unicode() - 'A')
                    : c.isDigit() ? Qt::Key_0 + (c.unicode() - '0')
                                  : Qt::Key_Space;
    Key(to, key, QString(c));
}

void Settle() {
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
}

struct FindTimes {
    std::vector<double> first, complete;
    int matches = 0;
};

// Types word into the empty search box; the clock runs from its last key.
// afterChange: the document changes first, so the search takes its copy
// anew.
void FindOnce(TQuillmarkF& window, const QString& word, bool afterChange, FindTimes& times) {
    TFindPanel* panel = window.FindPanel();
    panel->SearchBox->clear();
    for (int i = 0; i + 1 < word.size(); ++i) Type(panel->SearchBox, word[i]);
    WaitFor([&] { return !panel->Searching(); });
    if (afterChange) {
        // A change as one without a step makes it: the copy goes.
        TmekXMLNode2* notes = window.Tree().FindFirstPage("page5000")->EnsureChild(site::kNotes);
        notes->SetText(notes->Text() + "x");
        Settle();  // the window shows the change (its caption) before the next key
    }
    QElapsedTimer clock;
    bool first = false, done = false;
    double firstAt = 0, doneAt = 0;
    const auto added = QObject::connect(panel, &TFindPanel::ResultsAdded, [&] {
        if (!first) firstAt = clock.nsecsElapsed() / 1e6;
        first = true;
    });
    const auto ended = QObject::connect(panel, &TFindPanel::SearchEnded, [&] {
        doneAt = clock.nsecsElapsed() / 1e6;
        done = true;
    });
    clock.start();
    Type(panel->SearchBox, word.back());
    WaitFor([&] { return done; });
    QObject::disconnect(added);
    QObject::disconnect(ended);
    times.first.push_back(first ? firstAt : doneAt);
    times.complete.push_back(doneAt);
    times.matches = panel->ResultCount();
}

void Find(TQuillmarkF& window, const QString& word, int rounds) {
    for (const bool afterChange : {false, true}) {
        FindTimes times;
        for (int round = 0; round < rounds; ++round) FindOnce(window, word, afterChange, times);
        std::printf(
            "find \"%s\" (%d matches)%s: first rows median %5.1f ms, worst %5.1f ms; "
            "complete median %6.1f ms, worst %6.1f ms\n",
            word.toUtf8().constData(), times.matches,
            afterChange ? ", right after a change" : "                     ",
            Percentile(times.first, 0.5), Percentile(times.first, 1.0),
            Percentile(times.complete, 0.5), Percentile(times.complete, 1.0));
    }
}

// Types each word into the filter box and empties it with Esc; each key's
// handling, and the handling with the relayout and painting after it.
void Filter(TQuillmarkF& window, const QStringList& words, int rounds) {
    TTreeFilter* filter = window.Filter();
    window.findChild<QAction*>("FilterPages1")->trigger();
    std::vector<double> handling, total;
    QElapsedTimer clock;
    auto timed = [&](auto key) {
        clock.start();
        key();
        handling.push_back(clock.nsecsElapsed() / 1e6);
        Settle();
        total.push_back(clock.nsecsElapsed() / 1e6);
    };
    for (int round = 0; round < rounds; ++round) {
        for (const QString& word : words) {
            for (const QChar c : word) timed([&] { Type(filter, c); });
            timed([&] { Key(filter, Qt::Key_Escape); });
        }
    }
    std::printf(
        "filter, %zu keys: handling median %5.1f ms, p95 %5.1f ms, worst %5.1f ms; with the "
        "tree's relayout median %5.1f ms, p95 %5.1f ms, worst %5.1f ms\n",
        handling.size(), Percentile(handling, 0.5), Percentile(handling, 0.95),
        Percentile(handling, 1.0), Percentile(total, 0.5), Percentile(total, 0.95),
        Percentile(total, 1.0));
}

}  // namespace

int main(int argc, char** argv) {
    const int pages = argc > 1 ? std::atoi(argv[1]) : 10000;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 10;
    QTemporaryDir folder;
    const QString file = folder.filePath("synthetic.xml");
    const std::string text = SyntheticSiteText(pages);
    StringToFile(QFile::encodeName(file).toStdString(), text);
    return RunWithWindow(argc, argv, file, [&](TQuillmarkF& window) {
        std::printf("%d pages, %.1f MB\n", pages, text.size() / 1e6);
        QElapsedTimer clock;
        clock.start();
        window.findChild<QAction*>("FindInSite1")->trigger();
        Settle();
        std::printf("Ctrl+F: the panel shows and the site's texts are copied in %.1f ms\n",
                    clock.nsecsElapsed() / 1e6);
        Find(window, "quill", rounds);
        Find(window, "section 9999", rounds);
        Filter(window, {"page12", "number 77", "zzz"}, rounds);
    });
}
