#pragma once

// What a connection asks the user while a publish runs on a thread of its
// own: each question is put to the user in the window's thread (through the
// window's prompts, so tests answer them) while the publish waits. A
// password or passphrase may come from, and be kept in, the desktop's
// keyring when the user asks for that; it is never kept anywhere else.

#include <QPointer>
#include <QString>
#include <QStringList>

#include "Keyring.h"
#include "SshPrompts.h"

class QWidget;
class TPrompts;

class TWindowSshPrompts : public TSshPrompts {
public:
    // parent: the dialog the questions belong to; keyring: none keeps
    // nothing and offers nothing to keep.
    TWindowSshPrompts(TPrompts& prompts, QWidget* parent, const TKeyring* keyring);

    bool AcceptUnknownHost(const std::string& host, int port, const std::string& keyType,
                           const std::string& fingerprint) override;
    // Kept in the keyring under "password:USER@HOST:PORT": each server its
    // own, so that a password is never handed to another server of the
    // same host.
    std::optional<std::string> Password(const std::string& user, const std::string& host,
                                        int port, bool again) override;
    std::optional<std::string> Passphrase(const std::string& keyFile, bool again) override;
    std::optional<std::vector<std::string>> Answers(const std::string& name,
                                                    const std::string& instruction,
                                                    const std::vector<TPrompt>& prompts) override;

    // What the keyring refused to keep, for the dialog to say (no secret
    // in it).
    QStringList Notes() const { return FNotes; }

private:
    // A secret for key: from the keyring on a first ask, else typed (and
    // kept when the user asks); a keyring secret that was refused goes.
    std::optional<std::string> Secret(const QString& key, const QString& caption,
                                      const QString& prompt, bool again);
    // Runs ask in the window's thread and waits for it.
    template <class Ask>
    auto InWindow(Ask ask);

    TPrompts& FPrompts;
    QPointer<QWidget> FParent;
    const TKeyring* FKeyring;
    QStringList FNotes;
    QString FFromKeyring;  // the key whose secret was taken from the keyring last
};
