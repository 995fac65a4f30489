#pragma once

#include <QString>
#include <QStringList>
#include <deque>
#include <optional>

#include "Prompts.h"

// Answers the window's questions from queues that a test fills beforehand,
// and records everything the window asked or showed. A question without a
// queued answer fails the test and gets No / Cancel.
class TScriptedPrompts : public TPrompts {
public:
    struct Log {
        QStringList confirms, inputs, messages, errors, openDialogs, saveDialogs, folderDialogs,
            opened, changed;
    };

    // The answers, taken in order. The save question takes SaveAnswers
    // first, then Confirms (true for Yes, false for No).
    std::deque<bool> Confirms;
    std::deque<TSaveAnswer> SaveAnswers;
    std::deque<TChangedAnswer> ChangedAnswers;
    std::deque<std::optional<QString>> Inputs;
    std::deque<QString> OpenFiles;  // "" cancels
    std::deque<QString> SaveFiles;  // "" cancels
    std::deque<QString> Folders;    // "" cancels
    // Secrets are logged with the inputs as "CAPTION|PROMPT|(secret)", the
    // secret itself never.
    std::deque<std::optional<TSecretAnswer>> Secrets;

    // Shared so that a test still sees it after the window took the prompts.
    Log* Asked;

    explicit TScriptedPrompts(Log* log) : Asked(log) { Opener = "true"; }

    bool Confirm(QWidget*, const QString& message) override;
    TSaveAnswer AskSave(QWidget*, const QString& message) override;
    // Logged as the message, with " [Reload]" when Reload is offered.
    TChangedAnswer AskChanged(QWidget*, const QString& message, bool canReload) override;
    std::optional<QString> InputBox(QWidget*, const QString& caption, const QString& prompt,
                                    const QString& text) override;
    std::optional<TSecretAnswer> Secret(QWidget*, const QString& caption, const QString& prompt,
                                        bool offerRemember) override;
    void Message(QWidget*, const QString& text) override;
    void Error(QWidget*, const QString& text) override;
    QString OpenFile(QWidget*, const QString& title, const QString& folder,
                     const QString& filter) override;
    QString SaveFile(QWidget*, const QString& title, const QString& proposed,
                     const QString& filter) override;
    QString ChooseFolder(QWidget*, const QString& title, const QString& proposed) override;
    // Logged, then handed to the real opener, which is "true" here: no
    // browser starts, and a test may name one that fails.
    void OpenWithDefaultProgram(QWidget* parent, const QString& file) override;

    // The answers to the question what to do with a taken name, taken in
    // order; the question is logged with the confirms.
    std::deque<TNameTakenAnswer> NameTakenAnswers;
    TNameTakenAnswer AskNameTaken(QWidget*, const QString& message) override;
};
