#pragma once

#include <string_view>

namespace kavrel::RecordingIdCheck {

/// Whether a recording id may become part of a file path or a storage path: 1 to 128
/// characters, ASCII letters, digits, "_", "-" and ":", starting with a letter or digit.
/// Ids come from the backend and from the recovery file; anything else is refused, so no id
/// can name "..", a separator or a hidden file.
bool isValid(std::string_view recordingId);

}  // namespace kavrel::RecordingIdCheck
