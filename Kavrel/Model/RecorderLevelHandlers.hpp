#pragma once

#include <functional>
#include <memory>

namespace kavrel {

class NativeRecorder;
class RecordingCoordinator;

/// Installs on `recorder` a set of handlers that passes chunks, state changes, errors and
/// upload events on to `coordinator` (held weakly) and levels to `onLevel`, so a level
/// listener never cuts the coordinator off from the recorder.
void setEventHandlersPreservingCoordinator(NativeRecorder& recorder, const std::shared_ptr<RecordingCoordinator>& coordinator,
                                           std::function<void(double mic, double system)> onLevel);

}  // namespace kavrel
