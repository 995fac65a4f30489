#include "HelpU.h"

#include <QFileInfo>
#include <QUrl>

THelpF::THelpF(QWidget* parent) : QTextBrowser(parent) {
    setWindowFlag(Qt::Window);
    setObjectName("HelpF");
    setWindowTitle("Quillmark Help");
    setOpenExternalLinks(true);
    resize(760, 640);
}

bool THelpF::ShowTopic(const QString& manualFile, const QString& topic) {
    if (!QFileInfo(manualFile).isReadable()) return false;
    QUrl url = QUrl::fromLocalFile(manualFile);
    url.setFragment(topic);
    setSource(url);
    show();
    raise();
    activateWindow();
    return true;
}
