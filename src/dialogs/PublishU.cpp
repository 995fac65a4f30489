/*
 * Runs the publish dialog: it keeps the list of targets, has the window prepare a request, and
 * sends it on a worker thread. Publish calls Prepare on the GUI thread, then starts the worker,
 * which calls Run and reports back through calls queued to the GUI thread. Done ends both a failed
 * preparation and a finished run, and joins the worker. Until that join Running() stays true,
 * which keeps the target commands off. Cancelling and closing only set flags, which the run and
 * Done act on later.
 */
#include "PublishU.h"

#include <QCoreApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QLocale>
#include <QProgressBar>
#include <QPushButton>
#include <QThread>
#include <QVBoxLayout>
#include <chrono>

#include "Prompts.h"
#include "PublishTargetU.h"
#include "WindowSshPrompts.h"
#include "mekError.h"

namespace {

QString TargetText(const TPublishTarget& target) {
    QString text = QString::fromStdString(target.Id) + "  " + QString::fromStdString(target.To);
    if (!target.Branch.empty()) text += "  (" + QString::fromStdString(target.Branch) + ")";
    return text;
}

// Fixed to English grouping whatever the system's locale: 12345 gives "12,345".
QString Grouped(std::size_t number) {
    return QLocale(QLocale::English).toString(static_cast<qulonglong>(number));
}

}  // namespace

QString ByteCount(std::uint64_t bytes) {
    if (bytes < 1000) return QString::number(bytes) + (bytes == 1 ? " byte" : " bytes");
    const double kilo = bytes / 1000.0;
    if (kilo < 1000) return QString::number(kilo, 'f', kilo < 10 ? 1 : 0) + " kB";
    const double mega = kilo / 1000.0;
    if (mega < 1000) return QString::number(mega, 'f', mega < 10 ? 1 : 0) + " MB";
    return QString::number(mega / 1000.0, 'f', 1) + " GB";
}

