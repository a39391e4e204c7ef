/*
 * Plays a recorder whose answers a test scripts and whose chunks the test asks for. Each chunk
 * passes through the upload worker given at construction, and the upload queries read their lists
 * back from that same worker. One mutex guards the script, the event handlers, the counters and
 * the recording flags. Callbacks are copied under that mutex and run after it is released, so they
 * may call back into the recorder. A call works with the copies it took, so a handler or script
 * set while it runs may come too late for it.
 */
#include "tests/KavrelCore/Coordinator/ScriptedRecorder.hpp"

namespace kavrel::test {

ScriptedRecorder::ScriptedRecorder(std::shared_ptr<UploadWorker> uploader) : uploader_(std::move(uploader)) {}

void ScriptedRecorder::setScript(Script script) {
    std::lock_guard guard(lock_);
    script_ = std::move(script);
}

ScriptedRecorder::Script ScriptedRecorder::script() const {
    std::lock_guard guard(lock_);
    return script_;
}

// The number is taken under the lock while the enqueue and the announcement follow outside it, so
// calls from several threads get distinct numbers but no fixed order of arrival.
void ScriptedRecorder::makeChunk(bool isFinal) {
    std::int64_t sequence = 0;
    std::function<void(const AudioChunkEvent&)> announce;
    std::function<std::vector<std::uint8_t>(std::int64_t)> chunkBytes;
    {
        std::lock_guard guard(lock_);
        // Raised before use: the first chunk after a start is number 1, and lastSequence_ is
        // always the number given out last.
        sequence = ++lastSequence_;
        announce = handlers_.onAudioChunk;
        chunkBytes = script_.chunkBytes;
    }
    // The default fills 64 bytes with the low eight bits of the number: chunk 3 is 64 times 3, and
    // chunk 257 is 64 times 1.
    const std::vector<std::uint8_t> bytes =
        chunkBytes ? chunkBytes(sequence) : std::vector<std::uint8_t>(64, static_cast<std::uint8_t>(sequence));
    // Must come before the announcement, so that a handler that asks the uploader about this chunk
    // finds it already handed over.
    uploader_->enqueue(bytes, sequence, isFinal, 48000, 1);
    if (announce) announce(AudioChunkEvent{sequence, static_cast<std::int64_t>(bytes.size()), isFinal, 48000, 1});
}

// Does not look at recording_ or paused_, so a test can make chunks in any state; the next
// successful start sets the numbering back.
void ScriptedRecorder::emitChunk() { makeChunk(false); }

// Only passes the event on. recording_ and paused_ keep their values, so runtimeState does not
// follow a change sent this way.
void ScriptedRecorder::emitStateChange(const RecorderStateChange& change) {
    std::function<void(const RecorderStateChange&)> handler;
    {
        std::lock_guard guard(lock_);
        handler = handlers_.onStateChange;
    }
    if (handler) handler(change);
}

void ScriptedRecorder::emitAudioError(const AudioErrorEvent& error) {
    std::function<void(const AudioErrorEvent&)> handler;
    {
        std::lock_guard guard(lock_);
        handler = handlers_.onAudioError;
    }
    if (handler) handler(error);
}

int ScriptedRecorder::startCalls() const {
    std::lock_guard guard(lock_);
    return startCalls_;
}

int ScriptedRecorder::stopCalls() const {
    std::lock_guard guard(lock_);
    return stopCalls_;
}

int ScriptedRecorder::pauseCalls() const {
    std::lock_guard guard(lock_);
    return pauseCalls_;
}

int ScriptedRecorder::microphoneRequests() const {
    std::lock_guard guard(lock_);
    return microphoneRequests_;
}

int ScriptedRecorder::systemAudioChecks() const {
    std::lock_guard guard(lock_);
    return systemAudioChecks_;
}

std::optional<StartRecordingInput> ScriptedRecorder::lastStart() const {
    std::lock_guard guard(lock_);
    return lastStart_;
}

void ScriptedRecorder::setEventHandlers(RecorderEventHandlers handlers) {
    std::lock_guard guard(lock_);
    handlers_ = std::move(handlers);
}

PermissionState ScriptedRecorder::checkMicrophonePermission() {
    std::lock_guard guard(lock_);
    return script_.microphone;
}

// Leaves script_.microphone alone, so a later check still gives the old answer unless the test
// sets a new script.
PermissionState ScriptedRecorder::requestMicrophonePermission() {
    std::lock_guard guard(lock_);
    ++microphoneRequests_;
    return script_.microphoneAfterRequest;
}

PermissionState ScriptedRecorder::checkSystemAudioPermission() {
    std::lock_guard guard(lock_);
    ++systemAudioChecks_;
    return script_.systemAudio;
}

// Goes through the check, so a request also counts in systemAudioChecks.
PermissionState ScriptedRecorder::requestSystemAudioPermission() { return checkSystemAudioPermission(); }

std::vector<AudioDevice> ScriptedRecorder::listMicrophones() {
    std::lock_guard guard(lock_);
    return script_.microphones;
}

std::vector<AudioDevice> ScriptedRecorder::listOutputDevices() { return {}; }
std::vector<AudioDevice> ScriptedRecorder::listSystemAudioSources() { return {}; }

std::expected<void, RecorderError> ScriptedRecorder::start(const StartRecordingInput& input) {
    std::function<void()> whileStarting;
    {
        std::lock_guard guard(lock_);
        // Counted and remembered before the scripted failure is looked at, so a refused start
        // shows up in startCalls and lastStart too.
        ++startCalls_;
        lastStart_ = input;
        // Returning here leaves the flags and the numbering of an earlier recording as they were.
        if (script_.startFailure) return std::unexpected(*script_.startFailure);
        recording_ = true;
        paused_ = false;
        lastSequence_ = 0;
        whileStarting = script_.whileStarting;
    }
    // Runs without the lock because the hook may make chunks, and makeChunk takes the same
    // non-recursive mutex. The numbering is already reset, so a chunk made here is number 1.
    if (whileStarting) whileStarting();
    return {};
}

std::expected<std::int64_t, RecorderError> ScriptedRecorder::stop() {
    bool flush = false;
    std::function<void(const RecorderStateChange&)> stateHandler;
    std::function<void()> whileStopping;
    {
        std::lock_guard guard(lock_);
        ++stopCalls_;
        // A scripted failure wins over the check for a running recording, and it leaves the
        // recording running.
        if (script_.stopFailure) return std::unexpected(*script_.stopFailure);
        if (!recording_) return std::unexpected(RecorderError::notRecording());
        flush = script_.finalChunkOnStop;
        stateHandler = handlers_.onStateChange;
        whileStopping = script_.whileStopping;
    }
    // recording_ is still true while the hook runs, so a test that holds the stop here sees a
    // running recording.
    if (whileStopping) whileStopping();
    // Follows the hook so that the final chunk gets the highest number: after chunks 1 to 3 it is
    // number 4, and stop returns 4.
    if (flush) makeChunk(true);
    std::int64_t last = 0;
    {
        std::lock_guard guard(lock_);
        recording_ = false;
        paused_ = false;
        // Read only now, because the hook and the final chunk may both have raised it since the
        // first lock.
        last = lastSequence_;
    }
    RecorderStateChange stopped;
    stopped.state = RecorderState::stopped;
    if (stateHandler) stateHandler(stopped);
    return last;
}

std::expected<void, RecorderError> ScriptedRecorder::pause() {
    std::lock_guard guard(lock_);
    ++pauseCalls_;
    if (script_.pauseFailure) return std::unexpected(*script_.pauseFailure);
    if (!recording_) return std::unexpected(RecorderError::notRecording());
    // Pausing twice succeeds and counts twice; only a recording that is not running is refused.
    paused_ = true;
    return {};
}

std::expected<void, RecorderError> ScriptedRecorder::resume() {
    std::lock_guard guard(lock_);
    if (script_.resumeFailure) return std::unexpected(*script_.resumeFailure);
    if (!recording_) return std::unexpected(RecorderError::notRecording());
    paused_ = false;
    return {};
}

std::expected<void, RecorderError> ScriptedRecorder::switchMicrophone(const std::string&) { return {}; }
std::expected<void, RecorderError> ScriptedRecorder::switchOutputDevice(const std::string&) {
    return std::unexpected(RecorderError::notRecording());
}
std::expected<void, RecorderError> ScriptedRecorder::switchSystemAudioSource(SystemAudioMode,
                                                                             const std::optional<std::string>&) {
    return {};
}

RecorderRuntimeState ScriptedRecorder::runtimeState() {
    std::lock_guard guard(lock_);
    // The last value assumes the default chunk size: after three chunks it is 192, whatever sizes
    // chunkBytes produced.
    return RecorderRuntimeState{recording_, paused_, false, lastSequence_, lastSequence_ * 64};
}

// These queries need no lock_, since uploader_ is set in the constructor and not replaced
// afterwards.
std::vector<std::int64_t> ScriptedRecorder::uploadedSequences() { return uploader_->uploadedSequences(); }
std::vector<std::int64_t> ScriptedRecorder::pendingSequences() { return uploader_->pendingSequencesSnapshot(); }
std::vector<FailedChunk> ScriptedRecorder::failedChunks() { return uploader_->failedChunks(); }
std::map<std::string, std::string> ScriptedRecorder::diagnosticsSnapshot() { return {{"engine", "scripted"}}; }

}  // namespace kavrel::test
