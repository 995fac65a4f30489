#pragma once

#include <QDialog>
#include <vector>

#include "PublishTarget.h"

class QDialogButtonBox;
class QLabel;
class QLineEdit;

// Add or Edit of a publish target: its id, its address and (for a git
// target) its branch. OK is enabled only for a target that can be used and
// whose id no other target has; the line below says why not.
class TPublishTargetF : public QDialog {
    Q_OBJECT

public:
    // others: the site's other targets (their ids are taken).
    TPublishTargetF(const TPublishTarget& target, std::vector<TPublishTarget> others,
                    QWidget* parent = nullptr);
    TPublishTarget Target() const;

    QLineEdit* edId;
    QLineEdit* edTo;
    QLineEdit* edBranch;
    QLabel* lblProblem;
    QDialogButtonBox* buttons;

private:
    void Check();
    std::vector<TPublishTarget> FOthers;
};
