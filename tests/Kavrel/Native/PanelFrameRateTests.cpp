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
#include <gtest/gtest.h>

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

    /// Shows `panel` and waits until its first frames are out.
    static void showAndSettle(QWidget& window) {
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        QTest::qWait(300);
    }
};

TEST_F(PanelFrameRate, TheLiveIndicatorDrawsOnlyTheFramesItsPulseShows) {
    struct Case {
        const char* name;
        bool paused;
        bool reduceMotion;
        double least;
        double most;
    };
    // The elapsed time changes once a second: one frame a second of its own.
    const Case cases[] = {
        {"live", false, false, RecPilDot::framesPerSecond * 0.5, RecPilDot::framesPerSecond + 2},
        {"paused by the user", true, false, 0, 2},
        {"reduced motion", false, true, 0, 2},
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
        EXPECT_GE(counter.perSecond(&panel), c.least);
        EXPECT_LE(counter.perSecond(&panel), c.most);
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
        QTest::qWait(400);  // the collapse takes 0.2 s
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

    // Levels come 12 times a second, as the model passes them on.
    int step = 0;
    QTimer levels;
    QObject::connect(&levels, &QTimer::timeout, meter, [&] { meter->setLevel((++step % 10) / 10.0 + 0.05); });
    FrameCounter counter;
    levels.start(1000 / 12);
    QTest::qWait(measureMs);
    levels.stop();
    EXPECT_LE(counter.perSecond(&window), 13.5);
    EXPECT_GE(counter.perSecond(&window), 6);

    FrameCounter still;
    meter->setLevel(meter->level());
    QTest::qWait(500);
    EXPECT_EQ(still.frames(&window), 0);
}

TEST_F(PanelFrameRate, TheSpinnerTurnsAtItsOwnPace) {
    QWidget window;
    auto* column = new QVBoxLayout(&window);
    column->addWidget(new SmallSpinner);
    showAndSettle(window);
    FrameCounter counter;
    QTest::qWait(measureMs);
    EXPECT_LE(counter.perSecond(&window), SmallSpinner::framesPerSecond + 2);
    EXPECT_GE(counter.perSecond(&window), SmallSpinner::framesPerSecond * 0.5);
}

}  // namespace
