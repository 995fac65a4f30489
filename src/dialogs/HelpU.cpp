/*
 * Shows a local HTML manual in a top-level text browser, jumps to an anchor in it and closes on
 * plain Esc.
 */
#include "HelpU.h"

#include <QFileInfo>
#include <QKeyEvent>
#include <QUrl>

THelpF::THelpF(QWidget* parent) : QTextBrowser(parent) {
    setWindowFlag(Qt::Window);
    setObjectName("HelpF");
    setWindowTitle("Quillmark Help");
    setOpenExternalLinks(true);
    resize(760, 640);
}

void THelpF::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        close();
        return;
    }
    QTextBrowser::keyPressEvent(event);
}

bool THelpF::ShowTopic(const QString& manualFile, const QString& topic) {
    // Checked first, so an unreadable file leaves the window as it was, shown or hidden.
    if (!QFileInfo(manualFile).isReadable()) return false;
    QUrl url = QUrl::fromLocalFile(manualFile);
    url.setFragment(topic);
    setSource(url);
    show();
    raise();
    activateWindow();
    return true;
}
