// Publishing from the real window over a real sshd with the desktop's real
// keyring (GNOME Keyring on a private session bus): a key file's passphrase
// kept when the user ticks Remember is not asked for again; one the key
// refuses is taken out of the keyring and asked for; and the passphrase is
// written into no file.

#include <QFileInfo>

#include "Keyring.h"
#include "KeyringPublishFixture.h"

namespace {

TEST_F(TPublishWithKeyring, APassphraseKeptIsNotAskedForAgainAndGoesWhenTheKeyRefusesIt) {
    const QString key = LockKey("right horse");
    const QString entry = "passphrase:" + key;
    const TKeyring keyring;
    publishKeyring = &keyring;
    TPublishF* dialog = DialogWithServer();
    ASSERT_NE(dialog, nullptr);
    const QString asks = "Passphrase|Passphrase for the key " + key + ":|(secret) [remember]";
    const QString asksAgain =
        "Passphrase|The passphrase was wrong. Passphrase for the key " + key + ":|(secret) [remember]";

    prompts->Secrets = {TSecretAnswer{"right horse", true}};
    QString outcome = PublishAndWait(dialog);
    EXPECT_TRUE(outcome.startsWith("Published 1 file, 0 unchanged")) << outcome.toStdString();
    EXPECT_EQ(asked.inputs, QStringList{asks});
    EXPECT_EQ(keyring.Read(entry), "right horse");

    // Kept: the next publish asks nothing.
    outcome = PublishAndWait(dialog);
    EXPECT_TRUE(outcome.startsWith("Published 0 files, 1 unchanged")) << outcome.toStdString();
    EXPECT_EQ(asked.inputs, QStringList{asks});

    // What the keyring holds is wrong now (the key got another passphrase
    // elsewhere, say): the key refuses it, it leaves the keyring, and the
    // user is asked, as after a wrong one typed. Not ticked this time:
    // nothing is kept.
    ASSERT_EQ(keyring.Write(entry, "wrong horse"), QString());
    prompts->Secrets = {TSecretAnswer{"right horse", false}};
    outcome = PublishAndWait(dialog);
    EXPECT_TRUE(outcome.startsWith("Published 0 files, 1 unchanged")) << outcome.toStdString();
    EXPECT_EQ(asked.inputs, (QStringList{asks, asksAgain}));
    EXPECT_EQ(keyring.Read(entry), std::nullopt);

    // So the next publish asks once more, as a first question.
    prompts->Secrets = {TSecretAnswer{"right horse", false}};
    outcome = PublishAndWait(dialog);
    EXPECT_TRUE(outcome.startsWith("Published 0 files, 1 unchanged")) << outcome.toStdString();
    EXPECT_EQ(asked.inputs, (QStringList{asks, asksAgain, asks}));
    EXPECT_EQ(asked.errors, QStringList{});

    // The passphrase is in no file: not in the keyring's home (its HOME, the
    // XDG folders, the keyring's encrypted files), nor in the test's folder
    // (the site file, the settings written at exit, the key's home, what
    // was published and what publishing keeps).
    Stop();
    EXPECT_EQ(FilesHolding(KeyringFolder(), "right horse"), QStringList{});
    EXPECT_EQ(FilesHolding(File(""), "right horse"), QStringList{});
    EXPECT_TRUE(QFileInfo(SettingsFile()).isFile());
    EXPECT_TRUE(QFileInfo(File("site.xml")).isFile());
}

}  // namespace
