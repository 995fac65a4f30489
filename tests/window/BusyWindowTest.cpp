// While a generation reads the site document (Generate, and the generation a
// publish starts with), the window goes on painting and hears from the
// system; nothing that replaces, closes or changes the document runs
// meanwhile.

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QProgressBar>
#include <QStatusBar>
#include <QTest>
#include <QTimer>
#include <filesystem>
#include <functional>

#include "WindowFixture.h"
#include "mekStrings.h"

namespace fs = std::filesystem;

namespace {

// Pages enough that generating them takes well over the time after which a
// run lets the window paint (300 ms), on a fast machine too.
std::string ManyPages(int count) {
    std::string xml;
    for (int i = 0; i < count; ++i) {
        const std::string n = std::to_string(i);
        xml += "<page id='p" + n + "' title='Page " + n + "'><description>The text of page " + n +
               ", with a few words more to render.</description></page>";
    }
    return xml;
}

class TBusyWindow : public TWindowTest {
protected:
    // The window comes to the front, or goes to the background, as when the
    // user works in another program.
    void Front() {
        window->activateWindow();
        QApplication::setActiveWindow(window.get());
    }
    void Background() {
        Front();
        ASSERT_TRUE(QTest::qWaitFor([&] { return window->isActiveWindow(); }));
        other.show();
        other.activateWindow();
        QApplication::setActiveWindow(&other);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !window->isActiveWindow(); }));
    }
    // Another program rewrites the site file: its first page "p0" becomes
    // "q0".
    static void ChangeBehindTheWindow(const QString& file) {
        const std::string path = QFile::encodeName(file).toStdString();
        StringToFile(path, ReplaceAll(FileToString(path), "<page id='p0'", "<page id='q0'"));
    }
    QProgressBar* Progress() const {
        return window->findChild<QProgressBar*>("GenerateProgress");
    }

    QWidget other;
};

// The window comes back to the front while a long generation paints its
// progress, and the site file has changed on disk: the question what to do
// waits until the run has ended, and Reload then reads the file.
TEST_F(TBusyWindow, TheSiteFileCheckWaitsUntilTheGenerationHasEnded) {
    const QString site = WriteSite("s.xml", ManyPages(20000));
    Start(site);
    Background();
    ChangeBehindTheWindow(site);
    prompts->ChangedAnswers = {TChangedAnswer::Reload};

    // At the run's first pause the window is made active again; each pause
    // after it lets the check run.
    bool duringRun = false;
    QTimer front;
    front.setSingleShot(true);
    QObject::connect(&front, &QTimer::timeout, [&] {
        duringRun = Progress() != nullptr;
        Front();
    });
    front.start(0);
    Trigger("Generate1");
    ASSERT_TRUE(duringRun) << "the generation did not let the window paint";
    EXPECT_TRUE(asked.changed.isEmpty()) << "asked while the generation read the site";
    EXPECT_NE(window->Tree().FindFirstPage("p0"), nullptr);

    // Once it has ended, the question comes, and Reload reads the file.
    QTRY_COMPARE_WITH_TIMEOUT(asked.changed.size(), 1, 15000);
    EXPECT_NE(window->Tree().FindFirstPage("q0"), nullptr);
    EXPECT_FALSE(window->Site().Modified());
}

}  // namespace
