// The flat button's looks, pixel by pixel, and its clicks.

#include <gtest/gtest.h>

#include <QEnterEvent>
#include <QImage>
#include <QSignalSpy>
#include <QTest>

#include "mekSlimButton.h"

namespace {

// Tests a flat button by rendering it and reading single pixels, and by sending it simulated mouse
// and key events. Button sets up a fresh widget in a shown parent, Image() captures its current
// state, and ExpectPixels and HasColour compare that capture with the expected colours. The click
// and accelerator tests count onclick signals with a spy that is not reset, so each expected count
// builds on the steps before it.
const QColor kSilver(192, 192, 192), kGray(128, 128, 128), kBlack(0, 0, 0), kWhite(255, 255, 255);

// The parent owns the button and deletes it, so the raw pointer needs no cleanup. parent must stay
// declared before button, because the constructor passes its address to the new child.
struct Button {
    QWidget parent;
    TmekSlimButton* button;
    Button() : button(new TmekSlimButton(&parent)) {
        parent.resize(200, 100);
        button->setGeometry(10, 10, 94, 24);
        button->SetCaption("OK");
        parent.show();
    }
    QImage Image() const { return button->grab().toImage(); }
    void Enter() {
        // The event goes straight to the button, so the hot look does not depend on where the real
        // cursor is.
        QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), button->mapToGlobal(QPointF(5, 5)));
        QApplication::sendEvent(button, &enter);
    }
};

// Colours at points, by name of the point, checked against expectations.
void ExpectPixels(const QImage& image, std::initializer_list<std::pair<QPoint, QColor>> pixels,
                  const char* look) {
    for (const auto& [point, color] : pixels) {
        // EXPECT rather than ASSERT, so one run reports each wrong point of a look.
        EXPECT_EQ(image.pixelColor(point), color)
            << look << " at (" << point.x() << "," << point.y() << ")";
    }
}

// Needs one exact match, so blended pixels at the edges of letters do not count. QRect's bottom()
// and right() are inclusive, hence <=; an empty area gives false.
bool HasColour(const QImage& image, const QRect& area, const QColor& color) {
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            if (image.pixelColor(x, y) == color) return true;
        }
    }
    return false;
}

TEST(SlimButton, Looks) {
    struct Case {
        const char* look;
        std::function<void(Button&)> make;
        QColor fill, caption;
        // Frame colours: top edge, left edge, right edge, bottom edge, inner
        // top, inner left, inner right, inner bottom.
        QColor top, left, right, bottom, innerTop, innerLeft, innerRight, innerBottom;
    };
    const QColor fillHot(0, 128, 255), navy(0, 0, 128), yellow(255, 255, 0);
    const Case cases[] = {
        {"normal", [](Button&) {}, kSilver, kBlack, kBlack, kBlack, kWhite, kWhite, kWhite, kWhite,
         kBlack, kBlack},
        {"hot", [](Button& b) { b.Enter(); }, fillHot, yellow, kGray, kGray, kBlack, kBlack, kWhite,
         kWhite, kGray, kGray},
        {"hot without tracking",
         [](Button& b) {
             // The frame colours expected here equal those of the hot row; fill and caption stay
             // as in the normal one.
             b.button->HotTrack = false;
             b.Enter();
         },
         kSilver, kBlack, kGray, kGray, kBlack, kBlack, kWhite, kWhite, kGray, kGray},
        {"pressed",
         [](Button& b) {
             // The button is still held down when the image is taken, as nothing releases it.
             b.Enter();
             QTest::mousePress(b.button, Qt::LeftButton, {}, QPoint(5, 5));
         },
         navy, kWhite, kGray, kGray, kWhite, kWhite, navy, navy, navy, navy},
        {"disabled", [](Button& b) { b.button->setEnabled(false); }, kSilver, kGray, kBlack, kBlack,
         kWhite, kWhite, kWhite, kWhite, kBlack, kBlack},
    };
    for (const auto& c : cases) {
        // A new button for each case keeps HotTrack or a held mouse button from leaking into the
        // next look.
        Button b;
        c.make(b);
        const QImage image = b.Image();
        // These are the last pixel indexes, not sizes: a 94 by 24 image gives 93 and 23, so the
        // edges are sampled at x 46 and y 11, away from the corners.
        const int w = image.width() - 1, h = image.height() - 1;
        ExpectPixels(image,
                     {{{w / 2, 0}, c.top},
                      {{0, h / 2}, c.left},
                      {{w, h / 2}, c.right},
                      {{w / 2, h}, c.bottom},
                      {{w / 2, 1}, c.innerTop},
                      {{1, h / 2}, c.innerLeft},
                      {{w - 1, h / 2}, c.innerRight},
                      {{w / 2, h - 1}, c.innerBottom},
                      {{4, 4}, c.fill}},
                     c.look);
        // The area leaves out both frame lines (x 2 to 91, y 2 to 21 for 94 by 24). Otherwise the
        // normal look's black frame would pass for its black caption.
        EXPECT_TRUE(HasColour(image, QRect(2, 2, w - 3, h - 3), c.caption)) << c.look << " caption";
    }
}

