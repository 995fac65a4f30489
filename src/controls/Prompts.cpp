/*
 * Asks the user through modal Qt dialogs and hands files to an outside program without waiting for
 * it. The button questions share one helper that returns the position of the clicked button in the
 * caller's list; the caller turns that position into its answer, so list and answers must keep the
 * same order. A checked input exists twice: the base class repeats a plain input box and an error
 * box until the check is content, while the real dialogs keep one box open and check inside it.
 * Cancelled inputs come back as nullopt, which keeps them apart from an empty text that was
 * accepted.
 */
#include "Prompts.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>
#include <QCoreApplication>
#include <QFileDialog>
#include <QInputDialog>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <algorithm>
#include <vector>

#include "FolderDialog.h"

namespace {

// A question titled "Confirm" with the buttons given; the index of the one
// clicked, escape's when Esc or closing the box ends it.
struct TButton {
    QString caption;
    // The role lets the platform's style decide where the button stands, so the order on screen
    // may differ from the order in the list.
    QMessageBox::ButtonRole role;
};
// byDefault and escape are positions in buttons, and byDefault must be a valid one. An escape
// below 0 names no button and leaves the choice to QMessageBox, which infers one from the roles.
int AskWith(QWidget* parent, QMessageBox::Icon icon, const QString& message,
            const std::vector<TButton>& buttons, int byDefault, int escape) {
    QMessageBox box(icon, "Confirm", message, QMessageBox::NoButton, parent);
    std::vector<QPushButton*> made;
    for (const TButton& button : buttons)
        made.push_back(box.addButton(button.caption, button.role));
    box.setDefaultButton(made[static_cast<std::size_t>(byDefault)]);
    if (escape >= 0) box.setEscapeButton(made[static_cast<std::size_t>(escape)]);
    box.exec();
    // Compared by pointer, since the box may lay the buttons out in another order. made was filled
    // in the order of buttons, so the position found here is also the caller's.
    const auto clicked = std::find(made.begin(), made.end(), box.clickedButton());
    return clicked == made.end() ? escape : static_cast<int>(clicked - made.begin());
}

}  // namespace

bool TDialogPrompts::Confirm(QWidget* parent, const QString& message) {
    // No escape button is named: the box takes the single NoRole button for it, so Esc gives 1 and
    // thus false. A result of -1 would be false as well.
    return AskWith(parent, QMessageBox::Question, message,
                   {{"&Yes", QMessageBox::YesRole}, {"&No", QMessageBox::NoRole}}, 0, -1) == 0;
}

TSaveAnswer TDialogPrompts::AskSave(QWidget* parent, const QString& message) {
    static constexpr TSaveAnswer kAnswers[] = {TSaveAnswer::Yes, TSaveAnswer::No,
                                               TSaveAnswer::Cancel};
    // Escape is 2, so the result stays within 0 to 2 and can index kAnswers unchecked; with -1
    // here it could not.
    const int answer = AskWith(parent, QMessageBox::Question, message,
                               {{"&Yes", QMessageBox::YesRole},
                                {"&No", QMessageBox::NoRole},
                                {"Cancel", QMessageBox::RejectRole}},
                               0, 2);
    return kAnswers[answer];
}

TChangedAnswer TDialogPrompts::AskChanged(QWidget* parent, const QString& message, bool canReload) {
    std::vector<TButton> buttons{{"&Keep Yours", QMessageBox::AcceptRole},
                                 {"Save &As...", QMessageBox::ActionRole},
                                 {"Cancel", QMessageBox::RejectRole}};
    std::vector<TChangedAnswer> answers{TChangedAnswer::Keep, TChangedAnswer::SaveAs,
                                        TChangedAnswer::Cancel};
    if (canReload) {
        // Both lists grow at the front together; an insertion into only one would shift every
        // answer by a place.
        buttons.insert(buttons.begin(), {"&Reload", QMessageBox::DestructiveRole});
        answers.insert(answers.begin(), TChangedAnswer::Reload);
    }
    // Taken after the insertion, as Cancel's position depends on it: 3 with Reload, 2 without. It
    // is the default too, so a hasty Enter decides nothing.
    const int cancel = static_cast<int>(buttons.size()) - 1;
    return answers[static_cast<std::size_t>(
        AskWith(parent, QMessageBox::Warning, message, buttons, cancel, cancel))];
}

