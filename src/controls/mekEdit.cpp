#include "mekEdit.h"

#include <QVBoxLayout>

TmekEdit::TmekEdit(QWidget* parent) : QLineEdit(parent) {}

void TmekEdit::SetAlign(TAlign align) {
    if (align == FAlign || !parentWidget()) return;
    FAlign = align;
    QWidget* box = parentWidget();
    if (align == TAlign::Fill) {
        // The box's layout does the filling, title and margins included.
        QLayout* layout = box->layout() ? box->layout() : new QVBoxLayout(box);
        layout->addWidget(this);
    } else if (box->layout()) {
        box->layout()->removeWidget(this);
    }
}
