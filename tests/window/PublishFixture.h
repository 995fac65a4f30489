#pragma once

// The Publish dialog of the real window, as the user opens and fills it; and
// the same against a real sshd of the test's own. Shared by the window's
// publish tests and those with a desktop keyring.

#include <QApplication>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTest>
#include <memory>
#include <string>

#include "Keyring.h"
#include "PublishTargetU.h"
#include "PublishU.h"
#include "SshServer.h"
#include "WindowFixture.h"
#include "mekStrings.h"

class TPublish : public TWindowTest {
protected:
    TPublishF* OpenDialog() {
        EXPECT_TRUE(QTest::qWaitFor([&] { return !window->findChild<TPublishF*>(); }));
        window->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(window.get()));
        QWidget* focus = QApplication::focusWidget();
        QTest::keyClick(focus ? focus : window.get(), Qt::Key_P,
                        Qt::ControlModifier | Qt::ShiftModifier);
        auto* dialog = window->findChild<TPublishF*>();
        EXPECT_NE(dialog, nullptr);
        if (dialog) {
            EXPECT_TRUE(QTest::qWaitForWindowExposed(dialog));
        }
        return dialog;
    }
    // Opens Add or Edit and gives the target editor.
    TPublishTargetF* Editor(QPushButton* button) {
        button->click();
        TPublishTargetF* editor = nullptr;
        EXPECT_TRUE(QTest::qWaitFor([&] { return (editor = window->findChild<TPublishTargetF*>()); }));
        return editor;
    }
    static void Fill(TPublishTargetF* editor, const QString& id, const QString& to,
                     const QString& branch) {
        editor->edId->setText(id);
        editor->edTo->setText(to);
        editor->edBranch->setText(branch);
    }
    static QPushButton* Ok(TPublishTargetF* editor) {
        return editor->buttons->button(QDialogButtonBox::Ok);
    }
    void WaitEditorGone() {
        EXPECT_TRUE(QTest::qWaitFor([&] { return !window->findChild<TPublishTargetF*>(); }));
    }
    // Adds to the dialog the target "local", the branch main of repository.
    void AddBranch(TPublishF* dialog, const QString& repository) {
        TPublishTargetF* editor = Editor(dialog->cmdAdd);
        Fill(editor, "local", "git+file://" + repository, "main");
        Ok(editor)->click();
        WaitEditorGone();
    }
    // Makes a bare git repository of that name in the test's folder, adds it
    // to the dialog as the target "local" (branch main) and gives its path.
    QString AddRepository(TPublishF* dialog, const QString& name = "site.git") {
        const QString repository = File(name);
        EXPECT_EQ(QProcess::execute("git", {"init", "-q", "--bare", repository}), 0);
        AddBranch(dialog, repository);
        return repository;
    }
    // Opens the dialog on a site of pages and adds the target "local", the
    // branch main of repository.
    TPublishF* DialogWithBranch(const QString& repository, const std::string& pages) {
        Start(WriteSite("site.xml", pages));
        TPublishF* dialog = OpenDialog();
        if (!dialog) return nullptr;
        AddBranch(dialog, repository);
        return dialog;
    }
    // Publishes the selected target, waits until the publish has ended and
    // gives the outcome the dialog shows.
    static QString PublishAndWait(TPublishF* dialog) {
        dialog->cmdPublish->click();
        EXPECT_TRUE(QTest::qWaitFor([&] { return !dialog->Running(); }, 60000));
        return dialog->lblOutcome->text();
    }
    static QString Git(const QStringList& arguments) {
        QProcess git;
        git.start("git", arguments);
        git.waitForFinished(30000);
        return QString::fromUtf8(git.readAllStandardOutput()).trimmed();
    }
};

// A real sshd of the test's own, the client's HOME its home folder (restored
// afterwards) and no agent; the dialog's target "web" a folder on it.
class TPublishOverSsh : public TPublish {
protected:
    void SetUp() override {
        TPublish::SetUp();
        server = std::make_unique<TSshServer>(dir.string());
        www = File("www");
        home = qgetenv("HOME");
        agent = qgetenv("SSH_AUTH_SOCK");
        qputenv("HOME", QByteArray::fromStdString(server->Home()));
        qunsetenv("SSH_AUTH_SOCK");
    }
    void TearDown() override {
        qputenv("HOME", home);
        if (!agent.isEmpty()) qputenv("SSH_AUTH_SOCK", agent);
        TPublish::TearDown();
        server.reset();
    }
    // Opens the dialog on a site of one page and adds the target "web".
    TPublishF* DialogWithServer() {
        Start(WriteSite("site.xml", "<page id='index'/>"));
        if (publishKeyring) window->SetPublishing(File("publish"), publishKeyring);
        TPublishF* dialog = OpenDialog();
        if (!dialog) return nullptr;
        TPublishTargetF* editor = Editor(dialog->cmdAdd);
        Fill(editor, "web", QString("sftp://127.0.0.1:%1%2").arg(server->Port()).arg(www), "");
        Ok(editor)->click();
        WaitEditorGone();
        return dialog;
    }
    // Gives the client's key file that passphrase and trusts the server, so
    // that the key's passphrase is the one question of a publish; the key
    // file's name.
    QString LockKey(const std::string& passphrase) {
        const std::string key = server->Home() + "/.ssh/id_ed25519";
        RunProgram({"/usr/bin/ssh-keygen", "-q", "-p", "-P", "", "-N", passphrase, "-f", key},
                   File("keygen.log").toStdString());
        StringToFile(server->Home() + "/.ssh/known_hosts", server->KnownHostsLine() + "\n");
        return QString::fromStdString(key);
    }

    std::unique_ptr<TSshServer> server;
    QByteArray home, agent;
    QString www;  // the folder published to
    // The keyring the window may keep secrets in, given to it as the
    // program does; none: it keeps none and offers none to keep.
    const TKeyring* publishKeyring = nullptr;
};
