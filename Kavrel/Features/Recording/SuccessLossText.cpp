/*
 * Turns the figures of a SuccessSummary into sentences in the active language. Times are first
 * rounded to whole seconds by one helper, so lengths and positions follow the same rounding.
 * lostStretches() joins a phrase for each named stretch into one list and puts that into a
 * sentence, while deliveredLength() reuses the position format for a duration.
 */
#include "Kavrel/Features/Recording/SuccessLossText.hpp"

#include "Kavrel/Copy/KavrelCopy.hpp"

#include <algorithm>
#include <cmath>

namespace kavrel::SuccessLossText {

namespace {

/// Stretches named one by one; any further ones are counted.
constexpr std::size_t namedStretches = 3;

// Rounds to the nearest second: 7.5 gives 8 and 0.4 gives 0. The negated test also catches NaN,
// and the cap keeps huge or infinite values within what llround can return.
std::int64_t wholeSeconds(double seconds) {
    if (!(seconds > 0)) return 0;
    return static_cast<std::int64_t>(std::llround(std::min(seconds, 1e12)));
}

/// "8 s", "1 min 4 s": a stretch is never shown shorter than a second.
QString length(double seconds) {
    // Rounding comes before the choice of unit, so 59.6 becomes 60 and reads as 1 minute 0
    // seconds, not as 60 seconds. There is no hour step: 3725 gives 62 minutes 5 seconds.
    const std::int64_t whole = std::max<std::int64_t>(1, wholeSeconds(seconds));
    const auto& copy = KavrelCopy::shared();
    if (whole < 60) return copy.text("success.lost_seconds", {{u"seconds", QString::number(whole)}});
    return copy.text("success.lost_minutes",
                     {{u"minutes", QString::number(whole / 60)}, {u"seconds", QString::number(whole % 60)}});
}

}  // namespace

// For 3723.4 the whole is 3723: 1 hour, 62 % 60 = 2 minutes and 3 seconds, so "1:02:03". Minutes
// are padded only after an hour; 160 gives "2:40".
QString position(double seconds) {
    const std::int64_t whole = wholeSeconds(seconds);
    const std::int64_t hours = whole / 3600;
    const std::int64_t minutes = (whole / 60) % 60;
    const QString secondsText = QStringLiteral("%1").arg(whole % 60, 2, 10, QLatin1Char('0'));
    if (hours > 0) return QStringLiteral("%1:%2:%3").arg(hours).arg(minutes, 2, 10, QLatin1Char('0')).arg(secondsText);
    return QStringLiteral("%1:%2").arg(minutes).arg(secondsText);
}

QString lostStretches(const SuccessSummary& summary) {
    const auto& stretches = summary.lostStretches;
    if (stretches.empty()) return {};
    const auto& copy = KavrelCopy::shared();
    QStringList parts;
    for (std::size_t i = 0; i < stretches.size() && i < namedStretches; ++i) {
        parts << copy.text("success.lost_stretch",
                           {{u"length", length(stretches[i].seconds)}, {u"position", position(stretches[i].startSeconds)}});
    }
    // With five stretches, three are named and this adds a fourth part with the count 2.
    if (stretches.size() > namedStretches) {
        parts << copy.text("success.lost_more", {{u"count", QString::number(stretches.size() - namedStretches)}});
    }
    // The early return for an empty list guarantees at least one part here. A single part is used
    // as it is; parts A, B and C become "A, B", the translated joining word, then C.
    QString listed = parts.back();
    if (parts.size() > 1) {
        listed = QStringList(parts.begin(), parts.end() - 1).join(QStringLiteral(", ")) + QLatin1Char(' ') +
                 copy.text("success.lost_and") + QLatin1Char(' ') + parts.back();
    }
    return copy.text("success.lost_stretches", {{u"stretches", listed}});
}

QString deliveredLength(const SuccessSummary& summary) {
    return KavrelCopy::shared().text("success.delivered_length",
                                     {{u"length", position(static_cast<double>(summary.durationSeconds))}});
}

}  // namespace kavrel::SuccessLossText
