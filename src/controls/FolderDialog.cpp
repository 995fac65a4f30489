#include "FolderDialog.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QPushButton>

namespace {

QPushButton* ChooseButton(const QFileDialog* dialog) {
    auto* buttons = dialog->findChild<QDialogButtonBox*>();
    return buttons ? buttons->button(QDialogButtonBox::Open) : nullptr;
}

}  // namespace

TFolderDialog::TFolderDialog(QWidget* parent, const QString& title, const QString& proposed)
    : QFileDialog(parent, title) {
    setObjectName("FolderDialog");
    setOption(QFileDialog::DontUseNativeDialog);
    setFileMode(QFileDialog::Directory);
    setOption(QFileDialog::ShowDirsOnly);
    setOption(QFileDialog::ReadOnly, false);  // the New Folder button
    setAcceptMode(QFileDialog::AcceptOpen);

    // The folder proposed, or the nearest one above it that exists with
    // the rest of the path as the name typed in.
    const QString wanted = QDir::cleanPath(QDir(proposed).absolutePath());
    QString existing = wanted;
    while (!QFileInfo(existing).isDir() && QFileInfo(existing).path() != existing) {
        existing = QFileInfo(existing).path();
    }
    setDirectory(existing);
    if (existing != wanted) selectFile(QDir(existing).relativeFilePath(wanted));

    if (QPushButton* choose = ChooseButton(this)) {
        choose->installEventFilter(this);
        choose->setEnabled(!selectedFiles().isEmpty());
    }
}

QString TFolderDialog::Ask(QWidget* parent, const QString& title, const QString& proposed) {
    TFolderDialog dialog(parent, title, proposed);
    return dialog.exec() == QDialog::Accepted ? dialog.Chosen() : QString();
}

void TFolderDialog::accept() {
    // Any folder named is taken, whether it exists or not: the caller makes
    // it, or says why it cannot.
    const QStringList chosen = selectedFiles();
    if (chosen.isEmpty() || chosen.first().isEmpty()) return;
    FChosen = QDir::cleanPath(chosen.first());
    QDialog::accept();
}

bool TFolderDialog::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::EnabledChange && watched == ChooseButton(this)) {
        auto* choose = static_cast<QPushButton*>(watched);
        if (!choose->isEnabled() && !selectedFiles().isEmpty()) choose->setEnabled(true);
    }
    return QFileDialog::eventFilter(watched, event);
}
