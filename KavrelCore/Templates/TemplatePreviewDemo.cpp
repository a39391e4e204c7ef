/*
 * Formats yesterday's date, as seen in a given time zone, for a demo date line and a demo
 * attachment name. Both formatters take the day from demoDay, so they agree for the same moment
 * and zone. That function asks an ICU calendar and falls back to plain UTC arithmetic when ICU
 * reports a failure.
 */
#include "KavrelCore/Templates/TemplatePreviewDemo.hpp"

#include <memory>

#include <fmt/format.h>
#include <unicode/ucal.h>
#include <unicode/unistr.h>

namespace kavrel::TemplatePreviewDemo {

namespace {

struct CalendarDay {
    int day = 1;
    int month = 1;
    int year = 1970;
};

CalendarDay utcDay(Date moment) {
    const auto days = std::chrono::floor<std::chrono::days>(moment);
    const std::chrono::year_month_day ymd{days};
    return {static_cast<int>(static_cast<unsigned>(ymd.day())), static_cast<int>(static_cast<unsigned>(ymd.month())),
            static_cast<int>(ymd.year())};
}

// Steps back by calendar day rather than by 24 hours, since a day with a clock change can last 23
// or 25 hours. At 00:30 on the Monday after a spring change on Sunday, 24 hours earlier would be
// 23:30 on Saturday.
CalendarDay demoDay(Date nu, std::string_view timeZoneId) {
    const auto millis = static_cast<UDate>(
        std::chrono::duration_cast<std::chrono::milliseconds>(nu.time_since_epoch()).count());
    const auto zone = icu::UnicodeString::fromUTF8(icu::StringPiece(timeZoneId.data(), static_cast<int32_t>(timeZoneId.size())));
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<UCalendar, decltype(&ucal_close)> calendar(
        ucal_open(zone.getBuffer(), zone.length(), "en_US_POSIX", UCAL_GREGORIAN, &status), &ucal_close);
    if (U_FAILURE(status) || !calendar) {
        return utcDay(nu - std::chrono::seconds(86'400));
    }
    ucal_setMillis(calendar.get(), millis, &status);
    ucal_add(calendar.get(), UCAL_DATE, -1, &status);
    if (U_FAILURE(status)) {
        // The calendar cannot step back a day here: a plain 24 hours earlier will do.
        status = U_ZERO_ERROR;
        // Takes effect only because status was reset: ICU calls do nothing while it holds a
        // failure.
        ucal_setMillis(calendar.get(), millis - 86'400'000.0, &status);
    }
    CalendarDay out;
    out.day = ucal_get(calendar.get(), UCAL_DATE, &status);
    // ICU counts months from 0, so January reads as 0 and needs the 1 added.
    out.month = ucal_get(calendar.get(), UCAL_MONTH, &status) + 1;
    out.year = ucal_get(calendar.get(), UCAL_YEAR, &status);
    if (U_FAILURE(status)) return utcDay(nu - std::chrono::seconds(86'400));
    return out;
}

}  // namespace

std::string demoDatumTijd(Date nu, std::string_view timeZoneId) {
    const auto day = demoDay(nu, timeZoneId);
    return fmt::format("{}-{}-{}, {}", day.day, day.month, day.year, tijd);
}

std::string demoBijlage(Date nu, std::string_view timeZoneId) {
    const auto day = demoDay(nu, timeZoneId);
    return fmt::format("transcriptie-{:02}-{:02}.txt", day.day, day.month);
}

}  // namespace kavrel::TemplatePreviewDemo