TPublishF::TPublishF(TPrompts& prompts, std::vector<TPublishTarget> targets, QWidget* parent)
    : QDialog(parent), FPrompts(prompts), FTargets(std::move(targets)) {
    setWindowTitle("Publish");
    auto* layout = new QVBoxLayout(this);
    auto* targetsRow = new QHBoxLayout;
    lstTargets = new QListWidget(this);
    lstTargets->setMinimumWidth(420);
    targetsRow->addWidget(lstTargets, 1);
    auto* targetButtons = new QVBoxLayout;
    cmdAdd = new QPushButton("&Add...", this);
    cmdEdit = new QPushButton("&Edit...", this);
    cmdRemove = new QPushButton("&Remove", this);
    for (QPushButton* button : {cmdAdd, cmdEdit, cmdRemove}) {
        // An auto-default button would take over Enter when focused; without it Enter stays with
        // Publish.
        button->setAutoDefault(false);
        targetButtons->addWidget(button);
    }
    targetButtons->addStretch();
    targetsRow->addLayout(targetButtons);
    layout->addLayout(targetsRow);

    barProgress = new QProgressBar(this);
    // A range of 0 to 0 would show a busy bar, so an idle one gets 0 to 1.
    barProgress->setRange(0, 1);
    barProgress->setValue(0);
    layout->addWidget(barProgress);
    auto* counts = new QHBoxLayout;
    lblCounts = new QLabel(this);
    lblElapsed = new QLabel(this);
    counts->addWidget(lblCounts, 1);
    counts->addWidget(lblElapsed);
    layout->addLayout(counts);
    lblCurrent = new QLabel(this);
    // File names are shown literally, even where they look like markup.
    lblCurrent->setTextFormat(Qt::PlainText);
    layout->addWidget(lblCurrent);
    lblOutcome = new QLabel(this);
    lblOutcome->setWordWrap(true);
    lblOutcome->setTextFormat(Qt::PlainText);
    lblOutcome->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(lblOutcome);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    cmdPublish = new QPushButton("&Publish", this);
    cmdPublish->setDefault(true);
    cmdCancel = new QPushButton("Cancel", this);
    cmdCancel->setAutoDefault(false);
    cmdClose = new QPushButton("Close", this);
    cmdClose->setAutoDefault(false);
    buttons->addWidget(cmdPublish);
    buttons->addWidget(cmdCancel);
    buttons->addWidget(cmdClose);
    layout->addLayout(buttons);

    connect(cmdAdd, &QPushButton::clicked, this, [this] { EditTarget(-1); });
    connect(cmdEdit, &QPushButton::clicked, this, [this] { EditTarget(lstTargets->currentRow()); });
    connect(lstTargets, &QListWidget::itemDoubleClicked, this,
            [this] { EditTarget(lstTargets->currentRow()); });
    connect(cmdRemove, &QPushButton::clicked, this, [this] {
        const int row = lstTargets->currentRow();
        if (row < 0 || Running()) return;
        FTargets.erase(FTargets.begin() + row);
        if (SetTargets) SetTargets(FTargets);
        // Selects the row that moved up into the gap, or the new last one: removing row 2 of three
        // selects row 1. Removing the only target gives -1, no selection.
        ShowTargets(std::min<int>(row, static_cast<int>(FTargets.size()) - 1));
    });
    connect(lstTargets, &QListWidget::currentRowChanged, this, [this] { UpdateButtons(); });
    connect(cmdPublish, &QPushButton::clicked, this, &TPublishF::Publish);
    // Only raises the flag that Run was given by reference. The worker goes on until Run returns,
    // and Done then replaces this text.
    connect(cmdCancel, &QPushButton::clicked, this, [this] {
        FCancel = true;
        cmdCancel->setEnabled(false);
        lblOutcome->setText("Cancelling: the files under way are finished first...");
    });
    connect(cmdClose, &QPushButton::clicked, this, &TPublishF::reject);
    FTicker.setInterval(200);
    connect(&FTicker, &QTimer::timeout, this, [this] {
        lblElapsed->setText(QString::number(FElapsed.elapsed() / 1000.0, 'f', 1) + " s");
    });
    ShowTargets(FTargets.empty() ? -1 : 0);
}

// The worker uses this object's members, so it must have ended before they are destroyed;
// destroying a joinable std::thread would also terminate the program.
TPublishF::~TPublishF() {
    FCancel = true;
    if (FWorker.joinable()) FWorker.join();
}

void TPublishF::ShowTargets(int select) {
    lstTargets->clear();
    for (const TPublishTarget& target : FTargets) lstTargets->addItem(TargetText(target));
    if (FTargets.empty()) {
        lblOutcome->setText("Add a place to publish to: a folder on a server (SFTP) or a branch "
                            "of a git repository.");
    }
    lstTargets->setCurrentRow(select);
    // Called explicitly because the selection signal stays silent when the row does not change, as
    // with an empty list.
    UpdateButtons();
}

// Cancel is offered only while the worker runs, not during Prepare, and goes off once a cancel was
// asked for.
void TPublishF::UpdateButtons() {
    const bool running = Running() || FPreparing;
    const bool selected = lstTargets->currentRow() >= 0;
    cmdAdd->setEnabled(!running);
    cmdEdit->setEnabled(!running && selected);
    cmdRemove->setEnabled(!running && selected);
    lstTargets->setEnabled(!running);
    cmdPublish->setEnabled(!running && selected);
    cmdCancel->setEnabled(Running() && !FCancel);
}

