#pragma once

#include <QDialog>

class QComboBox;
class QLineEdit;
class TmekSlimButton;

// The form field editor ("FieldEditor"): the name, type and options of one
// form field. It never touches the document: the page editor fills it,
// shows it and, on OK, reads the three values back.
class TFieldEditorF : public QDialog {
    Q_OBJECT

public:
    explicit TFieldEditorF(QWidget* parent = nullptr);

    // Selects the type of that name, compared without regard to case. A type
    // that is none of the six shows no selection, and then reads as "text".
    void SetFieldType(const QString& type);
    // The selected type; "text" when none is selected.
    QString GetFieldType() const;

    QLineEdit* edFieldName;
    QComboBox* cbFieldtype;
    QLineEdit* edOptions;
    TmekSlimButton* cmdok;
    TmekSlimButton* cmdcancel;

protected:
    void keyPressEvent(QKeyEvent* event) override;
};
