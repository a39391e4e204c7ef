#pragma once

#include <string>

namespace kavrel {

/// The one error of the native capture code for a failed audio step: the status the failing
/// call gave (the sound server's error number, or 0 when the call succeeded but gave an unusable
/// value) and a short English text naming the step, meant for the log.
struct AudioSystemError {
    int status = 0;
    std::string text;

    /// The form written into log lines: osStatus(<status>, "<text>").
    std::string describe() const;
    /// The sound server refused this program what it asked (its "access denied").
    bool refusedAccess() const;

    bool operator==(const AudioSystemError&) const = default;
};

}  // namespace kavrel
