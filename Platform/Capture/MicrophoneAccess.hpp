#pragma once

#include "Platform/Audio/AudioSystem.hpp"

#include <memory>
#include <string>

namespace kavrel {

/// Whether a microphone can be recorded: finds the chosen one (or, when it is not there, the
/// default input) and opens it for a moment. Tells apart a microphone that is missing, a sound
/// server that refuses access and a sound server that cannot be reached, so that each reaches
/// the user as what it is.
class MicrophoneAccess {
public:
    enum class Answer {
        available,
        /// No source to open: none at all, or neither the chosen one nor a default.
        missing,
        /// The sound server refused to let this program record.
        refused,
        /// The sound server cannot be asked, or the open failed for another reason.
        unreachable,
    };

    struct Result {
        Answer answer = Answer::missing;
        std::string text;  ///< what failed, for an error or the log
    };

    MicrophoneAccess(std::shared_ptr<AudioSystem> audio, std::shared_ptr<SerialQueue> queue);

    /// `uid` empty: the default input.
    Result probe(const std::string& uid) const;

private:
    std::shared_ptr<AudioSystem> audio_;
    std::shared_ptr<SerialQueue> queue_;
};

}  // namespace kavrel
