#pragma once

#include <string>

namespace kavrel {

/// Why a recorder operation failed. `startFailed` and `resumeFailed` carry a text.
struct RecorderError {
    enum class Code { startFailed, resumeFailed, permissionDenied, noMicrophone, notRecording, engineStalledPermanent };

    Code code = Code::startFailed;
    std::string text;  ///< only for startFailed and resumeFailed

    static RecorderError startFailed(std::string reason) { return {Code::startFailed, std::move(reason)}; }
    static RecorderError resumeFailed(std::string reason) { return {Code::resumeFailed, std::move(reason)}; }
    static RecorderError permissionDenied() { return {Code::permissionDenied, {}}; }
    static RecorderError noMicrophone() { return {Code::noMicrophone, {}}; }
    static RecorderError notRecording() { return {Code::notRecording, {}}; }
    static RecorderError engineStalledPermanent() { return {Code::engineStalledPermanent, {}}; }

    /// Same case, and for the two cases with a text the same text.
    bool operator==(const RecorderError& other) const {
        if (code != other.code) return false;
        return (code == Code::startFailed || code == Code::resumeFailed) ? text == other.text : true;
    }
};

}  // namespace kavrel
