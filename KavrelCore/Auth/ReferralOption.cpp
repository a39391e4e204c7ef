/*
 * Maps each referral option to its stored text, its Dutch label and its group title through one
 * constant table. Lookups by option index the table directly, the reverse lookup scans it, and the
 * grouped list is built from it on first use. The order of the rows therefore matters twice: for
 * indexing and for grouping.
 */
#include "KavrelCore/Auth/ReferralOption.hpp"

namespace kavrel {

namespace {

struct Row {
    ReferralOption option;
    std::string_view raw;
    std::string_view label;
    std::string_view group;
};

constexpr std::array<Row, 13> rows{{
    {ReferralOption::receivedNotes, "received_notes", "Ik ontving notulen van iemand", "Persoonlijk"},
    {ReferralOption::colleague, "colleague", "Collega of vriend", "Persoonlijk"},
    {ReferralOption::google, "google", "Google", "Online"},
    {ReferralOption::aiSearch, "ai_search", "AI-zoekresultaat", "Online"},
    {ReferralOption::appstore, "appstore", "App Store", "Online"},
    {ReferralOption::linkedin, "linkedin", "LinkedIn", "Online"},
    {ReferralOption::reddit, "reddit", "Reddit", "Online"},
    {ReferralOption::socialMedia, "social_media", "Social media", "Online"},
    {ReferralOption::podcast, "podcast", "Podcast", "Media"},
    {ReferralOption::tradejournal, "tradejournal", "Vakblad", "Media"},
    {ReferralOption::news, "news", "Krant of online artikel", "Media"},
    {ReferralOption::advertisement, "advertisement", "Advertentie", "Media"},
    {ReferralOption::other, "other", "Anders", "Anders"},
}};

// Uses the enumerator's value as the row index, so the rows must stand in the order of the enum:
// podcast has value 8 and must be rows[8]. A row out of place would give another option's texts.
const Row& rowOf(ReferralOption option) {
    return rows[static_cast<std::size_t>(option)];
}

}  // namespace

std::string_view rawValue(ReferralOption option) { return rowOf(option).raw; }

std::string_view dutchLabel(ReferralOption option) { return rowOf(option).label; }

std::optional<ReferralOption> referralOptionFromRawValue(std::string_view text) {
    for (const Row& row : rows) {
        if (row.raw == text) {
            return row.option;
        }
    }
    return std::nullopt;
}

const std::vector<ReferralOptionGroup>& groupedReferralOptions() {
    static const std::vector<ReferralOptionGroup> groups = [] {
        std::vector<ReferralOptionGroup> built;
        for (const Row& row : rows) {
            // Compares only with the last group, so rows of one group must be adjacent; a stray
            // row would open a second group with the same title.
            if (built.empty() || built.back().category != row.group) {
                built.push_back({std::string(row.group), {}});
            }
            built.back().options.push_back(row.option);
        }
        return built;
    }();
    return groups;
}

}  // namespace kavrel
