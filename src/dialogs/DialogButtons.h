#pragma once

#include <QString>

class QWidget;
class TmekSlimButton;

// The flat OK and Cancel buttons of the dialogs, all set up alike: silver,
// hot blue with a yellow caption, pressed navy with a white one, 94 by 24.
TmekSlimButton* NewDialogButton(QWidget* parent, const char* name, const QString& caption);
