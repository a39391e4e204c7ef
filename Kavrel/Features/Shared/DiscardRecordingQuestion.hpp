#pragma once

#include "KavrelCore/Recording/KeptRecording.hpp"

#include <QString>

#include <functional>

class QWidget;

namespace kavrel {

class KavrelModalModifier;

/// The question asked before a recording that could not be finished is given up, naming the
/// recording so that the user knows which one goes.
namespace DiscardRecordingQuestion {

/// How the recording is named to the user: its meeting name (else "Recording"), the date and
/// time it started, and its length when known: "Recording of 17 Dec 2026 at 14:05 (3 min 20 s)".
QString nameOf(const KeptRecording& recording);

/// Asks over `window`, replacing a question of this kind on show there; `discard` runs when the
/// user confirms, nothing when the user keeps the recording or closes the question.
KavrelModalModifier* present(QWidget* window, const KeptRecording& recording, std::function<void()> discard);

}  // namespace DiscardRecordingQuestion

}  // namespace kavrel
