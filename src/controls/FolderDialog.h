#pragma once

#include <QFileDialog>

// The dialog that asks for a folder: the program's own rather than the
// desktop's, since that one refuses a folder that does not exist yet. The
// user may make new folders in it, and may choose a folder that does not
// exist (the one proposed, or a name typed): the caller makes it.
class TFolderDialog : public QFileDialog {
    Q_OBJECT

public:
    // Starts at proposed; when it does not exist, at the nearest folder
    // above it that does, with the rest of its path typed in as the name.
    TFolderDialog(QWidget* parent, const QString& title, const QString& proposed);

    // The folder chosen; empty when the dialog was cancelled.
    const QString& Chosen() const { return FChosen; }
    // Asks, and gives the folder chosen or, when cancelled, empty.
    static QString Ask(QWidget* parent, const QString& title, const QString& proposed);

    void accept() override;

protected:
    // Keeps Choose enabled for a name of a folder that does not exist,
    // which the dialog itself would refuse.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QString FChosen;
};