void TPublishF::EditTarget(int index) {
    if (Running() || index >= static_cast<int>(FTargets.size())) return;
    std::vector<TPublishTarget> others = FTargets;
    TPublishTarget target;
    if (index >= 0) {
        target = FTargets[static_cast<std::size_t>(index)];
        // The edited target is taken out of the others, or keeping its own id would count as a
        // clash.
        others.erase(others.begin() + index);
    }
    auto* editor = new TPublishTargetF(target, std::move(others), this);
    editor->setAttribute(Qt::WA_DeleteOnClose);
    // open() returns at once, so the result is taken here. The editor is modal to this dialog, so
    // the list cannot be changed by its buttons meanwhile and index still fits.
    connect(editor, &QDialog::accepted, this, [this, editor, index] {
        const TPublishTarget edited = editor->Target();
        int row = index;
        if (index < 0) {
            FTargets.push_back(edited);
            row = static_cast<int>(FTargets.size()) - 1;
        } else {
            FTargets[static_cast<std::size_t>(index)] = edited;
        }
        if (SetTargets) SetTargets(FTargets);
        ShowTargets(row);
    });
    editor->open();
}

void TPublishF::Publish() {
    const int row = lstTargets->currentRow();
    if (Running() || FPreparing || row < 0 || !Prepare || !Run) return;
    const TPublishTarget target = FTargets[static_cast<std::size_t>(row)];
    lblOutcome->setText("Generating what changed...");
    barProgress->setRange(0, 1);
    barProgress->setValue(0);
    lblCounts->clear();
    lblCurrent->clear();
    FElapsed.start();
    TPublishRequest request;
    // Set before Prepare, which lets the dialog handle events: a second Publish is turned away and
    // reject() waits instead of closing.
    FPreparing = true;
    UpdateButtons();
    try {
        request = Prepare(target);
    } catch (const std::exception& error) {
        // Cleared before Done, whose UpdateButtons would otherwise leave the commands disabled.
        FPreparing = false;
        Done(false, QString::fromStdString(ErrorText(error)), {});
        return;
    }
    FPreparing = false;
    if (FCloseWhenDone) {
        // Closed while the site was generated: nothing is sent.
        QDialog::reject();
        return;
    }
    // A cancelled earlier run leaves the flag set, so it is reset before the new worker can read
    // it.
    FCancel = false;
    FSshPrompts = std::make_unique<TWindowSshPrompts>(FPrompts, this, Keyring);
    lblOutcome->setText("Connecting to " + QString::fromStdString(target.To) + "...");
    FTicker.start();

    TPublishHooks hooks;
    // Shared, as the hooks are copied into the worker and each copy must see the same last time.
    auto lastShown = std::make_shared<std::chrono::steady_clock::time_point>();
    hooks.Progress = [this, lastShown](const TPublishProgress& progress) {
        const auto now = std::chrono::steady_clock::now();
        // Drops reports that come within 100 ms of the last one shown, except when the file counts
        // are equal, so the final state still reaches the dialog.
        if (now - *lastShown < std::chrono::milliseconds(100) &&
            progress.FilesDone < progress.FilesTotal) {
            return;
        }
        *lastShown = now;
        QMetaObject::invokeMethod(this, [this, progress] { ShowProgress(progress); },
                                  Qt::QueuedConnection);
    };
    // Names at most ten files: for 12 it lists ten and adds "... and 2 more".
    hooks.Confirm = [this, target](const std::vector<std::string>& files) {
        QString list;
        for (std::size_t i = 0; i < files.size() && i < 10; ++i) {
            list += "\n" + QString::fromStdString(files[i]);
        }
        if (files.size() > 10) list += "\n... and " + Grouped(files.size() - 10) + " more";
        const QString count = Grouped(files.size()) + (files.size() == 1 ? " file" : " files");
        // A branch keeps the files of others that the site does not have.
        const QString message =
            target.Branch.empty()
                ? "The folder on the server holds " + count +
                      " that Quillmark did not put there, which this publish would replace:\n" +
                      list + "\n\nReplace them?"
                : "The branch " + QString::fromStdString(target.Branch) + " of " +
                      QString::fromStdString(target.To) + " holds " + count +
                      " that Quillmark did not put there, which this publish would replace:\n" +
                      list +
                      "\n\nThe branch's other files stay as they are. Replace these?";
        bool answer = false;
        // Blocks the worker until the question is answered in the GUI thread, which is why answer
        // can be captured by reference. Calling this hook from the GUI thread itself would
        // deadlock.
        QMetaObject::invokeMethod(
            this, [&] { answer = FPrompts.Confirm(this, message); },
            Qt::BlockingQueuedConnection);
        return answer;
    };
    // The request and hooks are copied, as Publish returns while the worker still needs them. An
    // exception leaving the thread function would end the program, so failures become text for
    // Done.
    FWorker = std::thread([this, request, hooks] {
        bool ok = true;
        QString text;
        QStringList warnings;
        try {
            const TPublishOutcome outcome = Run(request, *FSshPrompts, hooks, FCancel);
            text = QString::fromStdString(outcome.Summary);
            for (const std::string& warning : outcome.Counts.Warnings) {
                warnings += QString::fromStdString(warning);
            }
        } catch (const std::exception& error) {
            ok = false;
            text = QString::fromStdString(ErrorText(error));
        }
        const QStringList notes = FSshPrompts->Notes() + warnings;
        // Queued because Done joins this thread, which it could not do from within it.
        QMetaObject::invokeMethod(this, [this, ok, text, notes] { Done(ok, text, notes); },
                                  Qt::QueuedConnection);
    });
    // Comes after FWorker is assigned, since Running() looks at it. Done cannot come first: its
    // queued call waits for the event loop.
    UpdateButtons();
}

