// A password kept in the desktop's real keyring (GNOME Keyring on a private
// session bus) belongs to one server: user, host and port. Another server
// on the same host is asked for its own, and a password kept under the
// older key without the port is handed to no server.

#include <gtest/gtest.h>

#include <QWidget>

#include "Keyring.h"
#include "KeyringSession.h"
#include "QStringPrinter.h"
#include "ScriptedPrompts.h"
#include "WindowSshPrompts.h"

namespace {

class TKeyringPorts : public ::testing::Test {
protected:
    void SetUp() override {
        if (const QString why = WhyNoKeyring(); !why.isEmpty()) GTEST_SKIP() << why.toStdString();
    }
    // A service name of this test's own: tests run one after another share
    // the keyring.
    const TKeyring keyring{
        "Quillmark test " +
        QString(::testing::UnitTest::GetInstance()->current_test_info()->name())};
    TScriptedPrompts::Log asked;
    TScriptedPrompts prompts{&asked};
    QWidget parent;
};

TEST_F(TKeyringPorts, APasswordIsKeptForItsServerAndPortAlone) {
    TWindowSshPrompts ssh(prompts, &parent, &keyring);

    // Typed for the server at port 2222 and kept.
    prompts.Secrets = {TSecretAnswer{"for 2222", true}};
    EXPECT_EQ(ssh.Password("me", "host.example", 2222, false), "for 2222");
    EXPECT_EQ(keyring.Read("password:me@host.example:2222"), "for 2222");
    EXPECT_EQ(asked.inputs,
              QStringList{"Password|Password for me@host.example:2222:|(secret) [remember]"});

    // Another server of the same host is asked for its own.
    prompts.Secrets = {TSecretAnswer{"for 2200", false}};
    EXPECT_EQ(ssh.Password("me", "host.example", 2200, false), "for 2200");
    EXPECT_EQ(asked.inputs.size(), 2);
    EXPECT_EQ(asked.inputs.last(),
              "Password|Password for me@host.example:2200:|(secret) [remember]");
    EXPECT_EQ(keyring.Read("password:me@host.example:2200"), std::nullopt);

    // The first is handed its own without a question, by a later publish
    // too; another user of that server is not.
    TWindowSshPrompts later(prompts, &parent, &keyring);
    EXPECT_EQ(later.Password("me", "host.example", 2222, false), "for 2222");
    EXPECT_EQ(asked.inputs.size(), 2);
    prompts.Secrets = {std::nullopt};
    EXPECT_EQ(later.Password("you", "host.example", 2222, false), std::nullopt);
    EXPECT_EQ(asked.inputs.size(), 3);
    keyring.Remove("password:me@host.example:2222");
}

TEST_F(TKeyringPorts, APasswordKeptWithoutItsPortIsHandedToNoServer) {
    // What an earlier version kept for "me@host.example", whichever of the
    // host's servers it was typed for.
    ASSERT_EQ(keyring.Write("password:me@host.example", "old"), QString());
    TWindowSshPrompts ssh(prompts, &parent, &keyring);
    for (const int port : {22, 2222}) {
        SCOPED_TRACE(port);
        prompts.Secrets = {TSecretAnswer{"typed", false}};
        EXPECT_EQ(ssh.Password("me", "host.example", port, false), "typed");
    }
    EXPECT_EQ(asked.inputs.size(), 2);
    // Nor is it taken away: it is the user's to remove.
    EXPECT_EQ(keyring.Read("password:me@host.example"), "old");
    keyring.Remove("password:me@host.example");
}

}  // namespace
