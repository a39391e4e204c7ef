/*
 * Checks an id in one pass over its bytes, independent of the locale.
 */
#include "KavrelCore/Recording/RecordingIdCheck.hpp"

namespace kavrel::RecordingIdCheck {

namespace {
bool isAlphanumeric(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }
}  // namespace

bool isValid(std::string_view recordingId) {
    // The empty test must come first, because `front()` on an empty view is undefined.
    if (recordingId.empty() || recordingId.size() > 128 || !isAlphanumeric(recordingId.front())) return false;
    for (char c : recordingId) {
        if (!isAlphanumeric(c) && c != '_' && c != '-' && c != ':') return false;
    }
    return true;
}

}  // namespace kavrel::RecordingIdCheck
