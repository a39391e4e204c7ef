#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kavrel {

/// How the user heard of the product: the first onboarding question. Only the raw value is
/// stored and sent (account metadata "referral_source").
enum class ReferralOption {
    receivedNotes,
    colleague,
    google,
    aiSearch,
    appstore,
    linkedin,
    reddit,
    socialMedia,
    podcast,
    tradejournal,
    news,
    advertisement,
    other,
};

inline constexpr std::array<ReferralOption, 13> allReferralOptions{
    ReferralOption::receivedNotes, ReferralOption::colleague,    ReferralOption::google,
    ReferralOption::aiSearch,      ReferralOption::appstore,     ReferralOption::linkedin,
    ReferralOption::reddit,        ReferralOption::socialMedia,  ReferralOption::podcast,
    ReferralOption::tradejournal,  ReferralOption::news,         ReferralOption::advertisement,
    ReferralOption::other,
};

std::string_view rawValue(ReferralOption option);
std::optional<ReferralOption> referralOptionFromRawValue(std::string_view text);
/// The Dutch text the questionnaire shows.
std::string_view dutchLabel(ReferralOption option);

/// One titled group of the questionnaire's list.
struct ReferralOptionGroup {
    std::string category;
    std::vector<ReferralOption> options;

    bool operator==(const ReferralOptionGroup&) const = default;
};

/// "Persoonlijk", "Online", "Media", "Anders", each with its options in list order; built once.
const std::vector<ReferralOptionGroup>& groupedReferralOptions();

}  // namespace kavrel
