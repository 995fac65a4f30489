#pragma once

#include <QDialog>
#include <QElapsedTimer>
#include <QTimer>
#include <atomic>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "PublishRun.h"

class QLabel;
class QListWidget;
class QProgressBar;
class QPushButton;
class TKeyring;
class TPrompts;
class TWindowSshPrompts;

// Site > Publish: the site's publish targets (Add, Edit, Remove), Publish,
// the progress of a publish (files and bytes done of all, the file being
// sent, the time so far, Cancel) and its outcome, which stays in the dialog.
// The publish runs on a thread of its own; what the connection asks (a new
// host key, a password) is asked in the window meanwhile. While the window
// generates what changed first, the dialog's commands wait, and closing it
// closes it once the generation has ended, with nothing sent.
class TPublishF : public QDialog {
    Q_OBJECT

public:
    using TRun = std::function<TPublishOutcome(const TPublishRequest&, TSshPrompts&,
                                               const TPublishHooks&, const std::atomic<bool>&)>;

    TPublishF(TPrompts& prompts, std::vector<TPublishTarget> targets, QWidget* parent = nullptr);
    ~TPublishF() override;

    // The window's part: makes the targets the site's (one step undo takes
    // back); generates what changed and says what to publish (raises
    // EmekError when it cannot); runs the publish; hears of one that
    // finished (its summary) or failed (its reason).
    std::function<void(const std::vector<TPublishTarget>&)> SetTargets;
    std::function<TPublishRequest(const TPublishTarget&)> Prepare;
    TRun Run;
    std::function<void(const QString&)> Finished;
    // The keyring passwords may be kept in; none: nothing is kept.
    const TKeyring* Keyring = nullptr;

    const std::vector<TPublishTarget>& Targets() const { return FTargets; }
    bool Running() const { return FWorker.joinable(); }

    QListWidget* lstTargets;
    QPushButton* cmdAdd;
    QPushButton* cmdEdit;
    QPushButton* cmdRemove;
    QPushButton* cmdPublish;
    QPushButton* cmdCancel;
    QPushButton* cmdClose;
    QProgressBar* barProgress;
    QLabel* lblCounts;
    QLabel* lblCurrent;
    QLabel* lblElapsed;
    QLabel* lblOutcome;

    void reject() override;

private:
    void ShowTargets(int select);
    void EditTarget(int index);  // -1: a new one
    void Publish();
    void ShowProgress(const TPublishProgress& progress);
    void Done(bool ok, const QString& text, const QStringList& warnings);
    void UpdateButtons();

    TPrompts& FPrompts;
    std::vector<TPublishTarget> FTargets;
    std::thread FWorker;
    std::atomic<bool> FCancel{false};
    // Prepare is under way: the window generates the site, and lets the
    // dialog paint meanwhile.
    bool FPreparing = false;
    bool FCloseWhenDone = false;
    std::unique_ptr<TWindowSshPrompts> FSshPrompts;
    QElapsedTimer FElapsed;
    QTimer FTicker;
};

// "1.2 MB", "41 MB", "980 bytes".
QString ByteCount(std::uint64_t bytes);
