// Site > Publish in the real window: the site's targets edited in the
// dialog, each change one step of the history; a publish that generates
// first and then sends the site to a bare git repository on disk, with its
// outcome in the dialog and the status bar; and a failure said plainly.

#include <QAction>
#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProcess>
#include <QPushButton>
#include <QStatusBar>
#include <QTcpServer>
#include <QTest>

#include "PublishTargetU.h"
#include "PublishTargets.h"
#include "PublishU.h"
#include "SshServer.h"
#include "WindowFixture.h"
#include "mekStrings.h"

namespace {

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
        if (dialog) EXPECT_TRUE(QTest::qWaitForWindowExposed(dialog));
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
    static QString Git(const QStringList& arguments) {
        QProcess git;
        git.start("git", arguments);
        git.waitForFinished(30000);
        return QString::fromUtf8(git.readAllStandardOutput()).trimmed();
    }
};

TEST_F(TPublish, TargetsAreEditedInTheDialogEachChangeOneStepOfTheHistory) {
    Start(WriteSite("site.xml", "<page id='index'/>"));
    EXPECT_EQ(window->findChild<QAction*>("Publish1")->shortcut(), QKeySequence("Ctrl+Shift+P"));
    TPublishF* dialog = OpenDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->lstTargets->count(), 0);
    EXPECT_TRUE(dialog->lblOutcome->text().startsWith("Add a place to publish to"));
    EXPECT_FALSE(dialog->cmdPublish->isEnabled());

    TPublishTargetF* editor = Editor(dialog->cmdAdd);
    ASSERT_NE(editor, nullptr);
    struct Case {
        QString id, to, branch, problem;
    } refused[] = {
        {"web", "sftp://me:secret@example.org/www", "", "holds a password"},
        {"web", "ftp://example.org/www", "", "must start with sftp://"},
        {"we b", "sftp://example.org/www", "", "may hold only letters"},
        {"pages", "git+file:///srv/site.git", "", "is not a valid branch name"},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(c.to.toStdString());
        Fill(editor, c.id, c.to, c.branch);
        EXPECT_FALSE(Ok(editor)->isEnabled());
        EXPECT_TRUE(editor->lblProblem->text().contains(c.problem)) << editor->lblProblem->text().toStdString();
    }
    Fill(editor, "web", "sftp://me@example.org/www", "");
    EXPECT_EQ(editor->lblProblem->text(), "");
    ASSERT_TRUE(Ok(editor)->isEnabled());
    Ok(editor)->click();
    WaitEditorGone();
    ASSERT_EQ(dialog->lstTargets->count(), 1);
    EXPECT_EQ(PublishTargets(window->Site()),
              (std::vector<TPublishTarget>{{"web", "sftp://me@example.org/www", ""}}));
    EXPECT_EQ(window->Site().Journal().UndoName(), "Publish Targets");

    // A second target may not take the first one's id.
    editor = Editor(dialog->cmdAdd);
    Fill(editor, "web", "git+file:///srv/site.git", "main");
    EXPECT_FALSE(Ok(editor)->isEnabled());
    EXPECT_EQ(editor->lblProblem->text(), "Another publish target is named web.");
    editor->edId->setText("local");
    Ok(editor)->click();
    WaitEditorGone();
    dialog->lstTargets->setCurrentRow(0);
    editor = Editor(dialog->cmdEdit);
    EXPECT_EQ(editor->edTo->text(), "sftp://me@example.org/www");
    editor->edTo->setText("sftp://me@example.org:2222/srv/www");
    Ok(editor)->click();
    WaitEditorGone();
    dialog->lstTargets->setCurrentRow(1);
    dialog->cmdRemove->click();
    EXPECT_EQ(PublishTargets(window->Site()),
              (std::vector<TPublishTarget>{{"web", "sftp://me@example.org:2222/srv/www", ""}}));
    dialog->cmdClose->click();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !window->findChild<TPublishF*>(); }));

    // Four steps: added, added, edited, removed; each undoes alone.
    const std::vector<std::vector<TPublishTarget>> before = {
        {{"web", "sftp://me@example.org/www", ""}, {"local", "git+file:///srv/site.git", "main"}},
        {{"web", "sftp://me@example.org/www", ""}},
        {},
    };
    window->Site().Journal().Undo();
    EXPECT_EQ(PublishTargets(window->Site()).size(), 2u);
    window->Site().Journal().Undo();
    EXPECT_EQ(PublishTargets(window->Site()), before[0]);
    window->Site().Journal().Undo();
    EXPECT_EQ(PublishTargets(window->Site()), before[1]);
    window->Site().Journal().Undo();
    EXPECT_EQ(PublishTargets(window->Site()), before[2]);
    EXPECT_FALSE(window->Site().Modified());
    EXPECT_EQ(asked.errors, QStringList{});
}

