#include "Kavrel/DesignSystem/KavrelTextPainter.hpp"
#include "Kavrel/DesignSystem/ProcessingIndicator.hpp"
#include "Kavrel/DesignSystem/RecordingTimerText.hpp"
#include "Kavrel/DesignSystem/TimerFormatted.hpp"
#include "tests/appsupport/ScreenRender.hpp"

#include <QCoreApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QImage>
#include <QTest>
#include <QAbstractAnimation>
#include <QTimeLine>
#include <gtest/gtest.h>

#include <map>

using namespace kavrel;
using namespace std::chrono_literals;

TEST(TimerFormattedTest, MinutesBelowAnHourThenHoursWithoutLeadingZero) {
    const std::pair<long long, const char*> cases[] = {{0, "00:00"},       {59, "00:59"},        {3599, "59:59"},
                                                       {3600, "1:00:00"},  {36000, "10:00:00"},  {360000, "100:00:00"},
                                                       {-5, "00:00"}};
    for (const auto& [seconds, text] : cases) EXPECT_EQ(timerFormatted(seconds), QString::fromLatin1(text)) << seconds;
}

TEST(RecordingTimerTextTest, CountsFromTheAnchorAndFreezesWhilePaused) {
    const Date start = Date{} + 1000h;
    ManualClock clock(start);
    RecordingTimerText timer(std::nullopt, nullptr, &clock);
    timer.show();
    EXPECT_EQ(timer.text(), QStringLiteral("00:00"));
    EXPECT_FALSE(timer.isTicking());

    timer.setAnchor(RecordingTimerAnchor{start, std::nullopt});
    EXPECT_TRUE(timer.isTicking());
    clock.advance(3599.9);
    timer.refresh();
    EXPECT_EQ(timer.text(), QStringLiteral("59:59"));
    clock.advance(0.1);
    timer.refresh();
    EXPECT_EQ(timer.text(), QStringLiteral("1:00:00"));

    // Paused 65 s after the start: the text stays there whatever the time.
    timer.setAnchor(RecordingTimerAnchor{start, start + 65s});
    EXPECT_EQ(timer.text(), QStringLiteral("01:05"));
    clock.advance(500);
    timer.refresh();
    EXPECT_EQ(timer.text(), QStringLiteral("01:05"));

    // A clock set back before the start reads zero.
    timer.setAnchor(RecordingTimerAnchor{clock.now() + 30s, std::nullopt});
    EXPECT_EQ(timer.text(), QStringLiteral("00:00"));
}

TEST(RecordingTimerTextTest, WakesOnlyWhileItsTimeRunsOnScreenAndCatchesUpWhenShownAgain) {
    const Date start = Date{} + 1000h;
    ManualClock clock(start);
    RecordingTimerText timer(RecordingTimerAnchor{start, std::nullopt}, nullptr, &clock);
    EXPECT_FALSE(timer.isTicking()) << "never shown yet";
    timer.show();
    EXPECT_TRUE(timer.isTicking());

    // Hidden (a closed window), nothing moves it; shown again it reads the time at once.
    timer.hide();
    EXPECT_FALSE(timer.isTicking());
    clock.advance(125);
    timer.show();
    EXPECT_EQ(timer.text(), QStringLiteral("02:05"));
    EXPECT_TRUE(timer.isTicking());

    // Paused, shown or not, the time stands still: no tick; resumed, it ticks again.
    timer.setAnchor(RecordingTimerAnchor{start, start + 130s});
    EXPECT_FALSE(timer.isTicking());
    timer.setAnchor(RecordingTimerAnchor{start, std::nullopt});
    EXPECT_TRUE(timer.isTicking());
}

/// Counts the layout requests `watched` receives.
class LayoutRequests final : public QObject {
public:
    explicit LayoutRequests(QObject* watched) { watched->installEventFilter(this); }
    int count = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::LayoutRequest) ++count;
        return false;
    }
};

TEST(RecordingTimerTextTest, ANewSecondOfTheSameWidthLeavesTheLayoutAloneAndTheHourGrowsIt) {
    const Date start = Date{} + 1000h;
    ManualClock clock(start + 3590s);
    QWidget row;
    auto* layout = new QHBoxLayout(&row);
    auto* timer = new RecordingTimerText(RecordingTimerAnchor{start, std::nullopt}, nullptr, &clock);
    layout->addWidget(timer);
    row.show();
    QCoreApplication::processEvents();
    const int narrow = timer->sizeHint().width();
    LayoutRequests requests(&row);

    // Ten seconds on, each in fixed-width cells: the row is not laid out again.
    for (int second = 0; second < 9; ++second) {
        clock.advance(1);
        timer->refresh();
        QCoreApplication::processEvents();
    }
    EXPECT_EQ(timer->text(), QStringLiteral("59:59"));
    EXPECT_EQ(requests.count, 0);

    // Past the hour the text is longer: the row is asked to make room for it.
    clock.advance(1);
    timer->refresh();
    QCoreApplication::processEvents();
    EXPECT_EQ(timer->text(), QStringLiteral("1:00:00"));
    EXPECT_GE(requests.count, 1);
    EXPECT_GT(timer->sizeHint().width(), narrow);
}

