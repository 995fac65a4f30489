/*
 * A small state machine: MouseMove starts the timer on a new title, Tick counts and shows or hides
 * the hint, and Stop returns to idle.
 */
#include "TitleHint.h"

void TTitleHint::SetTimer(bool enabled) {
    FTimerEnabled = enabled;
    FOwner.SetTimerEnabled(enabled);
}

void TTitleHint::MouseMove(const TViewer* viewer) {
    if (FTimerEnabled || !viewer) return;
    FHintViewer = viewer;
    const QString title = viewer->TitleUnderMouse();
    if (title.isEmpty()) {
        FLastTitle.clear();
    } else if (title != FLastTitle) {
        FHintTicks = 0;
        SetTimer(true);
        FLastTitle = title;
    }
}

void TTitleHint::Tick() {
    if (!FHintViewer) {
        Stop();
        return;
    }
    ++FHintTicks;
    const QString title = FHintViewer->TitleUnderMouse();
    if (title.isEmpty() || !FHintViewer->MouseInside()) {
        FLastTitle.clear();
        Stop();
    } else if (title != FLastTitle) {
        // The count starts again while the timer runs on, so the new title also waits two ticks.
        FHintTicks = 0;
        FLastTitle = title;
        FOwner.HideHint();
        FHintShown = false;
    } else if (FHintTicks > 20) {
        // FLastTitle is kept, so MouseMove does not bring the hint back while the pointer stays on
        // the same title.
        Stop();
    } else if (FHintTicks >= 2 && !FHintShown) {
        FOwner.ShowHint(title);
        FHintShown = true;
    }
}

void TTitleHint::Stop() {
    SetTimer(false);
    FOwner.HideHint();
    FHintShown = false;
    FHintViewer = nullptr;
}
