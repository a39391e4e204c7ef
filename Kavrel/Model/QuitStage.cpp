#include "Kavrel/Model/QuitStage.hpp"

namespace kavrel {

QuitStage quitStageFor(RecordingPhase phase, bool keptAfterError) {
    using P = RecordingPhase;
    if (phase == P::errorRecoverable) return keptAfterError ? QuitStage::finishing : QuitStage::nothing;
    if (!isInActiveSession(phase)) return QuitStage::nothing;
    if (isPaused(phase) || phase == P::resuming) return QuitStage::paused;
    const bool starting = phase == P::preflightCheck || phase == P::initRecording || phase == P::startingNativeRecorder;
    if (starting || isCapturing(phase)) return QuitStage::recording;
    // Capture has ended: the stop, the speakers, the sharing, the uploads, the hand-over.
    return QuitStage::finishing;
}

}  // namespace kavrel
