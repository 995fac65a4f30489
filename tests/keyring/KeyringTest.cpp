// The desktop's keyring through TKeyring, against GNOME Keyring's real
// Secret Service on a private session bus (tests/support/with-keyring.sh):
// what is written is read back, removed for good, kept apart by key and by
// service name, and kept nowhere in a plain file.

#include <gtest/gtest.h>

#include "Keyring.h"
#include "KeyringSession.h"
#include "QStringPrinter.h"

namespace {

class TKeyringService : public ::testing::Test {
protected:
    void SetUp() override {
        if (const QString why = WhyNoKeyring(); !why.isEmpty()) GTEST_SKIP() << why.toStdString();
    }
    // A service name of this test's own, so that tests run one after
    // another on one keyring do not see each other's secrets.
    static QString Service(const QString& name) {
        return name + " " + ::testing::UnitTest::GetInstance()->current_test_info()->name();
    }
};

TEST_F(TKeyringService, WhatIsWrittenIsReadBackAndRemovedForGood) {
    const TKeyring keyring(Service("Quillmark test"));
    struct Case {
        QString key, secret;
    } cases[] = {
        {"passphrase:/home/me/.ssh/id_ed25519", "right horse"},
        {"password:me@example.org", "päss wörd ✓ \"quoted\" \\ 'x'"},
        {"password:me@example.org:2222", QString(300, QChar('z'))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key.toStdString());
        EXPECT_EQ(keyring.Read(c.key), std::nullopt);
        EXPECT_EQ(keyring.Write(c.key, c.secret), QString());
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key.toStdString());
        EXPECT_EQ(keyring.Read(c.key), c.secret);
    }

    // Written again: the new secret replaces the old one.
    EXPECT_EQ(keyring.Write(cases[0].key, "another horse"), QString());
    EXPECT_EQ(keyring.Read(cases[0].key), "another horse");

    // Removing one key leaves the others; removing it again, or a key never
    // written, is no error and changes nothing.
    keyring.Remove(cases[0].key);
    EXPECT_EQ(keyring.Read(cases[0].key), std::nullopt);
    keyring.Remove(cases[0].key);
    keyring.Remove("password:nobody@example.org");
    EXPECT_EQ(keyring.Read(cases[1].key), cases[1].secret);
    EXPECT_EQ(keyring.Read(cases[2].key), cases[2].secret);

    // The keyring keeps its secrets encrypted: no file of the home holds one.
    for (const Case& c : cases) {
        EXPECT_EQ(FilesHolding(KeyringFolder(), c.secret), QStringList{}) << c.key.toStdString();
    }
    keyring.Remove(cases[1].key);
    keyring.Remove(cases[2].key);
    EXPECT_EQ(keyring.Read(cases[1].key), std::nullopt);
    EXPECT_EQ(keyring.Read(cases[2].key), std::nullopt);
}

TEST_F(TKeyringService, AnotherServiceNameSeesNoneOfTheSecrets) {
    const TKeyring mine(Service("Quillmark test")), other(Service("Another program"));
    const QString key = "password:me@example.org";
    ASSERT_EQ(mine.Write(key, "mine"), QString());
    EXPECT_EQ(other.Read(key), std::nullopt);

    // The same key under the other name is a secret of its own.
    ASSERT_EQ(other.Write(key, "theirs"), QString());
    EXPECT_EQ(mine.Read(key), "mine");
    EXPECT_EQ(other.Read(key), "theirs");
    other.Remove(key);
    EXPECT_EQ(other.Read(key), std::nullopt);
    EXPECT_EQ(mine.Read(key), "mine");
    mine.Remove(key);
    EXPECT_EQ(mine.Read(key), std::nullopt);
}

}  // namespace
