/*
 * Builds a modal form of three labelled inputs and two flat buttons, and translates between a
 * type's name and the combo box's selection. The caller fills the public inputs, runs the dialog
 * and reads them back after OK; the values stay in the widgets.
 */
#include "FieldEditorU.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>

#include "DialogButtons.h"
#include "SiteFormat.h"
#include "mekSlimButton.h"

TFieldEditorF::TFieldEditorF(QWidget* parent) : QDialog(parent) {
    setObjectName("FieldEditorF");
    setWindowTitle("FieldEditor");
    setModal(true);

    edFieldName = new QLineEdit;
    edFieldName->setObjectName("edFieldName");
    cbFieldtype = new QComboBox;
    cbFieldtype->setObjectName("cbFieldtype");
    cbFieldtype->setEditable(false);
    // The length is passed along because a string_view need not end in a zero.
    for (std::string_view type : site::kFieldTypes) {
        cbFieldtype->addItem(QString::fromLatin1(type.data(), static_cast<qsizetype>(type.size())));
    }
    edOptions = new QLineEdit;
    edOptions->setObjectName("edOptions");
    edOptions->setMinimumWidth(320);

    auto* fields = new QGridLayout;
    auto label = [&](const char* name, const char* text, QWidget* buddy, int row) {
        auto* caption = new QLabel(text);
        caption->setObjectName(name);
        caption->setBuddy(buddy);
        fields->addWidget(caption, row, 0);
        fields->addWidget(buddy, row, 1);
    };
    label("Label1", "FieldName", edFieldName, 0);
    label("Label2", "FieldType", cbFieldtype, 1);
    label("Label3", "Options", edOptions, 2);

    cmdok = NewDialogButton(this, "cmdok", "OK");
    cmdcancel = NewDialogButton(this, "cmdcancel", "Cancel");
    connect(cmdok, &TmekSlimButton::onclick, this, &QDialog::accept);
    connect(cmdcancel, &TmekSlimButton::onclick, this, &QDialog::reject);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(cmdok);
    buttons->addWidget(cmdcancel);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(fields);
    layout->addLayout(buttons);
    setTabOrder(edFieldName, cbFieldtype);
    setTabOrder(cbFieldtype, edOptions);
}

// findText gives -1 for an unknown name, and index -1 clears the selection, so the type of the
// field edited before cannot linger.
void TFieldEditorF::SetFieldType(const QString& type) {
    cbFieldtype->setCurrentIndex(cbFieldtype->findText(type, Qt::MatchFixedString));
}

// The default is read up to its terminating zero, so that constant must stay a whole string
// literal.
QString TFieldEditorF::GetFieldType() const {
    return cbFieldtype->currentIndex() < 0 ? QString(site::kDefaultFieldType.data())
                                           : cbFieldtype->currentText();
}

void TFieldEditorF::keyPressEvent(QKeyEvent* event) {
    // No key stands for OK or Cancel: the flat buttons are clicked.
    if (event->key() == Qt::Key_Escape || event->key() == Qt::Key_Return ||
        event->key() == Qt::Key_Enter) {
        // Returning before QDialog's handler is what matters: it would reject on Esc and press a
        // default button on Enter.
        event->ignore();
        return;
    }
    QDialog::keyPressEvent(event);
}
