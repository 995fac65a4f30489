#pragma once

// Publishing over the test's own sshd in the real window, as the keyring
// tests need it: skipped, with the reason Why gives, where the run was not
// set up for them (tests/support/with-keyring.sh).

#include "KeyringSession.h"
#include "PublishFixture.h"

template <QString (*Why)()>
class TPublishWhere : public TPublishOverSsh {
protected:
    void SetUp() override {
        if (const QString why = Why(); !why.isEmpty()) GTEST_SKIP() << why.toStdString();
        TPublishOverSsh::SetUp();
    }
    void TearDown() override {
        if (server) TPublishOverSsh::TearDown();
    }
};

// With the keyring service of with-keyring.sh.
using TPublishWithKeyring = TPublishWhere<WhyNoKeyring>;
// With no keyring service (without-keyring.sh).
using TPublishWithoutKeyring = TPublishWhere<WhyNotWithoutKeyring>;