TEST(RecordingTimerTextTest, DigitsSitInFixedCellsSoTheTextDoesNotJitter) {
    const KavrelTextFormat timer = KavrelTextFormat::of(KavrelTextStyle::recordingTimer);
    const double reference = KavrelTextPainter::width(QStringLiteral("00:00"), timer);
    for (const char* text : {"11:11", "47:58", "19:01"}) {
        EXPECT_DOUBLE_EQ(KavrelTextPainter::width(QString::fromLatin1(text), timer), reference) << text;
    }
    // Proportional figures (the body style) do differ, which is what the cells guard against.
    const KavrelTextFormat body = KavrelTextFormat::of(KavrelTextStyle::body);
    EXPECT_NE(KavrelTextPainter::width(QStringLiteral("11:11"), body), KavrelTextPainter::width(QStringLiteral("00:00"), body));
}

// The live indicator's time changes size as the pill folds up, through many sizes; the measures
// kept for each size (its digit cell and advances) must stay that size's own, also once the
// kept ones were let go, and tracking is added on top of them, never kept with them.
TEST(RecordingTimerTextTest, TabularWidthsStayTheirSizesOwnThroughAFoldingSize) {
    const QString text = QStringLiteral("12:34");
    std::map<std::pair<double, double>, double> firstPass;
    for (int pass = 0; pass < 2; ++pass) {
        for (const double weight : {600.0, 700.0}) {
            // Sizes round to whole pixels: a quarter point more may measure the same.
            double previous = 0;
            for (double size = 13; size <= 21; size += 0.25) {
                const double width = KavrelTextPainter::width(text, KavrelTextFormat::inter(size, weight, true));
                EXPECT_GE(width, previous) << size << " " << weight;
                previous = width;
                if (pass == 0) firstPass[{size, weight}] = width;
                else EXPECT_DOUBLE_EQ(width, (firstPass[{size, weight}])) << size << " " << weight;
            }
        }
    }
    EXPECT_GT((firstPass[{21, 600}]), (firstPass[{13, 600}]) * 1.4);
    const double plain = KavrelTextPainter::width(text, KavrelTextFormat::inter(21, 600, true, 0));
    const double tracked = KavrelTextPainter::width(text, KavrelTextFormat::inter(21, 600, true, 0.42));
    EXPECT_NEAR(tracked - plain, 5 * 0.42, 1e-9);
}

TEST(ProcessingIndicatorTest, DotsLightUpInTurn) {
    EXPECT_DOUBLE_EQ(ProcessingIndicator::dotOpacity(0, 0), 0.25);
    EXPECT_NEAR(ProcessingIndicator::dotOpacity(0.42, 0), 1.0, 1e-9);
    EXPECT_DOUBLE_EQ(ProcessingIndicator::dotOpacity(0, 1), 0.25);  // phase 0.871…, resting
    const double t = 14.0 + 0.21;                                    // (t mod 1.4) = 0.21
    EXPECT_NEAR(ProcessingIndicator::dotOpacity(t, 0), 0.625, 1e-9);
    EXPECT_NEAR(ProcessingIndicator::dotOpacity(t, 1), 0.25 + 0.75 * (0.03 / 1.4) / 0.3, 1e-9);
    EXPECT_DOUBLE_EQ(ProcessingIndicator::dotOpacity(t, 2), 0.25);
}

// The dots stand where their time line stands, whenever they are drawn: a rendering held still is
// the same however much time passed, and the dots move as the time line does. The time line
// wakes only when the dots are to be drawn anew.
TEST(ProcessingIndicatorTest, TheDotsAreDrawnAtTheirAnimationsTimeNotTheClocks) {
    ProcessingIndicator indicator(QStringLiteral("Verwerken"));
    indicator.show();
    auto* cycle = indicator.findChild<QTimeLine*>();
    ASSERT_NE(cycle, nullptr);
    EXPECT_EQ(cycle->state(), QTimeLine::Running) << "the dots move while shown";
    EXPECT_EQ(cycle->updateInterval(), 100) << "ten drawings a second, and no wake-up between them";
    EXPECT_TRUE(indicator.findChildren<QAbstractAnimation*>().isEmpty()) << "no animation stepping at the toolkit's rate";
    const auto drawn = [&indicator] {
        QImage image(indicator.size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::white);
        indicator.render(&image);
        return image;
    };

    kavrel::test::holdStill(indicator);
    const QImage held = drawn();
    QTest::qSleep(300);  // the clock moves on; the animation is not stepped meanwhile
    EXPECT_EQ(drawn(), held);

    cycle->setCurrentTime(420);  // the first dot at its brightest
    EXPECT_NE(drawn(), held);
    cycle->setCurrentTime(1400 + 420);
    const QImage nextLoop = drawn();
    cycle->setCurrentTime(420);
    EXPECT_EQ(drawn(), nextLoop);

    indicator.hide();
    EXPECT_NE(cycle->state(), QTimeLine::Running);
}
