/*
 * Edits one publish target in three text fields and checks it again at each change. Target()
 * builds a trimmed target from the fields, and both Check and the caller read it from there, so
 * what was checked is what is handed back. Check shows the first problem it finds and ties the OK
 * button to there being none.
 */
#include "PublishTargetU.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <algorithm>

TPublishTargetF::TPublishTargetF(const TPublishTarget& target, std::vector<TPublishTarget> others,
                                 QWidget* parent)
    : QDialog(parent), FOthers(std::move(others)) {
    // An empty id marks a target that does not exist yet.
    setWindowTitle(target.Id.empty() ? "Add Publish Target" : "Edit Publish Target");
    auto* form = new QFormLayout(this);
    edId = new QLineEdit(QString::fromStdString(target.Id), this);
    edTo = new QLineEdit(QString::fromStdString(target.To), this);
    edTo->setPlaceholderText("sftp://user@example.org/var/www");
    edTo->setMinimumWidth(360);
    edBranch = new QLineEdit(QString::fromStdString(target.Branch), this);
    edBranch->setPlaceholderText("gh-pages");
    form->addRow("&Id:", edId);
    form->addRow("&Address:", edTo);
    form->addRow("&Branch:", edBranch);
    auto* hint = new QLabel(
        "sftp://USER@HOST[:PORT]/FOLDER, git+ssh://USER@HOST/REPOSITORY or "
        "git+file:///REPOSITORY. A git target needs a branch.",
        this);
    hint->setWordWrap(true);
    form->addRow(hint);
    lblProblem = new QLabel(this);
    lblProblem->setWordWrap(true);
    form->addRow(lblProblem);
    buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    form->addRow(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    for (QLineEdit* edit : {edId, edTo, edBranch}) {
        connect(edit, &QLineEdit::textChanged, this, &TPublishTargetF::Check);
    }
    // The fields were filled before their signals were connected, so the first state has to be
    // checked by hand.
    Check();
}

TPublishTarget TPublishTargetF::Target() const {
    return {edId->text().trimmed().toStdString(), edTo->text().trimmed().toStdString(),
            edBranch->text().trimmed().toStdString()};
}

void TPublishTargetF::Check() {
    const TPublishTarget target = Target();
    std::string problem = PublishTargetProblem(target);
    // The id is compared only once the target itself is usable, so one problem shows at a time.
    // The comparison is exact and follows trimming: "live " clashes with "live", "Live" does not.
    if (problem.empty() && std::any_of(FOthers.begin(), FOthers.end(), [&](const auto& other) {
            return other.Id == target.Id;
        })) {
        problem = "Another publish target is named " + target.Id + ".";
    }
    lblProblem->setText(QString::fromStdString(problem));
    buttons->button(QDialogButtonBox::Ok)->setEnabled(problem.empty());
}
