#include "Prompts.h"

#include <QApplication>
#include <QDesktopServices>
#include <QFileDialog>
#include <QInputDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QUrl>

bool TDialogPrompts::Confirm(QWidget* parent, const QString& message) {
    QMessageBox box(QMessageBox::Question, "Confirm", message, QMessageBox::NoButton, parent);
    QPushButton* yes = box.addButton("&Yes", QMessageBox::YesRole);
    box.addButton("&No", QMessageBox::NoRole);
    box.setDefaultButton(yes);
    box.exec();
    return box.clickedButton() == yes;
}

TSaveAnswer TDialogPrompts::AskSave(QWidget* parent, const QString& message) {
    QMessageBox box(QMessageBox::Question, "Confirm", message, QMessageBox::NoButton, parent);
    QPushButton* yes = box.addButton("&Yes", QMessageBox::YesRole);
    QPushButton* no = box.addButton("&No", QMessageBox::NoRole);
    QPushButton* cancel = box.addButton("Cancel", QMessageBox::RejectRole);
    box.setDefaultButton(yes);
    box.setEscapeButton(cancel);
    box.exec();
    if (box.clickedButton() == yes) return TSaveAnswer::Yes;
    return box.clickedButton() == no ? TSaveAnswer::No : TSaveAnswer::Cancel;
}

std::optional<QString> TDialogPrompts::InputBox(QWidget* parent, const QString& caption,
                                                const QString& prompt, const QString& text) {
    bool ok = false;
    const QString answer =
        QInputDialog::getText(parent, caption, prompt, QLineEdit::Normal, text, &ok);
    if (!ok) return std::nullopt;
    return answer;
}

std::optional<QString> TPrompts::CheckedInputBox(QWidget* parent, const QString& caption,
                                                 const QString& prompt, QString text,
                                                 const TAnswerCheck& check) {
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
    TCheckedInputDialog(QWidget* parent, const TPrompts::TAnswerCheck& check)
        : QInputDialog(parent), FCheck(check) {}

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
    return QFileDialog::getOpenFileName(parent, title, folder, filter, nullptr,
                                        QFileDialog::ReadOnly);
}

QString TDialogPrompts::SaveFile(QWidget* parent, const QString& title, const QString& proposed,
                                 const QString& filter) {
    return QFileDialog::getSaveFileName(parent, title, proposed, filter);
}

QString TDialogPrompts::ChooseFolder(QWidget* parent, const QString& title,
                                     const QString& proposed) {
    return QFileDialog::getExistingDirectory(parent, title, proposed);
}

void TDialogPrompts::OpenWithDefaultProgram(const QString& file) {
    QDesktopServices::openUrl(QUrl::fromLocalFile(file));
}
