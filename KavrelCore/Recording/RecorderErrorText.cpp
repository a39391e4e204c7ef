/*
 * Turns a recorder failure into one line of text: the case name, with the reason in brackets for
 * the two cases that carry one.
 */
#include "KavrelCore/Recording/RecorderErrorText.hpp"

namespace kavrel {

std::string describe(const RecorderError& error) {
    switch (error.code) {
        case RecorderError::Code::startFailed: return "startFailed(" + error.text + ")";
        case RecorderError::Code::resumeFailed: return "resumeFailed(" + error.text + ")";
        case RecorderError::Code::permissionDenied: return "permissionDenied";
        case RecorderError::Code::noMicrophone: return "noMicrophone";
        case RecorderError::Code::notRecording: return "notRecording";
        case RecorderError::Code::engineStalledPermanent: return "engineStalledPermanent";
    }
    // Reached only when the code holds a value outside the enumeration.
    return "unknown";
}

}  // namespace kavrel
