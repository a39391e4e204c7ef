#include "KavrelCore/Support/Backoff.hpp"

#include <algorithm>
#include <cmath>

namespace kavrel::Backoff {

double uploadDelay(int attempt) {
    // Compared before subtracting so that the lowest int cannot overflow.
    if (attempt <= 1) {
        return 0.5;
    }
    // Capping the exponent keeps the lowest int's counterpart from overflowing the double too.
    const int doublings = std::min(attempt - 1, 32);
    return std::min(std::ldexp(0.5, doublings), 10.0);
}

}  // namespace kavrel::Backoff
