#pragma once

#include <QLabel>

// The small light yellow window of the preview's title hint.
class THintWindow : public QLabel {
    Q_OBJECT

public:
    explicit THintWindow(QWidget* parent = nullptr);

    // Shows text with its top-left corner at a screen position, wrapped to
    // at most 300 pixels.
    void ShowAt(const QString& text, const QPoint& position);
};