void TPublishF::ShowProgress(const TPublishProgress& progress) {
    // A report still queued when the run has ended must not overwrite the outcome.
    if (!Running()) return;
    // At least 1, so that a publish of no files does not turn the bar into a busy one.
    barProgress->setRange(0, static_cast<int>(std::max<std::size_t>(progress.FilesTotal, 1)));
    barProgress->setValue(static_cast<int>(progress.FilesDone));
    lblCounts->setText(Grouped(progress.FilesDone) + " of " + Grouped(progress.FilesTotal) +
                       " files, " + ByteCount(progress.BytesDone) + " of " +
                       ByteCount(progress.BytesTotal));
    lblCurrent->setText(QString::fromStdString(progress.Current));
    if (!FCancel) lblOutcome->setText("Publishing...");
}

void TPublishF::Done(bool ok, const QString& text, const QStringList& warnings) {
    // Joining comes first, so that Running() is false when UpdateButtons and Finished look at it.
    // After a failed Prepare there is no worker to join.
    if (FWorker.joinable()) FWorker.join();
    FTicker.stop();
    lblElapsed->setText(QString::number(FElapsed.elapsed() / 1000.0, 'f', 1) + " s");
    lblCurrent->clear();
    QString outcome = text;
    for (const QString& warning : warnings) outcome += "\n" + warning;
    lblOutcome->setText(outcome);
    // An empty sheet takes back the red of an earlier failure.
    lblOutcome->setStyleSheet(ok ? QString() : QString("color: #b00020"));
    if (ok) barProgress->setValue(barProgress->maximum());
    if (Finished) Finished(text);
    UpdateButtons();
    if (FCloseWhenDone) QDialog::reject();
}

// Close, Escape and the window's close button all come through here. During a run or a preparation
// it only notes the wish, and Done or Publish closes the dialog later by calling QDialog::reject()
// directly.
void TPublishF::reject() {
    if (FPreparing) {
        // The generation cannot be stopped half way; the dialog goes when it
        // has ended, and sends nothing.
        FCloseWhenDone = true;
        return;
    }
    if (Running()) {
        // The dialog goes once the files under way are in place.
        FCancel = true;
        FCloseWhenDone = true;
        UpdateButtons();
        return;
    }
    QDialog::reject();
}
