/*
 * Shows the floating panels on the Qt platform the tests run on and checks where they sit, how
 * they resize, what their buttons send and how they go away. In the LiveIndicatorTest fixture a
 * change of the pill travels from the content's signal to the controller, which resizes the panel
 * it was given. Time there is a manual clock, so rate limits and settling move only when a test
 * advances it. Placement is checked twice: as plain arithmetic on made-up rectangles, and through
 * the controllers against the real usable area of the screen.
 */
#include "Kavrel/Native/AuthOverlayPanelController.hpp"
#include "Kavrel/Native/FloatingClickablePanel.hpp"
#include "Kavrel/Native/LiveIndicatorContent.hpp"
#include "Kavrel/Native/LiveIndicatorPanelController.hpp"
#include "Kavrel/Native/PanelIconButton.hpp"
#include "Kavrel/Native/RecPilDot.hpp"
#include "Platform/Audio/ManualScheduler.hpp"
#include "tests/appsupport/ScreenRender.hpp"
#include "tests/appsupport/ShownText.hpp"
#include "Kavrel/DesignSystem/RecordingTimerText.hpp"

#include <QApplication>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

#include <functional>

using namespace kavrel;

namespace {

QRect visibleFrame() { return FloatingClickablePanel::mainScreenVisibleFrame(); }

TEST(FloatingClickablePanelTest, FloatsWithoutTakingTheFocusFromTheWindowInFront) {
    QWidget front;
    auto* field = new QLineEdit(&front);
    front.show();
    front.activateWindow();
    field->setFocus();
    // Focus arrives through the event loop, so the test waits for it; without it the later check
    // that the field kept the focus would mean nothing.
    ASSERT_TRUE(QTest::qWaitFor([&] { return field->hasFocus(); }, 5000));

    auto* button = new PanelIconButton({QStringLiteral("stop.fill"), QStringLiteral("Stop opname"), Qt::red, Qt::white,
                                        32, 0, true, std::nullopt, QFont::DemiBold, std::nullopt});
    FloatingClickablePanel panel(button);
    const Qt::WindowFlags flags = panel.windowFlags();
    EXPECT_TRUE(flags.testFlag(Qt::Tool));
    EXPECT_TRUE(flags.testFlag(Qt::FramelessWindowHint));
    EXPECT_TRUE(flags.testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_TRUE(flags.testFlag(Qt::WindowDoesNotAcceptFocus));
    // The two focus settings cover different moments: this one keeps the show from activating the
    // panel, WindowDoesNotAcceptFocus keeps a later click from doing so.
    EXPECT_TRUE(panel.testAttribute(Qt::WA_ShowWithoutActivating));
    EXPECT_EQ(panel.size(), QSize(32, 32));

    panel.orderFront();
    QApplication::processEvents();
    EXPECT_TRUE(panel.isVisible());
    // The offscreen platform activates every window it shows, whatever it is asked; the
    // focus is checked under a real X server with a window manager (X11PanelTests).
    if (QGuiApplication::platformName() != QLatin1String("offscreen")) {
        EXPECT_EQ(QApplication::activeWindow(), &front);
        EXPECT_TRUE(field->hasFocus());
    }

    // The first click acts at once.
    QSignalSpy clicks(button, &QAbstractButton::clicked);
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(clicks.count(), 1);
    panel.orderOut();
    EXPECT_FALSE(panel.isVisible());
}

TEST(FloatingClickablePanelTest, PlacesFromTheScreensUsableArea) {
    const QRect frame(100, 30, 1000, 700);
    // The right-hand origin is 1100 - 200 - 16 = 884 across and 30 + 12 = 42 down. The centred one
    // is 600 - 200 = 400 across and 30 + 10 = 40 down.
    EXPECT_EQ(FloatingClickablePanel::topRightOrigin(frame, QSize(200, 60), 16, 12), QPoint(100 + 1000 - 200 - 16, 42));
    EXPECT_EQ(FloatingClickablePanel::topCentreOrigin(frame, QSize(400, 60), 10), QPoint(100 + 500 - 200, 40));
}

TEST(PanelIconButtonTest, SizesAndGlowFollowTheLook) {
    PanelIconButton::Look look;
    look.systemImage = QStringLiteral("plus");
    look.size = 40;
    PanelIconButton button(look);
    EXPECT_DOUBLE_EQ(button.symbolPointSize(), 16.8);
    EXPECT_EQ(button.sizeHint(), QSize(40, 40));
    EXPECT_FALSE(button.hasGlow());
    // The glow is set when the button is made; a later look does not add or drop it.
    look.glowColor = Qt::red;
    button.setLook(look);
    EXPECT_FALSE(button.hasGlow());
    PanelIconButton glowing(look);
    look.glowColor.reset();
    glowing.setLook(look);
    EXPECT_TRUE(glowing.hasGlow());
}

// A live indicator wired up for a test. Members are built in the order declared, and the
// controller needs the scheduler and the clock, so those two stay above it. The content and panel
// are bare pointers: the controller gets the panel through setPanel and hide leads to its
// destruction, so neither pointer may be relied on after hide.
class LiveIndicatorTest : public ::testing::Test {
protected:
    LiveIndicatorTest() {
        content = new LiveIndicatorContent();
        panel = new FloatingClickablePanel(content);
        controller.positionTopRight(panel);
        panel->orderFront();
        controller.setPanel(panel);
        // The content is also the context object, so the connection ends with it and the captured
        // fixture is not called for a pill that is gone.
        QObject::connect(content, &LiveIndicatorContent::pillSizeChanged, content,
                         [this](QSize size) { controller.contentSizeChanged(size); });
    }
    // A test may have hidden the panel already, so hide has to bear being called twice.
    ~LiveIndicatorTest() override { controller.hide(); }

    QPoint topRight() const { return panel->geometry().topRight(); }

    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    std::shared_ptr<ManualScheduler> scheduler = ManualScheduler::make(clock);
    LiveIndicatorPanelController controller{scheduler->makeQueue("main"), clock};
    LiveIndicatorContent* content;
    FloatingClickablePanel* panel;
};

TEST_F(LiveIndicatorTest, SitsAtTheTopRightAndKeepsThatCornerWhileThePillChangesSize) {
    const QRect frame = visibleFrame();
    const QSize expanded = content->pillSize();
    EXPECT_EQ(panel->size(), expanded);
    // QRect::right() is the last pixel inside, x + width - 1, on both sides of the comparison, so
    // the margin comes out as exactly 16.
    EXPECT_EQ(panel->geometry().right(), frame.right() - 16);
    EXPECT_EQ(panel->y(), frame.y() + 12);
    const QPoint corner = topRight();

    // setCollapsed reaches the panel within the call, by signal and controller. The clock stands
    // still through the whole test, so the growth below falls inside the same 1/30 s as this
    // shrink and would be skipped if the limit held in both directions.
    content->setCollapsed(true);
    const QSize collapsed = content->pillSize();
    EXPECT_LT(collapsed.width(), expanded.width());
    EXPECT_LT(collapsed.height(), expanded.height());
    EXPECT_EQ(topRight(), corner);
    EXPECT_EQ(panel->size(), collapsed);  // the first change of a while follows at once

    // Growing follows at once, whatever the rate.
    content->setCollapsed(false);
    EXPECT_EQ(panel->size(), expanded);
    EXPECT_EQ(topRight(), corner);
}

TEST_F(LiveIndicatorTest, ShrinkingFollowsAtMost30TimesASecondAndSettlesOnTheFittingSize) {
    const QSize start = panel->size();
    // The controller is called directly, so the content's own size stays at start. That is why the
    // panel ends on start again and not on the last size reported.
    controller.contentSizeChanged(start - QSize(10, 4));
    EXPECT_EQ(panel->size(), start - QSize(10, 4));
    controller.contentSizeChanged(start - QSize(20, 6));  // within 1/30 s: skipped
    EXPECT_EQ(panel->size(), start - QSize(10, 4));
    // 1/30 s is about 0.0333, so 0.034 is just past the limit.
    clock->advance(0.034);
    controller.contentSizeChanged(start - QSize(30, 8));
    EXPECT_EQ(panel->size(), start - QSize(30, 8));
    // 0.1 s after the last change the panel has the content's own size again.
    scheduler->advance(0.1);
    EXPECT_EQ(panel->size(), content->pillSize());
    EXPECT_EQ(panel->geometry().right(), visibleFrame().right() - 16);
}

TEST(TopRightPanelPlacement, KeepsClearOfTheActiveWindowsTitleBarInsideTheWorkArea) {
    const QRect workArea(100, 30, 1000, 700);  // right edge at 1099
    const QSize pill(200, 60);
    const QPoint usual(100 + 1000 - 200 - 16, 30 + 12);
    struct Case {
        const char* name;
        std::optional<QRect> titleBar;
        QPoint expected;
    };
    // The usual place is (884, 42). A bar that overlaps the pill there pushes it 12 below the bar:
    // 30 + 37 + 12 = 79 for the maximised window. The touching bar ends at 100 + 784 = 884, so its
    // last pixel is 883 and nothing overlaps. The last case would want 30 + 650 + 12 = 692, but a
    // pill 60 high fits no lower than 670, so it stops there, over the bar.
    const Case cases[] = {
        {"no window in front", std::nullopt, usual},
        {"a maximised window's title bar", QRect(100, 30, 1000, 37), QPoint(usual.x(), 30 + 37 + 12)},
        {"a tall frame edge of a window near the top", QRect(700, 10, 400, 90), QPoint(usual.x(), 10 + 90 + 12)},
        {"a window lower on the screen", QRect(100, 400, 1000, 37), usual},
        {"a window on the left only", QRect(100, 30, 500, 37), usual},
        {"a window on the next screen", QRect(1100, 0, 1600, 37), usual},
        {"a title bar just touching the pill's left edge", QRect(100, 30, 784, 37), usual},
        {"a title bar too low to go below", QRect(100, 30, 1000, 650), QPoint(usual.x(), 30 + 700 - 60)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QPoint origin = FloatingClickablePanel::topRightPlacement(workArea, pill, c.titleBar);
        EXPECT_EQ(origin, c.expected);
        EXPECT_TRUE(workArea.contains(QRect(origin, pill)));
    }
    // A pill wider than a narrow work area keeps its left edge on the screen.
    EXPECT_EQ(FloatingClickablePanel::topRightPlacement(QRect(0, 0, 150, 400), pill, std::nullopt), QPoint(0, 12));
}

// The live indicator and the browser sign-in's waiting panel both come up at the top right,
// where the buttons of the window in front are: both go below its title bar.
TEST(TopRightPanelPlacement, TheIndicatorAndTheSignInPanelAskTheWindowSystemWhereTheTitleBarIs) {
    auto clock = std::make_shared<ManualClock>();
    auto scheduler = ManualScheduler::make(clock);
    auto windows = std::make_shared<FakeDesktopWindowSource>();
    const QRect frame = visibleFrame();
    windows->activeTitleBar = DesktopRect{frame.x(), frame.y(), frame.width(), 40};

    LiveIndicatorPanelController controller(scheduler->makeQueue("main"), clock, windows);
    auto* panel = new FloatingClickablePanel(new LiveIndicatorContent());
    controller.positionTopRight(panel);
    controller.setPanel(panel);
    EXPECT_EQ(panel->y(), frame.y() + 40 + 12);
    EXPECT_EQ(panel->geometry().right(), frame.right() - 16);
    controller.hide();

    AuthOverlayPanelController overlay(AuthOverlayPanelController::Surface::floatingPanel, windows);
    overlay.show(QStringLiteral("Inloggen met Google…"), QStringLiteral("Rond het inloggen af."), {});
    ASSERT_NE(overlay.panel(), nullptr);
    EXPECT_EQ(overlay.panel()->y(), frame.y() + 40 + 12);
    EXPECT_EQ(overlay.panel()->geometry().right(), frame.right() - 16);
    overlay.hide();
    // Without a window in front, at the top of the usable area.
    windows->activeTitleBar.reset();
    // Shown a second time, the overlay has to ask the source again; a place kept from the first
    // show would still be 40 lower.
    overlay.show(QStringLiteral("Inloggen met Google…"), QStringLiteral("Rond het inloggen af."), {});
    ASSERT_NE(overlay.panel(), nullptr);
    EXPECT_EQ(overlay.panel()->y(), frame.y() + 12);
}

TEST_F(LiveIndicatorTest, TinySizesAndLateChangesAfterHideDoNothing) {
    const QRect before = panel->geometry();
    // A size 1 wide or 0 high is dropped whole: the panel neither resizes nor moves.
    controller.contentSizeChanged(QSize(1, 40));
    controller.contentSizeChanged(QSize(40, 0));
    EXPECT_EQ(panel->geometry(), before);
    // A real change leaves the settling timer waiting, so hide has one to cancel; the timer count
    // of 0 shows that it did.
    controller.contentSizeChanged(QSize(60, 30));
    QPointer<FloatingClickablePanel> gone = panel;
    controller.hide();
    EXPECT_EQ(controller.panel(), nullptr);
    EXPECT_EQ(scheduler->timerCount(), 0);
    controller.contentSizeChanged(QSize(80, 40));
    scheduler->advance(1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return gone.isNull(); }, 10000));
}

TEST_F(LiveIndicatorTest, TheButtonsAskTheModelAndTheDotShowsThePause) {
    QSignalSpy toggles(content, &LiveIndicatorContent::collapseToggleRequested);
    QSignalSpy stops(content, &LiveIndicatorContent::stopRequested);
    // A click only asks: the content sends its signal and stays as it was, so the button is still
    // named for collapsing below. The name changes when setCollapsed is called from outside.
    QTest::mouseClick(content->collapseButton(), Qt::LeftButton);
    QTest::mouseClick(content->stopButton(), Qt::LeftButton);
    EXPECT_EQ(toggles.count(), 1);
    EXPECT_EQ(stops.count(), 1);
    EXPECT_EQ(content->collapseButton()->accessibleName(), QStringLiteral("Indicator inklappen"));
    EXPECT_EQ(content->stopButton()->accessibleName(), QStringLiteral("Stop opname"));
    content->setCollapsed(true);
    EXPECT_EQ(content->collapseButton()->accessibleName(), QStringLiteral("Indicator uitklappen"));
    EXPECT_EQ(content->collapseButton()->look().systemImage, QStringLiteral("plus"));

    // Reduced motion (the test default): a still red dot; paused: grey and still.
    EXPECT_FALSE(content->dot()->isPulsing());
    content->setPaused(true);
    EXPECT_TRUE(content->dot()->isPaused());
}

TEST_F(LiveIndicatorTest, ShowsTheTimeWholeExpandedCollapsedAndPaused) {
    // Past an hour, the widest time there is; held, so it reads the same whatever the moment.
    const Date now = std::chrono::system_clock::now();
    // 4354 s is 1 h 12 min 34 s.
    const RecordingTimerAnchor anchor{now - std::chrono::seconds(4354), now};
    const QString time = RecordingTimerText::textFor(anchor, now);
    content->setTimerAnchor(anchor);
    struct Step {
        const char* name;
        std::function<void()> act;
    };
    // The steps build on one another: paused is reached from collapsed, which is why the last two
    // sizes must be equal.
    const Step steps[] = {
        {"expanded", [] {}},
        {"collapsed",
         [&] {
             content->setCollapsed(true);
             // Runs past the 0.1 s of settling, so the panel is measured at its final size.
             scheduler->advance(0.2);
         }},
        {"paused", [&] { content->setPaused(true); }},
    };
    std::vector<QSize> sizes;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        step.act();
        test::settleUntilNothingPending();
        EXPECT_EQ(content->timerText()->text(), time);
        EXPECT_TRUE(test::showsWhole(*panel, time));
        EXPECT_EQ(test::textsCutOff(*panel), std::vector<std::string>{});
        EXPECT_EQ(panel->size(), content->pillSize());
        EXPECT_TRUE(visibleFrame().contains(panel->geometry()));
        sizes.push_back(panel->size());
        test::renderScreens(*panel, QStringLiteral("native"), QStringLiteral("live-indicator-") + QLatin1String(step.name));
    }
    EXPECT_LT(sizes[1].width(), sizes[0].width());
    EXPECT_EQ(sizes[2], sizes[1]);  // a pause changes the dot, not the size
    EXPECT_TRUE(content->dot()->isPaused());
}

}  // namespace
