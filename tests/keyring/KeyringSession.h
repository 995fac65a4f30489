#pragma once

// What tests/support/with-keyring.sh set up for the test program it runs:
// a temporary home with GNOME Keyring's Secret Service on a private session
// bus, or (--no-service, through without-keyring.sh) a temporary home with
// no bus at all. Tests run only there, so that they never read or change the
// keyring of the person or machine running them.

#include <QString>
#include <QStringList>

// The script's temporary folder (the HOME and XDG folders, the keyring's
// own files) when its keyring runs; empty otherwise.
QString KeyringFolder();
// Why tests that need a keyring cannot run here; empty when the script's
// keyring runs.
QString WhyNoKeyring();

// The temporary folder of a run without a keyring service; empty otherwise.
QString NoKeyringFolder();
// Why tests of a missing keyring service cannot run here; empty when run
// without one on purpose.
QString WhyNotWithoutKeyring();

// The regular files below folder that hold secret, in any of the forms a
// program might write it in: its UTF-8 bytes, UTF-16 (as a settings file
// or a string dump would hold it) or base64.
QStringList FilesHolding(const QString& folder, const QString& secret);
