/*
 * Turns JSON values into text and back, and holds the number and date conversions that record
 * readers use. Text coming in is checked for size, then for nesting, and only then handed to the
 * parser, so the costlier steps see bounded input. `encode` and `parse` return their failures as
 * text, while `decodeInt` and `decodeDate` throw, which suits use inside `from_json`. Dates are
 * read by one strict parser that `parseDate` runs in two modes.
 */
#include "KavrelCore/Support/CoreJSON.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <limits>
#include <fmt/format.h>

namespace kavrel::CoreJSON {

namespace {

// Walks arrays and objects recursively; iterating an object visits its member values. Integers,
// strings, booleans and null pass, since only floating-point numbers can be infinite or
// not-a-number.
bool allFinite(const nlohmann::json& value) {
    if (value.is_number_float()) {
        return std::isfinite(value.get<double>());
    }
    if (value.is_structured()) {
        for (const auto& item : value) {
            if (!allFinite(item)) return false;
        }
    }
    return true;
}

// The deepest nesting of arrays and objects, brackets inside strings left out. Runs before the
// parser so that a deep text is refused before anything is built from it.
int nestingDepth(std::string_view text) {
    int depth = 0;
    int deepest = 0;
    bool inString = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (inString) {
            if (c == '\\') {
                // Skips the escaped character, so the quote in \" does not end the string.
                ++i;
            } else if (c == '"') {
                inString = false;
            }
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            // Raised before comparing, so "[]" has depth 1 and "[{}]" depth 2. Unbalanced brackets
            // are not judged here; the parser refuses them.
            deepest = std::max(deepest, ++depth);
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return deepest;
}

// Reads `count` digits at `pos`; false when any is missing.
bool digits(std::string_view text, std::size_t& pos, int count, int& out) {
    // `pos` moves past the digits read even on failure, so a caller must give up rather than try
    // another reading from there. The digits "07" give 0, then 7.
    out = 0;
    for (int i = 0; i < count; ++i, ++pos) {
        if (pos >= text.size() || !std::isdigit(static_cast<unsigned char>(text[pos]))) return false;
        out = out * 10 + (text[pos] - '0');
    }
    return true;
}

// Moves `pos` only on a match, which lets the caller test for one character after another at the
// same place.
bool expect(std::string_view text, std::size_t& pos, char c) {
    if (pos < text.size() && text[pos] == c) {
        ++pos;
        return true;
    }
    return false;
}

// The dates a `Date` (nanoseconds since 1970 in 64 bits) holds with room to spare.
constexpr std::chrono::sys_seconds earliestDate = std::chrono::sys_days{std::chrono::year{1678} / 1 / 1};
// Exclusive bound. Both limits lie inside the 64-bit nanosecond range, so adding a fraction of a
// second to an accepted date cannot overflow.
constexpr std::chrono::sys_seconds endOfDates = std::chrono::sys_days{std::chrono::year{2262} / 1 / 1};

// One internet date-time; `fractional` says whether a fraction must (true) or must not (false) be there.
std::optional<Date> parseInternetDateTime(std::string_view text, bool fractional) {
    std::size_t pos = 0;
    int year, month, day, hour, minute, second;
    if (!digits(text, pos, 4, year) || !expect(text, pos, '-') || !digits(text, pos, 2, month) ||
        !expect(text, pos, '-') || !digits(text, pos, 2, day) || !expect(text, pos, 'T') ||
        !digits(text, pos, 2, hour) || !expect(text, pos, ':') || !digits(text, pos, 2, minute) ||
        !expect(text, pos, ':') || !digits(text, pos, 2, second)) {
        return std::nullopt;
    }
    std::chrono::nanoseconds fraction{0};
    if (pos < text.size() && text[pos] == '.') {
        if (!fractional) return std::nullopt;
        ++pos;
        long long value = 0;
        int count = 0;
        while (pos < text.size() && std::isdigit(static_cast<unsigned char>(text[pos]))) {
            // Digits after the ninth are read but dropped, because they are finer than a
            // nanosecond and would in time overflow `value`.
            if (count < 9) {
                value = value * 10 + (text[pos] - '0');
                ++count;
            }
            ++pos;
        }
        if (count == 0) return std::nullopt;
        // Scales to nanoseconds: ".5" gives value 5 and count 1, and eight multiplications make it
        // 500000000.
        for (int i = count; i < 9; ++i) value *= 10;
        fraction = std::chrono::nanoseconds(value);
    } else if (fractional) {
        return std::nullopt;
    }
    int offsetMinutes = 0;
    if (expect(text, pos, 'Z') || expect(text, pos, 'z')) {
    } else if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
        const int sign = text[pos] == '-' ? -1 : 1;
        ++pos;
        int oh, om;
        if (!digits(text, pos, 2, oh) || !expect(text, pos, ':') || !digits(text, pos, 2, om)) return std::nullopt;
        if (oh > 23 || om > 59) return std::nullopt;
        // The sign covers hours and minutes together: "-05:30" becomes -330, not -270.
        offsetMinutes = sign * (oh * 60 + om);
    } else {
        return std::nullopt;
    }
    // Anything left after the zone makes the whole text invalid.
    if (pos != text.size()) return std::nullopt;
    const std::chrono::year_month_day ymd{std::chrono::year{year}, std::chrono::month{static_cast<unsigned>(month)},
                                          std::chrono::day{static_cast<unsigned>(day)}};
    // `ok` knows month lengths and leap years, so 30 February fails. Second 60 is let through for
    // leap seconds and rolls over into the next minute.
    if (!ymd.ok() || hour > 23 || minute > 59 || second > 60) return std::nullopt;
    // Whole seconds first: a date beyond what a `Date` holds must fail, not wrap into another one.
    const std::chrono::sys_seconds local = std::chrono::sys_days{ymd} + std::chrono::hours(hour) +
                                           std::chrono::minutes(minute) + std::chrono::seconds(second);
    // Local time is ahead of UTC by the offset, so the offset is subtracted: 10:26:53+01:00
    // becomes 09:26:53. The range check follows because the offset can carry a date across either
    // limit.
    const auto utc = local - std::chrono::minutes(offsetMinutes);
    if (utc < earliestDate || utc >= endOfDates) return std::nullopt;
    return std::chrono::time_point_cast<Date::duration>(utc) + std::chrono::duration_cast<Date::duration>(fraction);
}

}  // namespace

std::expected<std::string, std::string> encode(const nlohmann::json& value) {
    // Checked first because nlohmann's `dump` would write such a number as null without an error.
    if (!allFinite(value)) {
        return std::unexpected(std::string("a number is not finite"));
    }
    try {
        // `dump` throws when a string is not valid UTF-8; the catch turns that into the returned
        // reason.
        return value.dump();
    } catch (const nlohmann::json::exception& error) {
        return std::unexpected(std::string(error.what()));
    }
}

std::expected<nlohmann::json, std::string> parse(std::string_view text) {
    if (text.size() > maxTextBytes) {
        return std::unexpected(fmt::format("JSON text of {} bytes is larger than the limit of {}", text.size(), maxTextBytes));
    }
    if (nestingDepth(text) > maxDepth) {
        return std::unexpected(fmt::format("JSON nested deeper than {} levels", maxDepth));
    }
    try {
        return nlohmann::json::parse(text);
    } catch (const nlohmann::json::exception& error) {
        return std::unexpected(std::string(error.what()));
    }
}

int decodeInt(const nlohmann::json& value) {
    if (value.is_number_float()) {
        // A double beyond int's range does not convert: refused before the cast.
        const double number = value.get<double>();
        // The limits are one beyond int's range and exclusive, because the cast drops the
        // fraction: 2147483647.9 still fits as 2147483647. The outer negation also refuses
        // not-a-number.
        if (!(number > double(std::numeric_limits<int>::min()) - 1 && number < double(std::numeric_limits<int>::max()) + 1)) {
            throw DecodingError("number out of range: " + value.dump());
        }
        return static_cast<int>(number);
    }
    // Tested before the signed case, because `is_number_integer` is true for unsigned values too,
    // and a huge one read as signed would turn negative.
    if (value.is_number_unsigned()) {
        if (value.get<std::uint64_t>() > std::uint64_t(std::numeric_limits<int>::max())) {
            throw DecodingError("number out of range: " + value.dump());
        }
    } else if (value.is_number_integer()) {
        const auto number = value.get<std::int64_t>();
        if (number < std::numeric_limits<int>::min() || number > std::numeric_limits<int>::max()) {
            throw DecodingError("number out of range: " + value.dump());
        }
    }
    return value.get<int>();
}

std::string formatDate(Date date) {
    // Floor, not truncation, keeps dates before 1970 right: half a second before the epoch gives
    // 1969-12-31T23:59:59Z.
    const auto seconds = std::chrono::floor<std::chrono::seconds>(date);
    const auto days = std::chrono::floor<std::chrono::days>(seconds);
    const std::chrono::year_month_day ymd{days};
    const std::chrono::hh_mm_ss time{seconds - days};
    return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}Z", static_cast<int>(ymd.year()),
                       static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()), time.hours().count(),
                       time.minutes().count(), time.seconds().count());
}

std::optional<Date> parseDate(std::string_view text) {
    // The two modes exclude each other, so a text matches at most one and the order does not
    // change the result.
    if (auto date = parseInternetDateTime(text, true)) return date;
    return parseInternetDateTime(text, false);
}

Date decodeDate(const nlohmann::json& value) {
    const auto text = value.get<std::string>();  // type_error for anything but a string
    if (auto date = parseDate(text)) {
        return *date;
    }
    throw DecodingError("Unparseable date: " + text);
}

}  // namespace kavrel::CoreJSON
