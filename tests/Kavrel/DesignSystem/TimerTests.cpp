#include "Kavrel/DesignSystem/KavrelTextPainter.hpp"
#include "Kavrel/DesignSystem/ProcessingIndicator.hpp"
#include "Kavrel/DesignSystem/RecordingTimerText.hpp"
#include "Kavrel/DesignSystem/TimerFormatted.hpp"

#include <gtest/gtest.h>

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

TEST(ProcessingIndicatorTest, DotsLightUpInTurn) {
    EXPECT_DOUBLE_EQ(ProcessingIndicator::dotOpacity(0, 0), 0.25);
    EXPECT_NEAR(ProcessingIndicator::dotOpacity(0.42, 0), 1.0, 1e-9);
    EXPECT_DOUBLE_EQ(ProcessingIndicator::dotOpacity(0, 1), 0.25);  // phase 0.871…, resting
    const double t = 14.0 + 0.21;                                    // (t mod 1.4) = 0.21
    EXPECT_NEAR(ProcessingIndicator::dotOpacity(t, 0), 0.625, 1e-9);
    EXPECT_NEAR(ProcessingIndicator::dotOpacity(t, 1), 0.25 + 0.75 * (0.03 / 1.4) / 0.3, 1e-9);
    EXPECT_DOUBLE_EQ(ProcessingIndicator::dotOpacity(t, 2), 0.25);
}
