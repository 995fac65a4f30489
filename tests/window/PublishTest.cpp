// Site > Publish in the real window: the site's targets edited in the
// dialog, each change one step of the history; a publish that generates
// first and then sends the site to a bare git repository on disk, with its
// outcome in the dialog and the status bar; and a failure said plainly.

#include <QAction>
#include <QDir>
#include <QFileInfo>
#include <QListWidget>
#include <QStatusBar>
#include <QTcpServer>

#include "PublishFixture.h"
#include "PublishTargets.h"

namespace {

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
    Start(WriteSite("site.xml", "<page id='index' title='Home'/><page id='about'/>"));
    TPublishF* dialog = OpenDialog();
    ASSERT_NE(dialog, nullptr);
    const QString repository = AddRepository(dialog);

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
              ".quillmark-published\nsite/about.html\nsite/index.html");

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
    TPublishTargetF* editor = Editor(dialog->cmdAdd);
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

// A branch that holds a teammate's page where the site puts its own: the
// window asks before replacing it and says the branch's other files stay;
// No publishes nothing, Yes replaces that page alone and the outcome names
// the file that stays.
TEST_F(TPublish, AFileOfSomebodyElsesOnTheBranchIsReplacedOnlyWhenTheUserSaysSo) {
    const QString repository = File("site.git");
    const QString clone = File("clone");
    ASSERT_EQ(QProcess::execute("git", {"init", "-q", "--bare", repository}), 0);
    ASSERT_EQ(QProcess::execute("git", {"clone", "-q", repository, clone}), 0);
    ASSERT_EQ(QProcess::execute("git", {"-C", clone, "checkout", "-q", "-b", "main"}), 0);
    QDir(clone).mkpath("site");
    StringToFile((clone + "/site/index.html").toStdString(), "their page");
    StringToFile((clone + "/CNAME").toStdString(), "www.example.org\n");
    ASSERT_EQ(QProcess::execute("git", {"-C", clone, "add", "-A"}), 0);
    ASSERT_EQ(QProcess::execute("git", {"-C", clone, "-c", "user.name=O", "-c",
                                        "user.email=o@example.org", "commit", "-q", "-m", "mine"}),
              0);
    ASSERT_EQ(QProcess::execute("git", {"-C", clone, "push", "-q", "origin", "main"}), 0);
    TPublishF* dialog = DialogWithBranch(repository, "<page id='index' title='Home'/>");
    ASSERT_NE(dialog, nullptr);

    prompts->Confirms = {false};
    QString outcome = PublishAndWait(dialog);
    ASSERT_EQ(asked.confirms.size(), 1);
    EXPECT_EQ(asked.confirms[0], "The branch main of git+file://" + repository +
                                     " holds 1 file that Quillmark did not put there, which this "
                                     "publish would replace:\n\nsite/index.html\n\nThe branch's "
                                     "other files stay as they are. Replace these?");
    EXPECT_TRUE(outcome.startsWith("Nothing was published: 1 file on the branch main"))
        << outcome.toStdString();
    EXPECT_EQ(Git({"--git-dir=" + repository, "rev-list", "--count", "main"}), "1");

    prompts->Confirms = {true};
    outcome = PublishAndWait(dialog);
    EXPECT_TRUE(outcome.startsWith("Published 1 file, 0 unchanged, 0 removed")) << outcome.toStdString();
    EXPECT_TRUE(outcome.contains("holds 1 file that Quillmark did not put there; they stay: CNAME."))
        << outcome.toStdString();
    EXPECT_EQ(Git({"--git-dir=" + repository, "show", "main:CNAME"}), "www.example.org");
    EXPECT_EQ(asked.errors, QStringList{});
}

}  // namespace

namespace {

// A server seen for the first time: its fingerprint is put to the user in
// the window while the publish waits; No refuses it, Yes trusts it (kept in
// known_hosts, so the next publish asks nothing).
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
    const QString key = LockKey("right horse");
    TPublishF* dialog = DialogWithServer();
    ASSERT_NE(dialog, nullptr);

    prompts->Secrets = {TSecretAnswer{"wrong", false}, TSecretAnswer{"right horse", false}};
    dialog->cmdPublish->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !dialog->Running(); }, 60000));
    EXPECT_TRUE(dialog->lblOutcome->text().startsWith("Published 1 file, 0 unchanged"))
        << dialog->lblOutcome->text().toStdString();
    EXPECT_EQ(asked.inputs,
              (QStringList{"Passphrase|Passphrase for the key " + key + ":|(secret)",
                           "Passphrase|The passphrase was wrong. Passphrase for the key " + key +
                               ":|(secret)"}));
    EXPECT_FALSE(dialog->lblOutcome->text().contains("right horse"));
    EXPECT_EQ(asked.errors, QStringList{});
}

}  // namespace
