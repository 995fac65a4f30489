// The window tests run the real widgets, headless.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>

#include "PreviewView.h"

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM",
            qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    if (::geteuid() == 0 && qgetenv("QTWEBENGINE_DISABLE_SANDBOX").isEmpty()) {
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");  // the engine's sandbox refuses root
    }
    TPreviewView::PrepareApplication();
    QApplication app(argc, argv);
    QApplication::setApplicationName("Quillmark");
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
