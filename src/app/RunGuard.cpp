#include "RunGuard.h"

#include <QCoreApplication>
#include <QTimer>
#include <QWidget>
#include <algorithm>

TRunGuard::TRun::TRun(TRunGuard& guard) : FGuard(guard) {
    FClock.start();
    FGuard.Begin();
}

TRunGuard::TRun::~TRun() {
    FGuard.End();
}

bool TRunGuard::TRun::PauseDue() const {
    const qint64 elapsed = FClock.elapsed();
    return elapsed >= FGuard.FFirstPause && (FPaused < 0 || elapsed - FPaused >= kPauseInterval);
}

void TRunGuard::TRun::Pause() {
    FGuard.HoldWindows();
    FPaused = FClock.elapsed();
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void TRunGuard::Begin() {
    ++FDepth;
}

void TRunGuard::End() {
    if (--FDepth > 0) return;
    ReleaseWindows();
    // From the event loop: the run ends inside the command that started it,
    // which is still under way.
    if (!FWaiting.empty()) QTimer::singleShot(0, this, &TRunGuard::RunWaiting);
}

bool TRunGuard::Refuses(const QString& command) {
    if (!Busy()) return false;
    emit Refused(command +
                 " is not possible while the site is being generated; try again when it is done.");
    return true;
}

void TRunGuard::WhenIdle(const QString& key, std::function<void()> work) {
    if (!Busy()) {
        work();
        return;
    }
    const auto same = std::find_if(FWaiting.begin(), FWaiting.end(),
                                   [&](const auto& waiting) { return waiting.first == key; });
    if (same != FWaiting.end()) {
        same->second = std::move(work);
    } else {
        FWaiting.emplace_back(key, std::move(work));
    }
}

void TRunGuard::RunWaiting() {
    if (Busy()) return;  // another run began meanwhile: its end runs them
    const auto waiting = std::exchange(FWaiting, {});
    for (const auto& entry : waiting) entry.second();
}

void TRunGuard::HoldWindows() {
    if (FHolding) return;
    FHolding = true;
    for (const QPointer<QWidget>& window : FHold) {
        if (!window || !window->isEnabled()) continue;
        FHeld.emplace_back(window, window->focusWidget());
        window->setEnabled(false);
    }
}

void TRunGuard::ReleaseWindows() {
    FHolding = false;
    for (const auto& [window, focus] : std::exchange(FHeld, {})) {
        if (!window) continue;
        window->setEnabled(true);
        // Disabling took the keyboard from the box; it gets it back, in
        // its window (which it does not bring to the front).
        if (focus && focus->window() == window) focus->setFocus();
    }
}
