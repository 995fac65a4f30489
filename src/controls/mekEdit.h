#pragma once

#include <QLineEdit>

// The one-line edit with an alignment: with Fill it takes the whole of the
// box that holds it (inside the box's own margins and title), as the box
// grows and shrinks.
class TmekEdit : public QLineEdit {
    Q_OBJECT

public:
    enum class TAlign { None, Fill };

    explicit TmekEdit(QWidget* parent = nullptr);

    TAlign Align() const { return FAlign; }
    void SetAlign(TAlign align);

private:
    TAlign FAlign = TAlign::None;
};
