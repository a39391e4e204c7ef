// How often the floating panels and the meters draw: no more frames than their animation shows,
// and none while nothing changes.

#include "FrameCounter.hpp"
#include "Kavrel/DesignSystem/KavrelReducedMotion.hpp"
#include "Kavrel/DesignSystem/LevelMeter.hpp"
#include "Kavrel/DesignSystem/RecordingTimerText.hpp"
#include "Kavrel/Native/FloatingClickablePanel.hpp"
#include "Kavrel/Native/LiveIndicatorContent.hpp"
#include "Kavrel/Native/RecPilDot.hpp"
#include "Kavrel/Native/SmallSpinner.hpp"
#include "tests/appsupport/ScreenRender.hpp"

#include <QApplication>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

using namespace kavrel;
using kavrel::test::FrameCounter;
namespace test = kavrel::test;

namespace {

constexpr int measureMs = 2000;

class PanelFrameRate : public ::testing::Test {
protected:
    void SetUp() override { KavrelReducedMotion::shared().setOverride(false); }
    void TearDown() override { KavrelReducedMotion::shared().setOverride(true); }

    /// Shows `window` and waits until its first frame is out and what that asked for has run.
    static void showAndSettle(QWidget& window) {
        FrameCounter first;
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        QTRY_VERIFY_WITH_TIMEOUT(first.frames(&window) > 0, 10000);
        test::settleUntilNothingPending();
    }

    /// Waits until `window` has drawn `more` frames beyond those counted so far: an animation
    /// that runs keeps drawing, however slowly the machine lets it.
    static bool keepsDrawing(const FrameCounter& counter, const QWidget& window, int more) {
        const int from = counter.frames(&window);
        return QTest::qWaitFor([&] { return counter.frames(&window) >= from + more; }, 20000);
    }
};

TEST_F(PanelFrameRate, TheLiveIndicatorDrawsOnlyTheFramesItsPulseShows) {
    struct Case {
        const char* name;
        bool paused;
        bool reduceMotion;
        double most;
    };
    // The elapsed time changes once a second: one frame a second of its own. A busy machine
    // draws fewer frames, never more: only the most is measured.
    const Case cases[] = {
        {"live", false, false, RecPilDot::framesPerSecond + 2},
        {"paused by the user", true, false, 2},
        {"reduced motion", false, true, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KavrelReducedMotion::shared().setOverride(c.reduceMotion);
        auto* content = new LiveIndicatorContent;
        content->setTimerAnchor(RecordingTimerAnchor{std::chrono::system_clock::now(), std::nullopt});
        content->setPaused(c.paused);
        FloatingClickablePanel panel(content);
        panel.orderFront();
        showAndSettle(panel);
        EXPECT_EQ(content->dot()->isPulsing(), !c.paused && !c.reduceMotion);

        FrameCounter counter;
        QTest::qWait(measureMs);
        EXPECT_LE(counter.perSecond(&panel), c.most);
        if (content->dot()->isPulsing()) {
            EXPECT_TRUE(keepsDrawing(counter, panel, RecPilDot::framesPerSecond));
        }
    }
}

TEST_F(PanelFrameRate, ThePulseRingHasRoomAndTheDotKeepsItsPlaceInThePill) {
    LiveIndicatorContent content;
    content.resize(content.sizeHint());
    content.show();
    QApplication::processEvents();
    for (const bool collapsed : {false, true}) {
        SCOPED_TRACE(collapsed ? "collapsed" : "expanded");
        content.setCollapsed(collapsed);
        QTRY_VERIFY_WITH_TIMEOUT(std::ranges::none_of(content.findChildren<QVariantAnimation*>(),
                                                      [](const QVariantAnimation* animation) {
                                                          return animation->state() == QAbstractAnimation::Running;
                                                      }),
                                 10000);
        test::settleUntilNothingPending();
        RecPilDot* dot = content.dot();
        // The ring grows 12 points in diameter beyond the dot, with a stroke of 2.
        EXPECT_GE(dot->width(), std::ceil(dot->dotSize()) + 12 + 2);
        EXPECT_GE(dot->height(), std::ceil(dot->dotSize()) + 12 + 2);
        // The gaps beside the dot itself are the pill's spacing, as without the ring.
        const double spacing = collapsed ? 12 : 18;
        const QRectF circle(dot->geometry().center().x() + 0.5 - dot->dotSize() / 2, 0, dot->dotSize(), 1);
        const QWidget* timer = content.timerText();
        const QWidget* toggle = content.collapseButton();
        EXPECT_NEAR(timer->geometry().left() - circle.right(), spacing, 1.0);
        EXPECT_NEAR(circle.left() - (toggle->geometry().right() + 1), spacing, 1.0);
    }
    // The ring mid-spread, drawn in full around the dot.
    content.setCollapsed(false);
    QTest::qWait(700);
    test::renderScreens(content, QStringLiteral("native"), QStringLiteral("live-indicator-pulsing"));
}

TEST_F(PanelFrameRate, AMeterDrawsEachLevelOnceAndNothingWhileTheLevelStays) {
    QWidget window;
    auto* column = new QVBoxLayout(&window);
    auto* meter = new LevelMeter(0, KavrelColor::redSignal);
    column->addWidget(meter);
    window.resize(240, 40);
    showAndSettle(window);

    // Each level that moves the fill is one frame.
    FrameCounter counter;
    for (int step = 1; step <= 10; ++step) {
        meter->setLevel(step / 10.0 - 0.05);
        test::settleUntilNothingPending();
        EXPECT_EQ(counter.frames(&window), step);
    }
    // Levels that come faster than frames are drawn together.
    for (const double level : {0.2, 0.4, 0.6}) meter->setLevel(level);
    test::settleUntilNothingPending();
    EXPECT_EQ(counter.frames(&window), 11);
    // Full is one more frame; past full, or the same level again, looks the same and draws nothing.
    meter->setLevel(1.0);
    test::settleUntilNothingPending();
    EXPECT_EQ(counter.frames(&window), 12);
    meter->setLevel(1.5);
    meter->setLevel(meter->level());
    test::settleUntilNothingPending();
    EXPECT_EQ(counter.frames(&window), 12);
}

TEST_F(PanelFrameRate, TheSpinnerTurnsAtItsOwnPace) {
    QWidget window;
    auto* column = new QVBoxLayout(&window);
    column->addWidget(new SmallSpinner);
    showAndSettle(window);
    FrameCounter counter;
    QTest::qWait(measureMs);
    EXPECT_LE(counter.perSecond(&window), SmallSpinner::framesPerSecond + 2);
    EXPECT_TRUE(keepsDrawing(counter, window, SmallSpinner::framesPerSecond));
}

}  // namespace
