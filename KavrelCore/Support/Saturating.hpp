#pragma once

#include <cmath>
#include <cstdint>
#include <limits>

namespace kavrel {

/// `value` truncated toward zero as a 64-bit integer, held at the type's limits when it lies
/// beyond them (infinities included); 0 for not-a-number. A plain conversion of such a value is
/// undefined.
inline std::int64_t saturatingInt64(double value) {
    if (std::isnan(value)) return 0;
    // 2^63 is the first double beyond the range; -2^63 is the lowest value inside it.
    constexpr double top = 9223372036854775808.0;
    if (value >= top) return std::numeric_limits<std::int64_t>::max();
    if (value <= -top) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(value);
}

}  // namespace kavrel
