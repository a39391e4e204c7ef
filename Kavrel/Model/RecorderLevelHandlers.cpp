/*
 * Builds one full set of recorder handlers: four forward events to the coordinator, and the level
 * callback goes in beside them, so that installing it does not leave the coordinator without
 * events.
 */
#include "Kavrel/Model/RecorderLevelHandlers.hpp"

#include "KavrelCore/Recording/NativeRecorder.hpp"
#include "KavrelCore/Recording/RecordingCoordinator.hpp"

namespace kavrel {

void setEventHandlersPreservingCoordinator(NativeRecorder& recorder, const std::shared_ptr<RecordingCoordinator>& coordinator,
                                           std::function<void(double mic, double system)> onLevel) {
    // The handlers hold only a weak reference, so they do not keep the coordinator alive; once it
    // is gone, or if it was null, its events are dropped.
    std::weak_ptr<RecordingCoordinator> weak = coordinator;
    RecorderEventHandlers handlers;
    handlers.onAudioChunk = [weak](const AudioChunkEvent& event) {
        if (auto strong = weak.lock()) strong->ingest(event);
    };
    handlers.onStateChange = [weak](const RecorderStateChange& change) {
        if (auto strong = weak.lock()) strong->ingest(change);
    };
    handlers.onAudioError = [weak](const AudioErrorEvent& error) {
        if (auto strong = weak.lock()) strong->ingest(error);
    };
    handlers.onNativeUpload = [weak](const NativeUploadEvent& event) {
        if (auto strong = weak.lock()) strong->ingest(event);
    };
    handlers.onLevel = std::move(onLevel);
    recorder.setEventHandlers(std::move(handlers));
}

}  // namespace kavrel
