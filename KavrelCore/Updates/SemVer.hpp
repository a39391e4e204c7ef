#pragma once

#include <string_view>

namespace kavrel::SemVer {

/// Compares dotted version texts piece by piece as decimal integers: -1 when `a` is older,
/// 0 when equal, 1 when newer. Empty pieces are dropped; a missing piece, or one that is not a
/// whole number (an optional sign, then digits only), counts as 0.
int compare(std::string_view a, std::string_view b);

}  // namespace kavrel::SemVer
