/*
 * Formats a second count as clock text: 3599 gives 59:59, 3600 gives 1:00:00, -5 gives 00:00.
 */
#include "Kavrel/DesignSystem/TimerFormatted.hpp"

namespace kavrel {

QString timerFormatted(long long seconds) {
    const long long s = seconds < 0 ? 0 : seconds;
    if (s < 3600) return QString::asprintf("%02lld:%02lld", s / 60, s % 60);
    return QString::asprintf("%lld:%02lld:%02lld", s / 3600, (s % 3600) / 60, s % 60);
}

}  // namespace kavrel
