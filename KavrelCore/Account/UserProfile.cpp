/*
 * Builds profiles from two forms of JSON and derives a display name for the sign-in provider.
 * fromRow() reads database columns with snake_case names and bridges gaps with session data.
 * to_json() and from_json() use camelCase keys and must agree on them, so a new member needs a
 * change in both. nlohmann/json finds that pair by argument-dependent lookup, which is why they
 * live in the namespace of UserProfile.
 */
#include "KavrelCore/Account/UserProfile.hpp"

#include "KavrelCore/Support/CoreJSON.hpp"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

namespace kavrel {

namespace {

// Every word (delimited by white space) with its first letter in capitals, the rest small.
std::string capitalizedWords(const std::string& text) {
    // ICU strings are UTF-16, so the text is converted, walked by code point and converted back to
    // UTF-8.
    const auto source = icu::UnicodeString::fromUTF8(text);
    icu::UnicodeString out;
    icu::UnicodeString word;
    const auto flushWord = [&] {
        if (word.isEmpty()) return;
        // The root locale keeps the result independent of the machine's language; Turkish rules
        // would turn "I" into a dotless i. The first character is read only afterwards, because
        // lower-casing can change its length.
        word.toLower(icu::Locale::getRoot());
        const UChar32 first = word.char32At(0);
        const int32_t firstLength = U16_LENGTH(first);
        out.append(u_totitle(first));
        out.append(word, firstLength, word.length() - firstLength);
        word.remove();
    };
    // `i` moves by one or two units, so a surrogate pair is not split. White space is copied as it
    // stands, and only it ends a word: "my-IDP  login" becomes "My-idp  Login", with both blanks
    // kept.
    for (int32_t i = 0; i < source.length();) {
        const UChar32 c = source.char32At(i);
        i += U16_LENGTH(c);
        if (u_isUWhiteSpace(c)) {
            flushWord();
            out.append(c);
        } else {
            word.append(c);
        }
    }
    // The last word may have no white space after it and would otherwise be lost.
    flushWord();
    std::string result;
    out.toUTF8String(result);
    return result;
}

// A JSON null or a number counts as absent, just like a missing key.
std::optional<std::string> textColumn(const nlohmann::json& row, const char* key) {
    const auto it = row.find(key);
    if (it != row.end() && it->is_string()) return it->get<std::string>();
    return std::nullopt;
}

}  // namespace

// Only the first provider counts. "azuread" gives "Microsoft"; "Azure" fails the lower-case tests
// and comes out of the capitalisation as "Azure".
std::optional<std::string> UserProfile::primaryOAuthProviderName() const {
    if (identityProviders.empty()) return std::nullopt;
    const std::string& name = identityProviders.front();
    if (name.find("google") != std::string::npos) return "Google";
    if (name.find("azure") != std::string::npos || name.find("microsoft") != std::string::npos ||
        name.find("aad") != std::string::npos) {
        return "Microsoft";
    }
    return capitalizedWords(name);
}

UserProfile UserProfile::fromRow(const nlohmann::json& row, const std::string& sessionUserId,
                                 const std::string& sessionEmail) {
    // identityProviders is left empty, as no column is read for it; isOAuthAccount() is false
    // until the caller fills the list.
    UserProfile profile;
    profile.userId = textColumn(row, "user_id").value_or(sessionUserId);
    profile.email = textColumn(row, "email").value_or(sessionEmail);
    profile.fullName = textColumn(row, "full_name");
    profile.jobTitle = textColumn(row, "job_title");
    profile.company = textColumn(row, "company");
    profile.organizationId = textColumn(row, "organization_id");
    return profile;
}

void to_json(nlohmann::json& json, const UserProfile& profile) {
    json = nlohmann::json::object();
    json["userId"] = profile.userId;
    json["email"] = profile.email;
    CoreJSON::putOptional(json, "fullName", profile.fullName);
    CoreJSON::putOptional(json, "jobTitle", profile.jobTitle);
    CoreJSON::putOptional(json, "company", profile.company);
    CoreJSON::putOptional(json, "organizationId", profile.organizationId);
    json["identityProviders"] = profile.identityProviders;
}

void from_json(const nlohmann::json& json, UserProfile& profile) {
    // at() throws when a required key is missing, and get() when its type is wrong. Members read
    // before that keep their new values, so `profile` may be half filled after an exception.
    profile.userId = json.at("userId").get<std::string>();
    profile.email = json.at("email").get<std::string>();
    CoreJSON::getOptional(json, "fullName", profile.fullName);
    CoreJSON::getOptional(json, "jobTitle", profile.jobTitle);
    CoreJSON::getOptional(json, "company", profile.company);
    CoreJSON::getOptional(json, "organizationId", profile.organizationId);
    profile.identityProviders = json.at("identityProviders").get<std::vector<std::string>>();
}

}  // namespace kavrel
