#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace kavrel {

/// The sector the user works in: the second onboarding question. Only the raw value is stored
/// and sent (account metadata "work_profile"), and it comes back as `AuthUser::workProfile`.
enum class FitOption {
    sales,
    recruitment,
    consulting,
    finance,
    legal,
    bouw,
    zorg,
    education,
    government,
    tech,
    other,
};

inline constexpr std::array<FitOption, 11> allFitOptions{
    FitOption::sales,     FitOption::recruitment, FitOption::consulting, FitOption::finance,
    FitOption::legal,     FitOption::bouw,        FitOption::zorg,       FitOption::education,
    FitOption::government, FitOption::tech,       FitOption::other,
};

std::string_view rawValue(FitOption option);
std::optional<FitOption> fitOptionFromRawValue(std::string_view text);
/// The Dutch title the questionnaire shows.
std::string_view dutchLabel(FitOption option);
/// The Dutch sub-line with typical meetings of the sector.
std::string_view dutchSub(FitOption option);

}  // namespace kavrel
