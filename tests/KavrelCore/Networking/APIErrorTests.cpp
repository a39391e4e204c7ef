/*
 * Covers how failed requests are described. Transport failures become cases of APIError, while the
 * body of a failed answer is read either as known JSON members or as a short piece of text. That
 * text is kept only if it is valid UTF-8, so the validation has tests of its own. The last test
 * covers a token provider that has no refresh.
 */
#include "KavrelCore/Networking/APIError.hpp"
#include "KavrelCore/Networking/AccessTokenProvider.hpp"
#include "KavrelCore/Networking/BackendErrorBody.hpp"
#include "KavrelCore/Networking/FailedAnswerText.hpp"

#include <gtest/gtest.h>

using namespace kavrel;

TEST(APIError, AccessorsAnswerOnlyForTheHttpCase) {
    const auto http = APIError::http(404, "not_found", "gone");
    EXPECT_EQ(http.kind(), APIError::Kind::http);
    EXPECT_EQ(http.httpStatus(), 404);
    EXPECT_EQ(http.errorCode(), "not_found");
    EXPECT_EQ(http.message(), "gone");
    // The status is there even when the answer had no code or message.
    EXPECT_EQ(APIError::http(404, std::nullopt, std::nullopt).httpStatus(), 404);

    for (const auto& other : {APIError::network("offline"), APIError::timeout(), APIError::decoding("x"),
                              APIError::unauthenticated(), APIError::cancelled(), APIError::encoding("nan")}) {
        EXPECT_EQ(other.httpStatus(), std::nullopt) << toString(other);
        EXPECT_EQ(other.errorCode(), std::nullopt) << toString(other);
    }
    EXPECT_EQ(APIError::network("offline").text(), "offline");
}

TEST(APIError, EqualityComparesTheCaseAndItsPayload) {
    EXPECT_EQ(APIError::http(500, std::nullopt, std::nullopt), APIError::http(500, std::nullopt, std::nullopt));
    // An absent message and an empty one are different payloads.
    EXPECT_NE(APIError::http(500, std::nullopt, std::nullopt), APIError::http(500, std::nullopt, ""));
    EXPECT_NE(APIError::http(500, "a", "m"), APIError::http(500, "b", "m"));
    EXPECT_NE(APIError::http(500, "a", "m"), APIError::http(501, "a", "m"));
    EXPECT_EQ(APIError::network("x"), APIError::network("x"));
    EXPECT_NE(APIError::network("x"), APIError::network("y"));
    // The same text under another case is not equal, so the case is compared too.
    EXPECT_NE(APIError::network("x"), APIError::decoding("x"));
    EXPECT_EQ(APIError::timeout(), APIError::timeout());
    EXPECT_NE(APIError::timeout(), APIError::cancelled());
}

TEST(APIError, TransportFailuresMapToTheirCases) {
    using Kind = TransportError::Kind;
    // Timeouts and cancellations drop the transport's text; only a plain failure carries it on.
    EXPECT_EQ(APIError::fromTransport({Kind::timedOut, "slow"}), APIError::timeout());
    EXPECT_EQ(APIError::fromTransport({Kind::cancelled, "stop"}), APIError::cancelled());
    EXPECT_EQ(APIError::fromTransport({Kind::failed, "Could not connect"}), APIError::network("Could not connect"));
}

TEST(BackendErrorBody, ReadsTextMembersAndRefusesAnythingElse) {
    struct Case {
        std::string body;
        std::optional<BackendErrorBody> expected;
    };
    // A null member counts as absent and unknown members are ignored, even the number in other. A
    // known member that holds a number or a boolean refuses the whole body, as does anything but
    // an object.
    const std::vector<Case> cases = {
        {"{}", BackendErrorBody{}},
        {R"({"error":null,"message":"m","other":5})", BackendErrorBody{std::nullopt, std::nullopt, "m", std::nullopt, std::nullopt}},
        {R"({"error":"e","error_code":"ec","message":"m","code":"c","reason":"r"})",
         BackendErrorBody{"e", "ec", "m", "c", "r"}},
        {R"({"code":42})", std::nullopt},
        {R"({"reason":true})", std::nullopt},
        {R"(["error"])", std::nullopt},
        {"null", std::nullopt},
        {"not json", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& item : cases) {
        EXPECT_EQ(BackendErrorBody::read(toBytes(item.body)), item.expected) << item.body;
    }
}

TEST(FailedAnswerText, KeepsTheFirst300BytesWhenTheyAreValidText) {
    // The limit counts bytes: of 1000 letters the first 300 remain.
    EXPECT_EQ(failedAnswerText(Bytes(1000, 'a')), std::string(300, 'a'));
    EXPECT_EQ(failedAnswerText(toBytes("short")), "short");
    EXPECT_EQ(failedAnswerText({}), "");

    // "é" is two bytes: 299 ASCII bytes and one "é" put the cut inside it.
    EXPECT_EQ(failedAnswerText(toBytes(std::string(299, 'a') + "é")), std::nullopt);
    // 298 letters and the two bytes of é make exactly 300, so the cut falls behind the character
    // and the text stays valid.
    EXPECT_EQ(failedAnswerText(toBytes(std::string(298, 'a') + "é" + "tail")), std::string(298, 'a') + "é");
    // The byte 0xff cannot occur anywhere in UTF-8.
    EXPECT_EQ(failedAnswerText(Bytes{0xff, 'a'}), std::nullopt);
}

TEST(FailedAnswerText, ValidatesUTF8Strictly) {
    EXPECT_TRUE(isValidUTF8("plain, één, 日本, 😀"));
    // The length has to be given, or the string would end at the zero byte and the test would only
    // check three letters.
    EXPECT_TRUE(isValidUTF8(std::string("nul\0inside", 10)));
    EXPECT_FALSE(isValidUTF8("\xc0\xaf"));          // overlong "/"
    EXPECT_FALSE(isValidUTF8("\xed\xa0\x80"));      // a surrogate
    EXPECT_FALSE(isValidUTF8("\xf4\x90\x80\x80"));  // past U+10FFFF
    EXPECT_FALSE(isValidUTF8("\xe2\x82"));          // cut short
    EXPECT_FALSE(isValidUTF8("\x80"));              // a lone continuation byte
}

TEST(AccessTokenProvider, WithoutItsOwnRefreshAnswersNoneAtOnce) {
    // Overrides only the required method, so the call below reaches the base class's own refresh.
    struct CurrentOnly final : AccessTokenProvider {
        std::optional<std::string> currentAccessToken() override { return "token"; }
    } provider;
    EXPECT_EQ(provider.refreshedAccessToken(), std::nullopt);
}
