/*
 * Covers the JSON helpers that the other types build on: date parsing and formatting, compact
 * encoding, and optional members. Sample is a small type with its own to_json, so the tests go
 * through the same conversion path as a real payload. Reading is more exact than writing:
 * fractions of a second are parsed, but formatting drops them, so only whole-second dates survive
 * a round trip. Failures come back either as an empty result, from parseDate and encode, or as an
 * exception, from decodeDate.
 */
#include "KavrelCore/Support/CoreJSON.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace kavrel;
using namespace std::chrono_literals;

namespace {

// 2025-03-14T09:26:53Z
const Date piMoment = Date{} + std::chrono::seconds(1'741'944'413);

// The members are declared with b before a on purpose for the sorting test: the encoded text must
// have a first.
struct Sample {
    std::string b;
    int a = 0;
    Date when;
    std::optional<std::string> note;
};

// Found by argument-dependent lookup, which is why it sits in the same namespace as Sample; it
// lets a Sample be passed wherever a json value is expected.
void to_json(nlohmann::json& json, const Sample& sample) {
    json = nlohmann::json::object();
    json["b"] = sample.b;
    json["a"] = sample.a;
    json["when"] = CoreJSON::formatDate(sample.when);
    CoreJSON::putOptional(json, "note", sample.note);
}

}  // namespace

TEST(CoreJSON, DecodesDatesWithAndWithoutFractionalSeconds) {
    // An offset is taken off to reach UTC: 09:26:53+01:00 is 08:26:53Z, hence minus one hour, and
    // -02:30 adds two and a half hours. The last row needs leap-year handling.
    const std::pair<const char*, Date> table[] = {
        {"2025-03-14T09:26:53Z", piMoment},
        {"2025-03-14T09:26:53.120Z", piMoment + 120ms},
        {"2025-03-14T09:26:53.589+01:00", piMoment - 1h + 589ms},
        {"2025-03-14T09:26:53-02:30", piMoment + 2h + 30min},
        {"2024-02-29T00:00:00Z", Date{} + std::chrono::sys_days{2024y / 2 / 29}.time_since_epoch()},
    };
    for (const auto& [text, expected] : table) {
        EXPECT_EQ(CoreJSON::decodeDate(nlohmann::json(text)), expected) << text;
    }
}

TEST(CoreJSON, UnparseableDatesFailWithTheTextAsRead) {
    // Among these are a date without a time, a time without a zone, a day that does not exist, a
    // dot without digits and a leading space. The parser neither trims nor guesses a zone.
    for (const char* text : {"2025-03-14", "14-03-2025 09:26", "", "2025-03-14T09:26:53", "2025-02-30T00:00:00Z",
                             "2025-03-14T09:26:53.Z", " 2025-03-14T09:26:53Z"}) {
        try {
            CoreJSON::decodeDate(nlohmann::json(text));
            ADD_FAILURE() << "decoded " << text;
        } catch (const CoreJSON::DecodingError& error) {
            EXPECT_EQ(std::string(error.what()), std::string("Unparseable date: ") + text);
        }
    }
    // A number is not a date text at all, so nlohmann's own type error comes through instead of a
    // DecodingError.
    EXPECT_THROW(CoreJSON::decodeDate(nlohmann::json(1741944413)), nlohmann::json::type_error);
}

TEST(CoreJSON, EncodesCompactWithSortedKeysAndWholeSecondDates) {
    // The extra 589 ms must vanish from the output: formatting cuts to the second and does not
    // round 53.589 up to 54.
    const Sample sample{"x", 1, piMoment + 589ms, std::nullopt};
    EXPECT_EQ(CoreJSON::encode(sample), R"({"a":1,"b":"x","when":"2025-03-14T09:26:53Z"})");

    nlohmann::json nested = {{"z", {{"y", 1}, {"b", 2}}}, {"a", nlohmann::json::array({sample})}};
    EXPECT_EQ(CoreJSON::encode(nested),
              R"({"a":[{"a":1,"b":"x","when":"2025-03-14T09:26:53Z"}],"z":{"b":2,"y":1}})");
}

TEST(CoreJSON, EncodingANonFiniteNumberFails) {
    // By default nlohmann writes NaN and infinity as null, so encode has to detect them itself,
    // also when they are nested in a list as here.
    for (double bad : {std::nan(""), std::numeric_limits<double>::infinity()}) {
        EXPECT_FALSE(CoreJSON::encode(nlohmann::json{{"list", {1.0, bad}}}).has_value());
    }
    EXPECT_FALSE(CoreJSON::encode(nlohmann::json(std::string("\xFF"))).has_value());  // not UTF-8
}

TEST(CoreJSON, AbsentOptionalsAreLeftOutAndNullReadsAsAbsent) {
    Sample sample{"x", 1, piMoment, std::nullopt};
    EXPECT_FALSE(nlohmann::json(sample).contains("note"));
    sample.note = "hi";
    EXPECT_EQ(nlohmann::json(sample).at("note"), "hi");

    // Starts with a value so that null has to clear it. The missing key at the end is tried while
    // out holds 3, for the same reason: getOptional must overwrite and not leave an old value
    // behind.
    std::optional<int> out = 5;
    CoreJSON::getOptional(nlohmann::json::parse(R"({"n":null})"), "n", out);
    EXPECT_EQ(out, std::nullopt);
    CoreJSON::getOptional(nlohmann::json::parse(R"({"n":3})"), "n", out);
    EXPECT_EQ(out, 3);
    CoreJSON::getOptional(nlohmann::json::parse(R"({})"), "n", out);
    EXPECT_EQ(out, std::nullopt);
}

TEST(CoreJSON, FormatsDatesBefore1970AndRoundTrips) {
    EXPECT_EQ(CoreJSON::formatDate(Date{} - 1s), "1969-12-31T23:59:59Z");
    // Half a second before 1970 belongs to the second that started at 23:59:59. Truncating toward
    // zero would give 1970-01-01T00:00:00Z instead.
    EXPECT_EQ(CoreJSON::formatDate(Date{} - 500ms), "1969-12-31T23:59:59Z");
    EXPECT_EQ(CoreJSON::parseDate(CoreJSON::formatDate(piMoment)), piMoment);
    EXPECT_FALSE(CoreJSON::parse("{").has_value());
}

// The accepted range is the years 1678 to 2261 in UTC, judged after the offset is applied and not
// by the year as written.
TEST(CoreJSON, DatesOutsideTheRepresentableWindowAreRefusedNeverWrapped) {
    const std::vector<std::pair<std::string, bool>> cases{
        {"1678-01-01T00:00:00Z", true},
        {"2261-12-31T23:59:59.999999999Z", true},
        {"1677-12-31T23:59:59Z", false},
        {"2262-01-01T00:00:00Z", false},
        {"2262-01-01T01:00:00+02:00", true},  // 2261-12-31T23:00Z
        {"2300-01-01T00:00:00Z", false},
        {"9999-12-31T23:59:59Z", false},
        {"0000-01-01T00:00:00Z", false},
    };
    for (const auto& [text, usable] : cases) {
        const auto date = CoreJSON::parseDate(text);
        EXPECT_EQ(date.has_value(), usable) << text;
        if (date) {
            // Comparing the year catches a date that was accepted but wrapped to another century.
            // The one accepted text written in 2262 falls in 2261 once it is in UTC, so its
            // expected year is replaced.
            const auto year = text.substr(0, 4) == "2262" ? std::string("2261") : text.substr(0, 4);
            EXPECT_EQ(CoreJSON::formatDate(*date).substr(0, 4), year) << text;
        }
    }
    EXPECT_THROW(CoreJSON::decodeDate(nlohmann::json("2300-01-01T00:00:00Z")), CoreJSON::DecodingError);
}
