#pragma once

// The desktop's keyring (the Secret Service of GNOME or KDE, through
// QtKeychain), where the user may keep a password or a passphrase so as not
// to type it again. Nothing is ever kept anywhere else: without a keyring
// service the program simply asks each time (QtKeychain's fallback to a
// plain settings file is never used).
//
// Each call waits for the keyring's answer with a local event loop, so it
// is made on the thread that runs the application's event loop.

#include <QString>
#include <optional>

class TKeyring {
public:
    // The service name the secrets are kept under.
    explicit TKeyring(QString service = "Quillmark") : FService(std::move(service)) {}
    // The secret kept for key; nothing when there is none or no keyring.
    std::optional<QString> Read(const QString& key) const;
    // Keeps secret for key; the keyring's reason when it cannot.
    QString Write(const QString& key, const QString& secret) const;
    void Remove(const QString& key) const;

private:
    QString FService;
};
