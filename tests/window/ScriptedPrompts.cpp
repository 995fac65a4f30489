/*
 * Stands in for the user in window tests: each question is written to the shared log first and
 * then answered from the queue for its kind. Logging comes first so that a question shows up in
 * the log even when no answer is ready. Take hands out the answers in order, so a test must queue
 * them in the order the window will ask. Messages and errors need no answer and are only logged.
 */
#include "ScriptedPrompts.h"

#include <gtest/gtest.h>

namespace {

// ADD_FAILURE marks the test as failed but does not stop it, so the window still gets a usable
// answer and carries on.
template <class T>
T Take(std::deque<T>& answers, const QString& what, const T& none) {
    if (answers.empty()) {
        ADD_FAILURE() << "no answer ready for: " << what.toStdString();
        return none;
    }
    const T answer = answers.front();
    answers.pop_front();
    return answer;
}

}  // namespace

bool TScriptedPrompts::Confirm(QWidget*, const QString& message) {
    Asked->confirms << message;
    return Take(Confirms, message, false);
}

TSaveAnswer TScriptedPrompts::AskSave(QWidget*, const QString& message) {
    Asked->confirms << message;
    // Cancel can be queued only in SaveAnswers. With SaveAnswers {Cancel} and Confirms {true}, the
    // first save question gets Cancel and the second Yes.
    if (!SaveAnswers.empty()) return Take(SaveAnswers, message, TSaveAnswer::Cancel);
    return Take(Confirms, message, false) ? TSaveAnswer::Yes : TSaveAnswer::No;
}

TChangedAnswer TScriptedPrompts::AskChanged(QWidget*, const QString& message, bool canReload) {
    Asked->changed << message + (canReload ? " [Reload]" : "");
    return Take(ChangedAnswers, message, TChangedAnswer::Cancel);
}

std::optional<QString> TScriptedPrompts::InputBox(QWidget*, const QString& caption,
                                                  const QString& prompt, const QString& text) {
    Asked->inputs << caption + "|" + prompt + "|" + text;
    // A typed empty optional, because Take deduces T from both the queue and this argument and a
    // bare std::nullopt would not match. An empty optional in the queue cancels without failing
    // the test.
    static const std::optional<QString> cancel;
    return Take(Inputs, prompt, cancel);
}

std::optional<TSecretAnswer> TScriptedPrompts::Secret(QWidget*, const QString& caption,
                                                      const QString& prompt, bool offerRemember) {
    Asked->inputs << caption + "|" + prompt + "|(secret)" + (offerRemember ? " [remember]" : "");
    static const std::optional<TSecretAnswer> cancel;
    return Take(Secrets, prompt, cancel);
}

void TScriptedPrompts::Message(QWidget*, const QString& text) {
    Asked->messages << text;
}

void TScriptedPrompts::Error(QWidget*, const QString& text) {
    // An unexpected error does not fail the test by itself; the test has to check the logged
    // errors.
    Asked->errors << text;
}

QString TScriptedPrompts::OpenFile(QWidget*, const QString& title, const QString& folder,
                                   const QString& filter) {
    Asked->openDialogs << title + "|" + folder + "|" + filter;
    return Take(OpenFiles, title, QString());
}

QString TScriptedPrompts::SaveFile(QWidget*, const QString& title, const QString& proposed,
                                   const QString& filter) {
    Asked->saveDialogs << title + "|" + proposed + "|" + filter;
    return Take(SaveFiles, title, QString());
}

QString TScriptedPrompts::ChooseFolder(QWidget*, const QString& title, const QString& proposed) {
    Asked->folderDialogs << title + "|" + proposed;
    return Take(Folders, title, QString());
}

void TScriptedPrompts::OpenWithDefaultProgram(QWidget* parent, const QString& file) {
    Asked->opened << file;
    TPrompts::OpenWithDefaultProgram(parent, file);
}

TNameTakenAnswer TScriptedPrompts::AskNameTaken(QWidget*, const QString& message) {
    Asked->confirms << message;
    return Take(NameTakenAnswers, message, TNameTakenAnswer::Cancel);
}
