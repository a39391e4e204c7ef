/*
 * Table-driven checks of the URL helpers: which addresses may be contacted, which ones an answer
 * from a given backend may name, and how paths and queries are joined to a base. Table rows pair
 * the input with the expected result, and the loops print the input on failure so that one broken
 * row can be told from its neighbours. Tables with percent escapes are compared in lower case, so
 * either spelling of the hex digits passes. A refused path is expected as an empty optional, not
 * as a shortened or repaired address.
 */
#include "KavrelCore/Networking/WebURL.hpp"

#include <gtest/gtest.h>

#include <cctype>
#include <tuple>

using namespace kavrel;

namespace {
// Percent-encoding may come in either letter case; these addresses hold no other capitals.
std::optional<std::string> lowered(std::optional<std::string> text) {
    // An empty optional passes through untouched, so a refusal still differs from any expected
    // text.
    if (text) {
        // tolower is undefined for negative values other than EOF, and bytes above 0x7F may be
        // negative in a plain char, hence the cast.
        for (char& c : *text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return text;
}
}  // namespace

TEST(WebURL, PermitsHttpsEverywhereAndPlainHttpOnlyOnThisComputer) {
    const std::vector<std::pair<std::string, bool>> cases = {
        {"https://abc.supabase.co", true},
        {"https://abc.supabase.co/base/", true},
        {"HTTPS://abc.supabase.co", true},
        {"http://127.0.0.1:8080", true},
        {"http://127.5.6.7", true},
        {"http://localhost:54321/x", true},
        {"http://LOCALHOST", true},
        {"http://[::1]:9000", true},
        {"http://abc.supabase.co", false},
        {"http://10.0.0.1", false},
        {"http://128.0.0.1", false},
        {"http://localhost.example.com", false},
        {"http://127.0.0.1.example.com", false},
        {"http://127.0.0.1@example.com", false},
        {"http://example.com#@127.0.0.1", false},
        {"ftp://127.0.0.1", false},
        {"file:///etc/passwd", false},
        {"abc.supabase.co", false},
        {"", false},
        {"https://", false},
    };
    for (const auto& [url, permitted] : cases) {
        EXPECT_EQ(WebURL::isPermitted(url), permitted) << url;
    }
}

TEST(WebURL, AnAnswerMayNameThisComputerOnlyWhenTheBackendIsOnIt) {
    const std::vector<std::tuple<std::string, std::string, bool>> cases = {
        {"https://s.example/a", "https://abc.supabase.co", true},
        {"https://127.0.0.1/a", "https://abc.supabase.co", true},
        {"http://127.0.0.1:9/a", "https://abc.supabase.co", false},
        {"http://localhost:9/a", "https://abc.supabase.co", false},
        {"http://[::1]:9/a", "https://abc.supabase.co", false},
        {"http://127.0.0.1:9/a", "http://127.0.0.1:54321", true},
        {"http://localhost:9/a", "http://localhost:54321", true},
        {"http://127.0.0.1:9/a", "https://localhost", true},
        {"http://storage.example/a", "http://127.0.0.1:54321", false},
        {"http://127.0.0.1:9/a", "", false},
        {"http://127.0.0.1:9/a", "not an address", false},
        {"ftp://127.0.0.1/a", "http://127.0.0.1:54321", false},
    };
    for (const auto& [url, backend, permitted] : cases) {
        EXPECT_EQ(WebURL::isPermittedFrom(url, backend), permitted) << url << " from " << backend;
    }
}

TEST(WebURL, AppendsPathSegmentsWithOneSeparator) {
    const std::vector<std::tuple<std::string, std::string, std::string>> cases = {
        {"https://h.co", "functions/v1/init-recording", "https://h.co/functions/v1/init-recording"},
        {"https://h.co/", "functions/v1/x", "https://h.co/functions/v1/x"},
        {"https://h.co/base", "rest/v1/meetings", "https://h.co/base/rest/v1/meetings"},
        {"https://h.co/base//", "/rest/v1/meetings", "https://h.co/base/rest/v1/meetings"},
        {"https://h.co", "storage/v1/object/b/x/y.png", "https://h.co/storage/v1/object/b/x/y.png"},
        {"https://h.co", "storage/v1/object/b/my file?#.png", "https://h.co/storage/v1/object/b/my%20file%3F%23.png"},
        {"http://127.0.0.1:5000", "rest/v1/rpc/get_status", "http://127.0.0.1:5000/rest/v1/rpc/get_status"},
    };
    for (const auto& [base, relative, expected] : cases) {
        EXPECT_EQ(lowered(WebURL::appendingPath(base, relative)), lowered(expected)) << base << " + " << relative;
    }
    EXPECT_EQ(WebURL::appendingPath("no address", "x"), std::nullopt);
}

TEST(WebURL, RefusesPathSegmentsThatAreEmptyOrClimb) {
    // A trailing slash, as in "rest/v1/table/", leaves an empty last segment and is refused like a
    // doubled one. A leading slash before a real segment is accepted by the test above; "/" alone
    // has no segment left.
    for (const char* relative : {"", "/", "storage/v1/object/b/../../../auth/v1/admin", "a/./b", "..", ".",
                                 "storage/v1/object/recordings//chunks/1.aac", "rest/v1/table/"}) {
        EXPECT_EQ(WebURL::appendingPath("https://h.co/base", relative), std::nullopt) << relative;
    }
    // Dots inside a segment, or encoded ones, are ordinary text.
    const std::vector<std::pair<std::string, std::string>> kept = {
        {"b/...", "https://h.co/base/b/..."},
        {"b/.hidden", "https://h.co/base/b/.hidden"},
        {"b/%2e%2e", "https://h.co/base/b/%252e%252e"},
        {"b/a,b)", "https://h.co/base/b/a%2cb%29"},
        {"b/\"..\"", "https://h.co/base/b/%22..%22"},
    };
    // In "b/%2e%2e" the percent sign itself is encoded to %25, so decoding once gives back the
    // literal text "%2e%2e" and not a climbing "..".
    for (const auto& [relative, expected] : kept) {
        // Only the result is lowered, so the expected texts in this table must be written in lower
        // case.
        EXPECT_EQ(lowered(WebURL::appendingPath("https://h.co/base", relative)), expected) << relative;
    }
}

TEST(WebURL, EncodesEveryQueryNameAndValue) {
    // The second value holds characters that would otherwise split the query: '&' would start a
    // new pair, '#' would end the query, and '+' is read as a space by form decoders. The two
    // UTF-8 bytes of "ü" become %C3%BC. Pairs keep their order, and an empty value still yields
    // "empty=".
    const auto url = WebURL::withQuery("https://h.co/rest/v1/t",
                                       {{"select", "participants,early_mapping_status"},
                                        {"name", "eq.a&b=c#d)e (f)+ü"},
                                        {"in", "in.(1,2)"},
                                        {"empty", ""}});
    EXPECT_EQ(lowered(url), lowered("https://h.co/rest/v1/t?select=participants%2Cearly_mapping_status"
                                    "&name=eq.a%26b%3Dc%23d%29e%20%28f%29%2B%C3%BC&in=in.%281%2C2%29&empty="));
    // A query already in the address is replaced rather than extended, and an empty list leaves no
    // bare '?' behind.
    EXPECT_EQ(WebURL::withQuery("https://h.co/t?old=1", {}), "https://h.co/t");
    EXPECT_EQ(WebURL::percentEncoded(""), "");
    // The explicit length keeps the NUL and the 'b' in the string; built from the literal alone it
    // would end after 'a'.
    EXPECT_EQ(WebURL::percentEncoded(std::string("a\0b", 3)), "a%00b");
}
