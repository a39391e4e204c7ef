#pragma once

#include <string>

namespace kavrel {

/// Why the last start request did not lead to a recording. Only `backend` carries a text: the
/// sentence the screens show as it stands (plain text).
class StartBlocker {
public:
    enum class Kind {
        backend,
        signedOut,
        updateRequired,
        microphonePermission,
        systemAudioPermission,
        audioDeviceMissing,
        offline,
        insufficientDiskSpace,
        /// The chunk folder is refused by the folder check or cannot be written.
        storageUnavailable,
    };

    static StartBlocker backend(std::string message) { return StartBlocker(Kind::backend, std::move(message)); }
    static StartBlocker signedOut() { return StartBlocker(Kind::signedOut); }
    static StartBlocker updateRequired() { return StartBlocker(Kind::updateRequired); }
    static StartBlocker microphonePermission() { return StartBlocker(Kind::microphonePermission); }
    static StartBlocker systemAudioPermission() { return StartBlocker(Kind::systemAudioPermission); }
    static StartBlocker audioDeviceMissing() { return StartBlocker(Kind::audioDeviceMissing); }
    static StartBlocker offline() { return StartBlocker(Kind::offline); }
    static StartBlocker insufficientDiskSpace() { return StartBlocker(Kind::insufficientDiskSpace); }
    static StartBlocker storageUnavailable() { return StartBlocker(Kind::storageUnavailable); }

    Kind kind() const { return kind_; }
    /// The text of `backend`; empty for every other kind.
    const std::string& message() const { return message_; }

    bool operator==(const StartBlocker&) const = default;

private:
    explicit StartBlocker(Kind kind, std::string message = {}) : kind_(kind), message_(std::move(message)) {}

    Kind kind_;
    std::string message_;
};

}  // namespace kavrel