TEST_F(TPublish, PublishGeneratesThenSendsTheSiteAndSaysWhatItDid) {
    const QString repository = File("site.git");
    ASSERT_EQ(QProcess::execute("git", {"init", "-q", "--bare", repository}), 0);
    Start(WriteSite("site.xml", "<page id='index' title='Home'/><page id='about'/>"));
    TPublishF* dialog = OpenDialog();
    ASSERT_NE(dialog, nullptr);
    TPublishTargetF* editor = Editor(dialog->cmdAdd);
    Fill(editor, "local", "git+file://" + repository, "main");
    Ok(editor)->click();
    WaitEditorGone();

    dialog->cmdPublish->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !dialog->Running(); }, 60000));
    const QString outcome = dialog->lblOutcome->text();
    EXPECT_TRUE(outcome.startsWith("Published 2 files, 0 unchanged, 0 removed, to git+file://" +
                                   repository + " in "))
        << outcome.toStdString();
    EXPECT_EQ(window->statusBar()->currentMessage(), outcome);
    // A site without Web Root: its pages below the root folder's name.
    EXPECT_EQ(Git({"--git-dir=" + repository, "ls-tree", "-r", "--name-only", "main"})
                  .toStdString(),
              "site/about.html\nsite/index.html");

    // Again with nothing changed: nothing is committed.
    dialog->cmdPublish->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !dialog->Running(); }, 60000));
    EXPECT_TRUE(dialog->lblOutcome->text().startsWith("Published 0 files, 2 unchanged, 0 removed"))
        << dialog->lblOutcome->text().toStdString();
    EXPECT_EQ(Git({"--git-dir=" + repository, "rev-list", "--count", "main"}), "1");

    // A server nobody listens on: the reason, in the dialog, and no more.
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
    const quint16 port = closed.serverPort();
    closed.close();
    editor = Editor(dialog->cmdAdd);
    Fill(editor, "web", QString("sftp://me@127.0.0.1:%1/www").arg(port), "");
    Ok(editor)->click();
    WaitEditorGone();
    dialog->cmdPublish->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !dialog->Running(); }, 60000));
    EXPECT_TRUE(dialog->lblOutcome->text().contains(QString("127.0.0.1:%1").arg(port)))
        << dialog->lblOutcome->text().toStdString();
    EXPECT_TRUE(dialog->cmdPublish->isEnabled());
    EXPECT_EQ(asked.errors, QStringList{});
}

}  // namespace

namespace {

// A server seen for the first time: its fingerprint is put to the user in
// the window while the publish waits; No refuses it, Yes trusts it (kept in
// known_hosts, so the next publish asks nothing).
// The same with a real sshd of the test's own, the client's HOME its home
// folder (restored afterwards) and no agent; the dialog's target "web" a
// folder on it.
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
        TPublishF* dialog = OpenDialog();
        if (!dialog) return nullptr;
        TPublishTargetF* editor = Editor(dialog->cmdAdd);
        Fill(editor, "web", QString("sftp://127.0.0.1:%1%2").arg(server->Port()).arg(www), "");
        Ok(editor)->click();
        WaitEditorGone();
        return dialog;
    }

    std::unique_ptr<TSshServer> server;
    QByteArray home, agent;
    QString www;  // the folder published to
};

TEST_F(TPublishOverSsh, AServerNotKnownYetIsPutToTheUserWithItsFingerprint) {
    TPublishF* dialog = DialogWithServer();
    ASSERT_NE(dialog, nullptr);

    prompts->Confirms = {false};
    dialog->cmdPublish->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !dialog->Running(); }, 60000));
    ASSERT_EQ(asked.confirms.size(), 1);
    EXPECT_TRUE(asked.confirms[0].contains(QString::fromStdString(server->Fingerprint())))
        << asked.confirms[0].toStdString();
    EXPECT_TRUE(asked.confirms[0].contains(QString("127.0.0.1:%1 is not known yet").arg(server->Port())));
    EXPECT_TRUE(dialog->lblOutcome->text().contains("is not known"))
        << dialog->lblOutcome->text().toStdString();
    EXPECT_FALSE(QFileInfo::exists(www));

    prompts->Confirms = {true};
    dialog->cmdPublish->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !dialog->Running(); }, 60000));
    EXPECT_TRUE(dialog->lblOutcome->text().startsWith("Published 1 file, 0 unchanged"))
        << dialog->lblOutcome->text().toStdString();
    EXPECT_TRUE(QFileInfo(www + "/site/index.html").isFile());

    dialog->cmdPublish->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !dialog->Running(); }, 60000));
    EXPECT_EQ(asked.confirms.size(), 2) << "a key kept is not asked about again";
    EXPECT_TRUE(dialog->lblOutcome->text().startsWith("Published 0 files, 1 unchanged"));
    EXPECT_EQ(asked.errors, QStringList{});
}

}  // namespace

namespace {

// A key file with a passphrase: the window asks for it (hidden, not logged)
// while the publish waits, again after a wrong one, and the publish goes on.
TEST_F(TPublishOverSsh, APassphraseIsAskedForInTheWindowAndAgainWhenWrong) {
    RunProgram({"/usr/bin/ssh-keygen", "-q", "-p", "-P", "", "-N", "right horse", "-f",
                server->Home() + "/.ssh/id_ed25519"},
               File("keygen.log").toStdString());
    StringToFile(server->Home() + "/.ssh/known_hosts", server->KnownHostsLine() + "\n");
    TPublishF* dialog = DialogWithServer();
    ASSERT_NE(dialog, nullptr);

    prompts->Secrets = {TSecretAnswer{"wrong", false}, TSecretAnswer{"right horse", false}};
    dialog->cmdPublish->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !dialog->Running(); }, 60000));
    EXPECT_TRUE(dialog->lblOutcome->text().startsWith("Published 1 file, 0 unchanged"))
        << dialog->lblOutcome->text().toStdString();
    const QString key = QString::fromStdString(server->Home() + "/.ssh/id_ed25519");
    EXPECT_EQ(asked.inputs,
              (QStringList{"Passphrase|Passphrase for the key " + key + ":|(secret)",
                           "Passphrase|The passphrase was wrong. Passphrase for the key " + key +
                               ":|(secret)"}));
    EXPECT_FALSE(dialog->lblOutcome->text().contains("right horse"));
    EXPECT_EQ(asked.errors, QStringList{});
}

}  // namespace
