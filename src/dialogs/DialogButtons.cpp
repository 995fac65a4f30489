/*
 * Builds a dialog button in one fixed look, so that dialogs differ just in the parent, object name
 * and caption they pass; connecting the button is left to the caller.
 */
#include "DialogButtons.h"

#include "mekSlimButton.h"

TmekSlimButton* NewDialogButton(QWidget* parent, const char* name, const QString& caption) {
    auto* button = new TmekSlimButton(parent);
    button->setObjectName(name);
    button->setFixedSize(94, 24);
    button->SetCaption(caption);
    button->SetColor(QColor(192, 192, 192));
    button->HotTrack = true;
    button->HotColor = QColor(0, 128, 255);  // 16744448
    button->DownColor = QColor(0, 0, 128);
    button->HotFontColor = QColor(255, 255, 0);
    button->DownFontColor = QColor(255, 255, 255);
    button->SetMarginHorizontal(0);
    return button;
}
