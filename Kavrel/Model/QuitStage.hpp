#pragma once

#include "KavrelCore/Recording/RecordingPhase.hpp"

namespace kavrel {

/// What a quit would do to the recording of the moment, and so what the quit question says.
enum class QuitStage {
    /// Nothing recorded is at stake: the app quits without asking.
    nothing,
    /// A recording is starting or capturing: the quit pauses it, keeps what was recorded, and
    /// the next start finishes it.
    recording,
    /// The recording is paused: everything is on disk already, and the next start finishes it.
    paused,
    /// Capture has ended and the recording is being finished (speakers, sharing, uploads, the
    /// hand-over): it is kept and finished at the next start.
    finishing,
};

/// The stage for `phase`; `keptAfterError` says whether a recoverable error is about a
/// recording that was made (and is kept), not about a start that failed.
QuitStage quitStageFor(RecordingPhase phase, bool keptAfterError);

}  // namespace kavrel
