/*
 * Checks the title hint first as plain logic and then inside a real window. In the plain tests the
 * fakes stand for the viewer, which says what title lies under the pointer, and for the owner,
 * which shows the hint and runs the timer. MouseMove starts a count and direct calls of Tick carry
 * it on, so no real time passes. The window tests call the timer's slot by hand or wait until the
 * preview reports the title it finds.
 */
#include <QCursor>
#include <QHelpEvent>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>
#include <QToolTip>

#include "HintWindow.h"
#include "PreviewView.h"
#include "TitleHint.h"
#include "WindowFixture.h"

namespace {

struct FakeViewer : TTitleHint::TViewer {
    QString title;
    bool inside = true;
    QString TitleUnderMouse() const override { return title; }
    bool MouseInside() const override { return inside; }
};

// Records the hint's last requests and does nothing more: the flag starts no clock, so a test can
// call Tick even after the hint has switched the timer off.
struct FakeOwner : TTitleHint::TOwner {
    QString showing;  // the hint's text while it shows
    bool timer = false;
    void ShowHint(const QString& title) override { showing = title; }
    void HideHint() override { showing.clear(); }
    void SetTimerEnabled(bool enabled) override { timer = enabled; }
};

TEST(TitleHint, ShowsOnTheSecondTickAndGoesAfterTheTwentieth) {
    FakeOwner owner;
    FakeViewer viewer;
    TTitleHint hint(owner);

    viewer.title = "Fresh bread";
    hint.MouseMove(&viewer);
    EXPECT_TRUE(owner.timer);
    EXPECT_EQ(hint.LastTitle(), "Fresh bread");
    hint.Tick();
    EXPECT_EQ(owner.showing, "") << "not on the first tick";
    hint.Tick();
    EXPECT_EQ(owner.showing, "Fresh bread");
    // Two ticks have run, so 3 to 20 adds eighteen and the hint must still show after the
    // twentieth; the next one hides it.
    for (int tick = 3; tick <= 20; ++tick) hint.Tick();
    EXPECT_EQ(owner.showing, "Fresh bread");
    hint.Tick();
    EXPECT_EQ(owner.showing, "") << "gone after the twentieth tick";
    EXPECT_FALSE(owner.timer);
    EXPECT_EQ(hint.HintViewer(), nullptr);

    // The last title outlives the hint, so a pointer resting on the same title doesn't bring it
    // back. A move that finds an empty title clears it.
    hint.MouseMove(&viewer);
    EXPECT_FALSE(owner.timer) << "the same title again does nothing";
    viewer.title = "";
    hint.MouseMove(&viewer);
    EXPECT_EQ(hint.LastTitle(), "");
    viewer.title = "Fresh bread";
    hint.MouseMove(&viewer);
    EXPECT_TRUE(owner.timer) << "after leaving the title, it counts again";
}

TEST(TitleHint, ANewTitleStartsOverAndLeavingStopsAtOnce) {
    FakeOwner owner;
    FakeViewer viewer;
    TTitleHint hint(owner);
    viewer.title = "one";
    hint.MouseMove(&viewer);
    hint.Tick();
    hint.Tick();
    ASSERT_EQ(owner.showing, "one");

    viewer.title = "two";
    hint.MouseMove(&viewer);  // ignored while the timer runs
    EXPECT_EQ(hint.LastTitle(), "one");
    // This tick asks the viewer itself, finds "two" in place of "one" and sets the count back to
    // 0.
    hint.Tick();
    EXPECT_EQ(owner.showing, "") << "a new title hides the hint";
    EXPECT_EQ(hint.HintTicks(), 0);
    hint.Tick();
    EXPECT_EQ(owner.showing, "");
    hint.Tick();
    EXPECT_EQ(owner.showing, "two") << "and shows the new one two ticks later";

    viewer.inside = false;
    hint.Tick();
    EXPECT_EQ(owner.showing, "");
    EXPECT_FALSE(owner.timer);
    EXPECT_EQ(hint.LastTitle(), "");

    hint.Tick();  // no viewer: stops again, harmlessly
    EXPECT_FALSE(owner.timer);
}

using TTitleHintWindow = TWindowTest;

TEST_F(TTitleHintWindow, LightYellowBelowThePointerAtMost300Wide) {
    Start();
    FakeViewer viewer;
    // A space after each ninth letter gives 22 groups and two letters over, so the long text has
    // places to wrap within the width.
    viewer.title = QString(200, 'w').replace(QRegularExpression("(w{9})"), "\\1 ");
    window->TitleHint().MouseMove(&viewer);
    EXPECT_TRUE(window->Timer1()->isActive());
    EXPECT_EQ(window->Timer1()->interval(), 1000);
    window->Timer1Timer();
    window->Timer1Timer();
    THintWindow* hint = window->HintWindow();
    ASSERT_TRUE(hint->isVisible());
    EXPECT_EQ(hint->text(), viewer.title);
    EXPECT_EQ(hint->pos(), QCursor::pos() + QPoint(0, 18));
    EXPECT_LE(hint->width(), 300);
    EXPECT_EQ(hint->palette().color(QPalette::Window), QColor(255, 255, 204));
    window->StopTitleHint();
    EXPECT_FALSE(hint->isVisible());
    EXPECT_FALSE(window->Timer1()->isActive());
}

TEST_F(TTitleHintWindow, ThePreviewReportsTheTitleUnderThePointer) {
    Start(WriteSite("s.xml",
                    "<page id='a'><description><![CDATA[<p id='t' title='A title'>"
                    "text</p><p id='plain'>plain</p>]]></description></page>"));
    ShowPage("a");
    MovePreviewMouse(Center("#t"));
    // The engine answers a mouse move later, from the event loop, so the title has to be waited
    // for.
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return window->Viewer()->TitleUnderMouse() == "A title"; }, 10000));
    EXPECT_TRUE(window->Timer1()->isActive());
    MovePreviewMouse(Center("#plain"));
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return window->Viewer()->TitleUnderMouse().isEmpty(); }, 10000));

    // The engine's own tooltip for a title does not show beside the hint.
    QHelpEvent help(QEvent::ToolTip, Center("#t"), window->Viewer()->mapToGlobal(Center("#t")));
    // A widget without a tooltip shows nothing for this event anyway; setting one makes the check
    // below mean something.
    window->Viewer()->setToolTip("A title");
    QApplication::sendEvent(window->Viewer(), &help);
    EXPECT_FALSE(QToolTip::isVisible());
    prompts->Confirms = {false};
}

}  // namespace
