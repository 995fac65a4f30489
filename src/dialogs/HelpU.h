#pragma once

#include <QTextBrowser>

// The program's manual: an HTML file beside the program, shown in a window
// of its own at a topic (an anchor of the manual).
class THelpF : public QTextBrowser {
    Q_OBJECT

public:
    explicit THelpF(QWidget* parent = nullptr);

    // Shows the manual at the topic; false when the file cannot be read.
    bool ShowTopic(const QString& manualFile, const QString& topic);

protected:
    // Esc closes the window.
    void keyPressEvent(QKeyEvent* event) override;
};