TNameTakenAnswer TDialogPrompts::AskNameTaken(QWidget* parent, const QString& message) {
    // Keep Both is the default: it loses nothing.
    static constexpr TNameTakenAnswer kAnswers[] = {
        TNameTakenAnswer::Replace, TNameTakenAnswer::KeepBoth, TNameTakenAnswer::Cancel};
    // The positions follow kAnswers: 1 makes Keep Both the default, 2 makes Esc a Cancel.
    return kAnswers[AskWith(parent, QMessageBox::Question, message,
                            {{"&Replace", QMessageBox::DestructiveRole},
                             {"Keep &Both", QMessageBox::AcceptRole},
                             {"Cancel", QMessageBox::RejectRole}},
                            1, 2)];
}

std::optional<QString> TDialogPrompts::InputBox(QWidget* parent, const QString& caption,
                                                const QString& prompt, const QString& text) {
    // getText gives an empty string both for a cancelled box and for an emptied one; only ok tells
    // them apart.
    bool ok = false;
    const QString answer =
        QInputDialog::getText(parent, caption, prompt, QLineEdit::Normal, text, &ok);
    if (!ok) return std::nullopt;
    return answer;
}

std::optional<TSecretAnswer> TDialogPrompts::Secret(QWidget* parent, const QString& caption,
                                                    const QString& prompt, bool offerRemember) {
    QDialog dialog(parent);
    dialog.setWindowTitle(caption);
    auto* layout = new QVBoxLayout(&dialog);
    auto* label = new QLabel(prompt, &dialog);
    label->setWordWrap(true);
    layout->addWidget(label);
    auto* edit = new QLineEdit(&dialog);
    edit->setEchoMode(QLineEdit::Password);
    label->setBuddy(edit);
    layout->addWidget(edit);
    // Stays null when the choice is not offered, and the answer below then reads Remember as
    // false.
    QCheckBox* remember = nullptr;
    if (offerRemember) {
        remember = new QCheckBox("&Remember in the keyring", &dialog);
        layout->addWidget(remember);
    }
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    layout->addWidget(buttons);
    edit->setFocus();
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    TSecretAnswer answer{edit->text(), remember && remember->isChecked()};
    // The line edit's copy goes with the dialog; nothing else keeps it.
    edit->clear();
    return answer;
}

std::optional<QString> TPrompts::CheckedInputBox(QWidget* parent, const QString& caption,
                                                 const QString& prompt, QString text,
                                                 const TAnswerCheck& check) {
    // Ends only with an accepted answer or a cancel, which is not checked. InputBox and Error are
    // virtual, so an implementation that keeps giving the same refused answer would loop forever.
    for (;;) {
        std::optional<QString> answer = InputBox(parent, caption, prompt, text);
        if (!answer) return answer;
        const QString problem = check(*answer);
        if (problem.isEmpty()) return answer;
        Error(parent, problem);
        text = *answer;
    }
}

namespace {

// An input dialog that does not close on an answer its check refuses.
class TCheckedInputDialog : public QInputDialog {
public:
    // check is kept by reference and must outlive the dialog.
    TCheckedInputDialog(QWidget* parent, const TPrompts::TAnswerCheck& check)
        : QInputDialog(parent), FCheck(check) {}

    // QDialog's accept and reject both end here, so OK and Enter cannot get past the check.
    // Returning without the base call leaves the dialog and its exec running, with the text as
    // typed; a cancel goes through unchecked.
    void done(int result) override {
        if (result == QDialog::Accepted) {
            const QString problem = FCheck(textValue());
            if (!problem.isEmpty()) {
                QMessageBox::critical(this, QApplication::applicationName(), problem);
                return;
            }
        }
        QInputDialog::done(result);
    }

private:
    const TPrompts::TAnswerCheck& FCheck;
};

}  // namespace

