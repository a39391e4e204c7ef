// How often the floating panels and the meters draw: no more frames than their animation shows,
// and none while nothing changes.

#include "FrameCounter.hpp"
#include "Kavrel/DesignSystem/KavrelReducedMotion.hpp"
#include "Kavrel/DesignSystem/LevelMeter.hpp"
#include "Kavrel/DesignSystem/LiveLevelMeter.hpp"
#include "Kavrel/Model/AudioLevelsModel.hpp"
#include "Kavrel/DesignSystem/RecordingTimerText.hpp"
#include "Kavrel/Native/FloatingClickablePanel.hpp"
#include "Kavrel/Native/LiveIndicatorContent.hpp"
#include "Kavrel/Native/RecPilDot.hpp"
#include "Kavrel/Native/SmallSpinner.hpp"
#include "tests/appsupport/PaintLog.hpp"
#include "tests/appsupport/ScreenRender.hpp"

#include <QApplication>
#include <QRegion>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <set>

using namespace kavrel;
using kavrel::test::FrameCounter;
using kavrel::test::PaintLog;
namespace test = kavrel::test;

namespace {

constexpr int measureMs = 2000;
/// The dot's breath and ring are slow curves: ten frames a second show them smoothly, and more
/// would cost the UI thread for nothing the eye sees.
constexpr int dotFramesASecond = 10;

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

TEST_F(PanelFrameRate, TheLiveIndicatorDrawsOnlyItsDotAndOnlyTheFramesItsPulseShows) {
    struct Case {
        const char* name;
        bool paused;
        bool reduceMotion;
    };
    const Case cases[] = {
        {"live", false, false},
        {"paused by the user", true, false},
        {"reduced motion", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KavrelReducedMotion::shared().setOverride(c.reduceMotion);
        qint64 now = 0;
        auto* content = new LiveIndicatorContent(nullptr, [&now] { return now; });
        content->setPaused(c.paused);
        FloatingClickablePanel panel(content);
        panel.orderFront();
        showAndSettle(panel);
        RecPilDot* dot = content->dot();
        const bool pulsing = !c.paused && !c.reduceMotion;
        EXPECT_EQ(dot->isPulsing(), pulsing);

        // One second of the pulse's time, looked at far more often than it has frames.
        FrameCounter frames;
        PaintLog log;
        for (int step = 0; step < 200; ++step) {
            now += 5;
            dot->pulse()->tick();
            test::settleUntilNothingPending();
        }
        const int most = pulsing ? dotFramesASecond : 0;
        EXPECT_LE(frames.frames(&panel), most);
        EXPECT_LE(log.paints(dot), most);
        EXPECT_GE(log.paints(dot), pulsing ? most - 1 : 0);
        // Only the dot's square is drawn again, the dot painting the pill's surface under it:
        // nothing beneath it, and the time, the buttons and the rest of the pill stay as they are.
        const QRect square(dot->mapTo(&panel, QPoint(0, 0)), dot->size());
        EXPECT_TRUE(log.region(&panel).isEmpty() || QRegion(square).contains(log.region(&panel).boundingRect()));
        for (const QWidget* widget : log.painted()) EXPECT_EQ(widget, dot) << widget->metaObject()->className();
    }
}

TEST_F(PanelFrameRate, TheDotBreathesThroughItsLoopAndComesBackToItsStart) {
    qint64 now = 0;
    LiveIndicatorContent content(nullptr, [&now] { return now; });
    content.resize(content.sizeHint());
    content.show();
    test::settleUntilNothingPending();
    RecPilDot* dot = content.dot();
    ASSERT_TRUE(dot->isPulsing());
    const QImage start = dot->grab().toImage();
    now = RecPilDot::loopMs / 2;  // most faded, the ring halfway out
    const QImage halfway = dot->grab().toImage();
    now = RecPilDot::loopMs;
    const QImage again = dot->grab().toImage();
    EXPECT_NE(start, halfway);
    EXPECT_EQ(start, again);
}

TEST_F(PanelFrameRate, ThePulseRingHasRoomAndTheDotKeepsItsPlaceInThePill) {
    qint64 now = 0;
    LiveIndicatorContent content(nullptr, [&now] { return now; });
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
    QTRY_VERIFY_WITH_TIMEOUT(content.dot()->dotSize() == 13, 10000);
    now += 700;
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

    // A move draws only the stretch between the old and the new end of the fill, in either
    // direction, with the rounded end beside it.
    for (const auto& [from, to] : {std::pair{0.5, 0.6}, std::pair{0.6, 0.3}}) {
        meter->setLevel(from);
        test::settleUntilNothingPending();
        PaintLog log;
        meter->setLevel(to);
        test::settleUntilNothingPending();
        const QPoint origin = meter->mapTo(&window, QPoint(0, 0));
        const QRect drawn = log.region(&window).boundingRect().translated(-origin);
        const double left = meter->width() * std::min(from, to);
        const double right = meter->width() * std::max(from, to);
        EXPECT_GE(drawn.left(), left - meter->height() / 2 - 2);
        EXPECT_LE(drawn.right(), right + 2);
        EXPECT_LE(drawn.left(), left);
        EXPECT_GE(drawn.right(), right - 1);
    }
}

/// Notes the moment, on a driven clock, of every paint of the widgets it watches.
class PaintMoments final : public QObject {
    Q_OBJECT
public:
    explicit PaintMoments(const qint64& now) : now_(now) { QCoreApplication::instance()->installEventFilter(this); }
    ~PaintMoments() override { QCoreApplication::instance()->removeEventFilter(this); }
    /// The moments `widget` painted at.
    std::set<qint64> of(const QWidget* widget) const {
        std::set<qint64> moments;
        for (const auto& [who, at] : paints_)
            if (who == widget) moments.insert(at);
        return moments;
    }
    /// The moments anything painted at.
    std::set<qint64> all() const {
        std::set<qint64> moments;
        for (const auto& paint : paints_) moments.insert(paint.second);
        return moments;
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint && watched->isWidgetType()) paints_.emplace_back(watched, now_);
        return false;
    }

private:
    const qint64& now_;
    std::vector<std::pair<const QObject*, qint64>> paints_;
};

// While recording with the window open, the indicator's dot breathes in its own floating window
// and the record screen's two meters follow the levels in the main window. Levels arrive a dozen
// times a second, at moments of their own: the meters take them on the dot's frames, so the UI
// thread draws both windows in the same wake-ups, ten a second, not one set for the dot and
// another for each level.
TEST_F(PanelFrameRate, TheMetersAndTheDotDrawInTheSameFramesAndAStillLevelDrawsNothing) {
    qint64 now = 0;
    AudioLevelsModel levels(nullptr, [&now] { return now; });

    QWidget window;
    auto* column = new QVBoxLayout(&window);
    std::vector<LiveLevelMeter*> meters;
    for (const bool microphone : {true, false}) {
        auto* meter = new LiveLevelMeter(
            [&levels, microphone] { return microphone ? levels.micLevel() : levels.systemLevel(); },
            KavrelColor::controlAccent);
        meter->observe(&levels, microphone ? &AudioLevelsModel::micLevelChanged : &AudioLevelsModel::systemLevelChanged);
        meter->setBackdrop(KavrelColor::canvas);
        levels.showsLevels(meter);
        column->addWidget(meter);
        meters.push_back(meter);
    }
    window.resize(240, 40);
    showAndSettle(window);
    EXPECT_TRUE(levels.frames().isRunning());

    // The indicator comes up a little later than the screen, off the grid of whole frames.
    now = 37;
    auto* content = new LiveIndicatorContent(&levels.frames());
    FloatingClickablePanel panel(content);
    panel.orderFront();
    showAndSettle(panel);
    RecPilDot* dot = content->dot();
    ASSERT_TRUE(dot->isPulsing());

    // One second, looked at every 5 ms; a new pair of levels every 83 ms, each moving both meters.
    const auto runOneSecond = [&](const std::function<std::pair<double, double>(int)>& levelAt) {
        const qint64 end = now + 1000;
        int posted = 0;
        for (qint64 nextLevel = now + 20; now < end;) {
            now += 5;
            if (now >= nextLevel) {
                const auto [mic, system] = levelAt(posted++);
                levels.latest()->store(mic, system);
                nextLevel += 83;
            }
            dot->pulse()->tick();
            levels.frames().tick();
            test::settleUntilNothingPending();
        }
    };

    {
        SCOPED_TRACE("moving levels");
        FrameCounter frames;
        PaintMoments moments(now);
        runOneSecond([](int n) { return std::pair{0.1 + 0.07 * (n % 12), 0.9 - 0.07 * (n % 12)}; });
        const std::set<qint64> drawn = moments.all();
        EXPECT_LE(drawn.size(), std::size_t(dotFramesASecond));
        EXPECT_GE(moments.of(dot).size(), std::size_t(dotFramesASecond - 1));
        for (const LiveLevelMeter* meter : meters) {
            const std::set<qint64> meterMoments = moments.of(meter);
            EXPECT_GE(meterMoments.size(), std::size_t(dotFramesASecond - 2));
            // Every meter's paint came in one of the dot's frames.
            EXPECT_TRUE(std::ranges::includes(moments.of(dot), meterMoments));
        }
        EXPECT_LE(frames.frames(&window), dotFramesASecond);
        EXPECT_LE(frames.frames(&panel), dotFramesASecond);
    }
    {
        SCOPED_TRACE("the same level over and over");
        runOneSecond([](int) { return std::pair{0.4, 0.6}; });
        FrameCounter frames;
        PaintMoments moments(now);
        runOneSecond([](int) { return std::pair{0.4, 0.6}; });
        for (const LiveLevelMeter* meter : meters) EXPECT_TRUE(moments.of(meter).empty());
        EXPECT_EQ(frames.frames(&window), 0);
        EXPECT_GE(moments.of(dot).size(), std::size_t(dotFramesASecond - 1));
    }
    {
        SCOPED_TRACE("window closed");
        window.hide();
        EXPECT_FALSE(levels.isShown());
        runOneSecond([](int n) { return std::pair{0.1 * (n % 10), 0.5}; });
        // What the meters would show waits in the mailbox; nothing takes it for a hidden window.
        EXPECT_TRUE(levels.latest()->take().has_value());
        EXPECT_EQ(levels.micLevel(), 0.4);
        EXPECT_TRUE(levels.frames().isRunning());
        // Nothing on screen moves: the frames stop.
        panel.hide();
        EXPECT_FALSE(dot->isPulsing());
        EXPECT_FALSE(levels.frames().isRunning());
    }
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

#include "PanelFrameRateTests.moc"
