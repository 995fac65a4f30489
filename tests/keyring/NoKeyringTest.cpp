// Without a keyring service (no session bus: tests/support/without-keyring.sh):
// TKeyring reads nothing and says why it cannot keep a secret, and keeps it
// in no file instead; the window publishes all the same, says that the
// keyring could not keep the passphrase, and asks for it next time. CTest
// runs these twice: as QtKeychain goes on most desktops (libsecret), and as
// on a KDE desktop without libsecret (KWallet, where QtKeychain could fall
// back to a plain settings file).

#include <QElapsedTimer>
#include <QFileInfo>

#include "Keyring.h"
#include "KeyringPublishFixture.h"

namespace {

TEST(TNoKeyringService, NothingIsReadAndAWriteSaysWhyAndKeepsTheSecretNowhere) {
    if (const QString why = WhyNotWithoutKeyring(); !why.isEmpty()) {
        GTEST_SKIP() << why.toStdString();
    }
    const TKeyring keyring("Quillmark test");
    const QString key = "password:me@example.org";
    QElapsedTimer timer;
    timer.start();
    EXPECT_EQ(keyring.Read(key), std::nullopt);
    const QString why = keyring.Write(key, "right horse");
    EXPECT_FALSE(why.isEmpty());
    // As on a KDE desktop without libsecret, the way through KWallet was
    // taken (the one with a plain-file fallback).
    if (qEnvironmentVariableIsSet("QUILLMARK_TEST_KWALLET_ROUTE")) {
        EXPECT_TRUE(why.startsWith("Could not open wallet")) << why.toStdString();
    }
    EXPECT_FALSE(why.contains("right horse")) << why.toStdString();
    // Not kept elsewhere to be read back (a plain settings file would be).
    EXPECT_EQ(keyring.Read(key), std::nullopt);
    keyring.Remove(key);
    // No service answers at once: a publish does not wait on it.
    EXPECT_LT(timer.elapsed(), 5000);
    EXPECT_EQ(FilesHolding(NoKeyringFolder(), "right horse"), QStringList{});
}

TEST_F(TPublishWithoutKeyring, APassphraseToRememberIsUsedAndTheDialogSaysItWasNotKept) {
    const QString key = LockKey("right horse");
    const TKeyring keyring;
    publishKeyring = &keyring;
    TPublishF* dialog = DialogWithServer();
    ASSERT_NE(dialog, nullptr);
    const QString asks = "Passphrase|Passphrase for the key " + key + ":|(secret) [remember]";

    prompts->Secrets = {TSecretAnswer{"right horse", true}};
    QString outcome = PublishAndWait(dialog);
    EXPECT_TRUE(outcome.startsWith("Published 1 file, 0 unchanged")) << outcome.toStdString();
    EXPECT_TRUE(outcome.contains("\nThe keyring could not keep it: ")) << outcome.toStdString();
    EXPECT_FALSE(outcome.contains("right horse"));
    EXPECT_EQ(asked.inputs, QStringList{asks});

    // Not kept: asked for again.
    prompts->Secrets = {TSecretAnswer{"right horse", true}};
    outcome = PublishAndWait(dialog);
    EXPECT_TRUE(outcome.startsWith("Published 0 files, 1 unchanged")) << outcome.toStdString();
    EXPECT_EQ(asked.inputs, (QStringList{asks, asks}));
    EXPECT_EQ(asked.errors, QStringList{});

    Stop();
    EXPECT_EQ(FilesHolding(NoKeyringFolder(), "right horse"), QStringList{});
    EXPECT_EQ(FilesHolding(File(""), "right horse"), QStringList{});
    EXPECT_TRUE(QFileInfo(SettingsFile()).isFile());
}

}  // namespace
