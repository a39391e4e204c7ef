#pragma once

#include <QString>

namespace kavrel {

/// Whole seconds as a recording clock: "%02d:%02d" below one hour, "%d:%02d:%02d" from one
/// hour on (the hour without a leading zero and without an upper bound). Negative counts read 0.
QString timerFormatted(long long seconds);

}  // namespace kavrel