std::optional<QString> TDialogPrompts::CheckedInputBox(QWidget* parent, const QString& caption,
                                                       const QString& prompt, QString text,
                                                       const TAnswerCheck& check) {
    TCheckedInputDialog dialog(parent, check);
    dialog.setWindowTitle(caption);
    dialog.setLabelText(prompt);
    dialog.setTextValue(text);
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    // This text has already passed the check in done, so it is not checked again.
    return dialog.textValue();
}

void TDialogPrompts::Message(QWidget* parent, const QString& text) {
    QMessageBox::information(parent, QApplication::applicationName(), text);
}

void TDialogPrompts::Error(QWidget* parent, const QString& text) {
    QMessageBox::critical(parent, QApplication::applicationName(), text);
}

QString TDialogPrompts::OpenFile(QWidget* parent, const QString& title, const QString& folder,
                                 const QString& filter) {
    // ReadOnly asks the dialog not to offer changes to the folder, such as renaming or deleting,
    // while a file is merely picked.
    return QFileDialog::getOpenFileName(parent, title, folder, filter, nullptr,
                                        QFileDialog::ReadOnly);
}

QString TDialogPrompts::SaveFile(QWidget* parent, const QString& title, const QString& proposed,
                                 const QString& filter) {
    return QFileDialog::getSaveFileName(parent, title, proposed, filter);
}

QString TDialogPrompts::ChooseFolder(QWidget* parent, const QString& title,
                                     const QString& proposed) {
    return TFolderDialog::Ask(parent, title, proposed);
}

void TPrompts::OpenWithDefaultProgram(QWidget* parent, const QString& file) {
    // Not waited for: the opener may stay until the program it started ends.
    // The process belongs to the application, not the window, so that
    // closing the window kills neither it nor what it started; it goes once
    // it has ended, or with the application. The connections that report a
    // failure end with the window, so no message comes after it.
    auto* process = new QProcess(QCoreApplication::instance());
    process->setProcessChannelMode(QProcess::ForwardedChannels);
    QObject::connect(process, &QProcess::finished, process, &QObject::deleteLater);
    // A program that never started emits no finished, so the process is released here. Other
    // errors are left alone: after a crash finished still follows and releases it.
    QObject::connect(process, &QProcess::errorOccurred, process,
                     [process](QProcess::ProcessError error) {
                         if (error == QProcess::FailedToStart) process->deleteLater();
                     });
    // Holds this, so the prompts object must still exist when a late failure arrives. parent is
    // the context of the connections below and must not be null.
    const auto failed = [this, parent, file](const QString& reason) {
        Message(parent, file + " could not be opened: " + reason +
                            ". Open it by hand with the program of your choice.");
    };
    // process can still be read here although the connection above has already asked for its
    // deletion, because deleteLater waits for the event loop. Opener is copied, so the message
    // names the program that was started even if the field changes meanwhile.
    QObject::connect(process, &QProcess::errorOccurred, parent,
                     [process, failed, opener = Opener](QProcess::ProcessError error) {
                         if (error != QProcess::FailedToStart) return;
                         failed(opener + " could not be started (" + process->errorString() + ")");
                     });
    QObject::connect(process, &QProcess::finished, parent,
                     [failed, opener = Opener](int status, QProcess::ExitStatus how) {
                         // A crash is told here alone, since the handler above passes over it;
                         // that way it gives one message, not two.
                         if (how != QProcess::NormalExit) {
                             failed(opener + " crashed");
                         } else if (status != 0) {
                             failed(opener + " ended with status " + QString::number(status));
                         }
                     });
    // Comes after the connections, so that no early failure is missed. The file is one argument
    // and no shell splits it: "my page.html" arrives whole.
    process->start(Opener, {file});
}