TEST(SlimButton, CornersFollowTheLineRule) {
    // Each line stops short of its end point, so these corners belong to the
    // line that starts there, or to nothing.
    Button b;
    const QImage image = b.Image();
    const int w = image.width() - 1, h = image.height() - 1;
    // The top right is white because the black top line stops before it; the bottom left keeps the
    // silver of the fill because neither the left nor the bottom line covers it.
    ExpectPixels(image, {{{0, 0}, kBlack}, {{w, 0}, kWhite}, {{0, h}, kSilver}, {{w, h}, kWhite}},
                 "normal corners");
}

TEST(SlimButton, GrowsToItsCaption) {
    Button b;
    b.button->SetCaption("A caption far wider than twenty-four pixels");
    // repaint() paints at once, without waiting for the event loop, so the width read next
    // includes any change made while painting.
    b.button->repaint();
    const int wide = b.button->width();
    EXPECT_GE(wide, QFontMetrics(b.button->font()).horizontalAdvance(b.button->Caption()) + 6);
    b.button->SetCaption("OK");
    b.button->repaint();
    EXPECT_EQ(b.button->width(), wide) << "it never shrinks";
}

TEST(SlimButton, Clicks) {
    Button b;
    QSignalSpy clicks(b.button, &TmekSlimButton::onclick);
    b.Enter();
    QTest::mouseClick(b.button, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(clicks.count(), 1);
    EXPECT_FALSE(b.button->Pressed());

    // Off the button while pressed: the normal look, and no click outside.
    QTest::mousePress(b.button, Qt::LeftButton, {}, QPoint(5, 5));
    // Positions are relative to the button, which is 94 wide, so x 200 lies outside it.
    QTest::mouseMove(b.button, QPoint(200, 5));
    EXPECT_FALSE(b.button->Pressed());
    EXPECT_FALSE(b.button->Inside());
    QTest::mouseRelease(b.button, Qt::LeftButton, {}, QPoint(200, 5));
    EXPECT_EQ(clicks.count(), 1);

    // Off and back on: the hot look, and the release still clicks.
    QTest::mousePress(b.button, Qt::LeftButton, {}, QPoint(5, 5));
    QTest::mouseMove(b.button, QPoint(210, 7));
    QTest::mouseMove(b.button, QPoint(6, 6));
    EXPECT_TRUE(b.button->Inside());
    // Pressed() stays false after the return although the mouse button is still held, so the click
    // on release cannot depend on it.
    EXPECT_FALSE(b.button->Pressed());
    QTest::mouseRelease(b.button, Qt::LeftButton, {}, QPoint(6, 6));
    EXPECT_EQ(clicks.count(), 2);

    // The right button presses but does not click.
    QTest::mouseClick(b.button, Qt::RightButton, {}, QPoint(5, 5));
    // mouseClick sends both press and release, so the pressed state set by the right button
    // outlasts its release.
    EXPECT_TRUE(b.button->Pressed());
    EXPECT_EQ(clicks.count(), 2);
    EXPECT_EQ(b.button->focusPolicy(), Qt::NoFocus);
}

TEST(SlimButton, Accelerator) {
    Button b;
    QSignalSpy clicks(b.button, &TmekSlimButton::onclick);
    b.button->SetCaption("&Go");
    // The key goes to the parent, since the button takes no focus and must be reached through its
    // accelerator.
    QTest::keyClick(&b.parent, Qt::Key_G, Qt::AltModifier);
    EXPECT_EQ(clicks.count(), 1);
    b.button->SetCaption("Go");
    QTest::keyClick(&b.parent, Qt::Key_G, Qt::AltModifier);
    EXPECT_EQ(clicks.count(), 1) << "without an ampersand, no accelerator";
}

}  // namespace
