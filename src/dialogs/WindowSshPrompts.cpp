/*
 * Puts the questions of an SSH connection to the user, from whichever thread the connection runs
 * on. Every question goes through InWindow, which runs it on the application's thread while the
 * caller waits for the result. Password and Passphrase share Secret, which tries the keyring
 * before asking and notes in FFromKeyring which key it answered from, so that a refused secret can
 * be removed on the next ask. An empty optional means that the user gave no answer.
 */
#include "WindowSshPrompts.h"

#include <QCoreApplication>
#include <QThread>
#include <QWidget>

#include "Prompts.h"

// prompts and keyring are not owned and must outlive this object. The parent is held by a
// QPointer, which becomes null if the widget is destroyed first.
TWindowSshPrompts::TWindowSshPrompts(TPrompts& prompts, QWidget* parent, const TKeyring* keyring)
    : FPrompts(prompts), FParent(parent), FKeyring(keyring) {}

template <class Ask>
auto TWindowSshPrompts::InWindow(Ask ask) {
    using Result = decltype(ask());
    QObject* app = QCoreApplication::instance();
    // A blocking queued call to the current thread would deadlock, so here ask runs directly.
    if (QThread::currentThread() == app->thread()) return ask();
    Result result{};
    // The captured references stay valid because this returns only after the lambda has run. The
    // application's thread must keep handling events meanwhile: if it waited for this thread,
    // neither would go on.
    QMetaObject::invokeMethod(app, [&] { result = ask(); }, Qt::BlockingQueuedConnection);
    return result;
}

bool TWindowSshPrompts::AcceptUnknownHost(const std::string& host, int port,
                                          const std::string& keyType,
                                          const std::string& fingerprint) {
    const QString message =
        QString("The server %1:%2 is not known yet. Its %3 key has the fingerprint\n\n%4\n\n"
                "Trust it only if this is the fingerprint the server's administrator gave you. "
                "Trust this server and remember its key?")
            .arg(QString::fromStdString(host))
            .arg(port)
            .arg(QString::fromStdString(keyType), QString::fromStdString(fingerprint));
    return InWindow([&] { return FPrompts.Confirm(FParent, message); });
}

std::optional<std::string> TWindowSshPrompts::Secret(const QString& key, const QString& caption,
                                                     const QString& prompt, bool again) {
    // The keyring is used inside InWindow as well, so FFromKeyring and FNotes change only in the
    // window's thread.
    return InWindow([&]() -> std::optional<std::string> {
        if (FKeyring && !again) {
            if (std::optional<QString> kept = FKeyring->Read(key)) {
                FFromKeyring = key;
                return kept->toStdString();
            }
        }
        if (FKeyring && again && FFromKeyring == key) {
            // What the keyring held was refused: it is of no more use.
            FKeyring->Remove(key);
            // With the name cleared, a typed secret that is refused next does not remove anything
            // from the keyring.
            FFromKeyring.clear();
        }
        const std::optional<TSecretAnswer> answer =
            FPrompts.Secret(FParent, caption, prompt, FKeyring != nullptr);
        if (!answer) return std::nullopt;
        if (answer->Remember && FKeyring) {
            // An empty result means the secret was kept. A failure only adds a note; the typed
            // secret is still returned and used.
            const QString refused = FKeyring->Write(key, answer->Text);
            if (!refused.isEmpty()) FNotes << "The keyring could not keep it: " + refused;
        }
        return answer->Text.toStdString();
    });
}

std::optional<std::string> TWindowSshPrompts::Password(const std::string& user,
                                                       const std::string& host, int port,
                                                       bool again) {
    // The port belongs to the key: another server on the same host (another
    // port) is another account. A password kept by an earlier version under
    // "password:USER@HOST" is never read, so never handed to a server.
    const QString account = QString::fromStdString(user + "@" + host + ":" + std::to_string(port));
    return Secret("password:" + account, "Password",
                  (again ? "The password was refused. Password for " : "Password for ") + account +
                      ":",
                  again);
}

std::optional<std::string> TWindowSshPrompts::Passphrase(const std::string& keyFile, bool again) {
    const QString file = QString::fromStdString(keyFile);
    // The path is part of the keyring key as given, so the same file named by another path has an
    // entry of its own.
    return Secret("passphrase:" + file, "Passphrase",
                  (again ? "The passphrase was wrong. Passphrase for the key " : "Passphrase for the key ") +
                      file + ":",
                  again);
}

std::optional<std::vector<std::string>> TWindowSshPrompts::Answers(
    const std::string& name, const std::string& instruction, const std::vector<TPrompt>& prompts) {
    return InWindow([&]() -> std::optional<std::vector<std::string>> {
        // Answers stand in the order of prompts. Cancelling one question gives up the whole set,
        // while an empty prompts yields an empty list without any question.
        std::vector<std::string> answers;
        const QString caption = name.empty() ? QString("Log in") : QString::fromStdString(name);
        for (const TPrompt& prompt : prompts) {
            QString text = QString::fromStdString(prompt.Text);
            if (!instruction.empty()) text = QString::fromStdString(instruction) + "\n\n" + text;
            if (prompt.Echo) {
                const std::optional<QString> answer =
                    FPrompts.InputBox(FParent, caption, text, QString());
                if (!answer) return std::nullopt;
                answers.push_back(answer->toStdString());
            } else {
                // These answers bypass the keyring even when there is one: nothing is read from
                // it, and Remember is not looked at.
                const std::optional<TSecretAnswer> answer =
                    FPrompts.Secret(FParent, caption, text, false);
                if (!answer) return std::nullopt;
                answers.push_back(answer->Text.toStdString());
            }
        }
        return answers;
    });
}
