#pragma once

#include <QString>

// The preview's title hint: the title text of the element under the pointer
// shows in a small window once the pointer has rested on it for two ticks of
// a one-second timer, and goes after the twentieth tick, or at once when the
// pointer leaves the element or the view.
//
// The logic is kept apart from the timer and the windows, so that a test
// drives it tick by tick.
class TTitleHint {
public:
    // An HTML view whose titles are followed.
    class TViewer {
    public:
        virtual ~TViewer() = default;
        virtual QString TitleUnderMouse() const = 0;
        virtual bool MouseInside() const = 0;
    };
    // The timer and the hint window, which the main window owns.
    class TOwner {
    public:
        virtual ~TOwner() = default;
        // Shows the title in the hint window below the pointer.
        virtual void ShowHint(const QString& title) = 0;
        virtual void HideHint() = 0;
        virtual void SetTimerEnabled(bool enabled) = 0;
    };

    explicit TTitleHint(TOwner& owner) : FOwner(owner) {}

    // The pointer moved over viewer (viewerMouseMove); acts only while the
    // timer is off.
    void MouseMove(const TViewer* viewer);
    // One tick of the timer (Timer1Timer).
    void Tick();
    // Back to idle (StopTitleHint).
    void Stop();

    const TViewer* HintViewer() const { return FHintViewer; }
    const QString& LastTitle() const { return FLastTitle; }
    int HintTicks() const { return FHintTicks; }
    bool HintShown() const { return FHintShown; }
    bool TimerEnabled() const { return FTimerEnabled; }

private:
    void SetTimer(bool enabled);

    TOwner& FOwner;
    const TViewer* FHintViewer = nullptr;
    QString FLastTitle;
    int FHintTicks = 0;
    bool FHintShown = false;
    bool FTimerEnabled = false;
};
