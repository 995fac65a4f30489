#include "WindowBench.h"

#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>

#include "PreviewView.h"
#include "Prompts.h"
#include "QuillmarkU.h"

namespace {

QElapsedTimer windowStart;

}  // namespace

double TypeLetter(QWidget* widget, int i) {
    const QString typed(QChar('a' + i % 26));
    QKeyEvent press(QEvent::KeyPress, Qt::Key_A + i % 26, Qt::NoModifier, typed);
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_A + i % 26, Qt::NoModifier, typed);
    QElapsedTimer clock;
    clock.start();
    QCoreApplication::sendEvent(widget, &press);
    const double handled = clock.nsecsElapsed() / 1e6;
    QCoreApplication::sendEvent(widget, &release);
    return handled;
}

double MsSinceWindowStart() {
    return windowStart.nsecsElapsed() / 1e6;
}

int RunWithDemoWindow(int argc, char** argv, const std::function<void(TQuillmarkF&)>& bench) {
    return RunWithWindow(argc, argv, QUILLMARK_DEMO, bench);
}

int RunWithWindow(int argc, char** argv, const QString& site,
                  const std::function<void(TQuillmarkF&)>& bench) {
    if (::geteuid() == 0) qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    TPreviewView::PrepareApplication();
    QApplication app(argc, argv);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    // Copies of unsaved changes go to a folder of this run's own: a copy a
    // killed run left behind must not stop the next one with its question.
    // So does the settings file: a run neither reads the user's nor writes
    // anything outside its own folders.
    QTemporaryDir recovery;
    QTemporaryDir settings;
    windowStart.start();
    TQuillmarkF window(QCoreApplication::applicationDirPath() + "/",
                       settings.filePath("quillmark.ini"), std::make_unique<TDialogPrompts>(),
                       recovery.path());
    window.resize(1200, 800);
    window.show();
    window.LoadSite(site);
    bench(window);
    return 0;
}

double Percentile(std::vector<double> values, double fraction) {
    std::sort(values.begin(), values.end());
    return values[static_cast<std::size_t>(fraction * (values.size() - 1))];
}
