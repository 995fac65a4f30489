#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <utility>
#include <vector>

class QWidget;

// The window's busy state: a run under way that reads the site document on
// threads of its own (a generation, and the generation a publish starts
// with) while the window goes on painting. Meanwhile nothing may replace,
// close or change the document: the commands that would are refused, with a
// line saying why (Refused); the windows that change it as the user types
// are held (disabled) while the run lets the window paint; and what has to
// happen all the same (the check of the site file on disk, which may read
// the file again) waits until the last run has ended.
class TRunGuard : public QObject {
    Q_OBJECT

public:
    // A run lets the window paint once it has taken kFirstPause
    // milliseconds, and then every kPauseInterval.
    static constexpr int kFirstPause = 300;
    static constexpr int kPauseInterval = 100;

    // One run, from its making to its end. Runs nest (a publish's
    // preparation holds one around its generation): the window is busy until
    // the outermost one ends.
    class TRun {
    public:
        explicit TRun(TRunGuard& guard);
        ~TRun();
        TRun(const TRun&) = delete;
        TRun& operator=(const TRun&) = delete;

        // True when it is time to let the window paint.
        bool PauseDue() const;
        // Lets the window paint and hear from the system: timers, the window
        // coming to the front, what other threads send it. The user's input
        // (keys, clicks, closing the window) waits until the run has ended,
        // as Qt holds it back meanwhile.
        void Pause();
        // Milliseconds since the run began.
        qint64 Elapsed() const { return FClock.elapsed(); }

    private:
        TRunGuard& FGuard;
        QElapsedTimer FClock;
        qint64 FPaused = -1;  // when it last let the window paint; -1: never
    };

    explicit TRunGuard(QObject* parent = nullptr) : QObject(parent) {}

    bool Busy() const { return FDepth > 0; }
    // For a command that would replace, close or change the document, named
    // as the user knows it ("Open", "Replace All", "Closing the window"):
    // true when a run is under way, which Refused then says; the command
    // does nothing.
    bool Refuses(const QString& command);
    // Runs work at once when no run is under way; otherwise once, from the
    // event loop, after the last run has ended. Work waiting under the same
    // key is replaced.
    void WhenIdle(const QString& key, std::function<void()> work);
    // A window that changes the document as the user types in it (the page
    // editor): disabled while a run lets the window paint, and enabled again,
    // with the keyboard where it was in it, when the run has ended.
    void Hold(QWidget* window) { FHold.emplace_back(window); }
    // How long a run goes before it first lets the window paint (tests make
    // it 0: at its first step).
    void SetFirstPause(int milliseconds) { FFirstPause = milliseconds; }

signals:
    // A command was refused: the reason, for the status bar.
    void Refused(const QString& message);

private:
    void Begin();
    void End();
    // Disables the held windows (at a run's first pause), or enables them
    // again (at its end).
    void HoldWindows();
    void ReleaseWindows();
    void RunWaiting();

    int FDepth = 0;
    int FFirstPause = kFirstPause;
    std::vector<QPointer<QWidget>> FHold;
    // The windows disabled for the run, with the box that had the keyboard.
    std::vector<std::pair<QPointer<QWidget>, QPointer<QWidget>>> FHeld;
    bool FHolding = false;
    std::vector<std::pair<QString, std::function<void()>>> FWaiting;
};
