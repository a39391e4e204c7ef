#pragma once

namespace kavrel::Backoff {

/// Seconds to wait before the next try of a failed chunk upload: 0.5 s for the first attempt
/// (and anything below it), doubled per further attempt, at most 10 s.
double uploadDelay(int attempt);

}  // namespace kavrel::Backoff
