/*
 * Sorts mail addresses into personal and organisational ones and derives a name from a domain.
 * emailDomain normalises the address first, because the lookup in the lower-case list is exact.
 */
#include "KavrelCore/Team/PersonalEmailDomains.hpp"

#include "KavrelCore/Support/RandomUUID.hpp"
#include "KavrelCore/Support/UnicodeText.hpp"

#include <vector>

namespace kavrel::PersonalEmailDomains {

namespace {

// Empty pieces are dropped, so doubled or trailing separators do no harm: "a--b-" gives "a" and
// "b". The pieces are views into text and must not outlive it.
std::vector<std::string_view> split(std::string_view text, std::string_view separators) {
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    while (start <= text.size()) {
        const auto end = text.find_first_of(separators, start);
        const auto piece = text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        if (!piece.empty()) pieces.push_back(piece);
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    return pieces;
}

}  // namespace

const std::set<std::string, std::less<>>& domains() {
    static const std::set<std::string, std::less<>> list{
        // international
        "gmail.com", "googlemail.com", "hotmail.com", "outlook.com", "live.com", "msn.com", "yahoo.com",
        "icloud.com", "me.com", "mac.com", "aol.com", "protonmail.com", "proton.me", "gmx.com",
        // Dutch and Belgian market
        "hotmail.nl", "outlook.nl", "live.nl", "yahoo.nl", "ziggo.nl", "kpnmail.nl", "planet.nl", "home.nl",
        "xs4all.nl", "zonnet.nl", "telenet.be",
        // German market
        "hotmail.de", "outlook.de", "live.de", "yahoo.de", "gmx.de", "gmx.net", "web.de", "t-online.de",
        "freenet.de"};
    return list;
}

std::string emailDomain(const std::optional<std::string>& address) {
    if (!address) return {};
    const auto at = address->rfind('@');
    if (at == std::string::npos) return {};
    return UnicodeText::lowercased(
        UnicodeText::trimmed(std::string_view(*address).substr(at + 1), UnicodeText::TrimSet::whitespace));
}

bool isPersonalEmail(const std::optional<std::string>& address) {
    const auto domain = emailDomain(address);
    // An address without a domain counts as personal, so no organisation is inferred from it.
    if (domain.empty()) return true;
    // Subdomains do not match: "mail.gmail.com" is not in the list and counts as not personal.
    return domains().contains(domain);
}

std::string guessOrgName(std::string_view domain) {
    if (domain.empty()) return {};
    const auto labels = split(domain, ".");
    // A domain made only of dots has no labels, so the whole text is used instead. Otherwise only
    // the first label counts: "mail.acme.nl" gives "Mail".
    const std::string_view first = labels.empty() ? domain : labels.front();
    std::string out;
    for (const auto word : split(first, "-_")) {
        if (!out.empty()) out.push_back(' ');
        out += UnicodeText::capitalizedFirst(word);
    }
    return out;
}

}  // namespace kavrel::PersonalEmailDomains
