/*
 * Simulates a recording by turning clock sleeps into numbered chunks. start() resets the counter
 * and launches a loop task; after each sleep tick() takes the next number, and emitChunk() passes
 * the bytes to the upload worker and then to the handler. stop() ends the loop before taking one
 * more number for the final chunk. lock_ guards the changing state and is released before a
 * handler runs or a task is joined, since a handler may call back in and the loop needs the lock
 * to finish. behavior_ and clock_ are const and are read without it.
 */
#include "KavrelCore/Mocks/MockRecorder.hpp"

#include <cmath>
#include <limits>
#include <utility>

namespace kavrel {

namespace {

constexpr double chunkSampleRate = 48000;
constexpr int chunkChannels = 1;

AudioDevice device(std::string id, std::string name, AudioDevice::Kind kind, bool isDefault,
                   std::optional<std::string> transport) {
    return AudioDevice{std::move(id), std::move(name), kind, isDefault, std::move(transport)};
}

/// Uniform over [low, high], both bounds included.
double uniformIncluding(std::mt19937& random, double low, double high) {
    // The distribution leaves out its upper bound, so that bound is moved to the next larger
    // double to let high itself be drawn.
    std::uniform_real_distribution<double> distribution(low, std::nextafter(high, std::numeric_limits<double>::max()));
    return distribution(random);
}

RecorderStateChange change(RecorderState state) {
    RecorderStateChange stateChange;
    stateChange.state = state;
    return stateChange;
}

PermissionState granting(PermissionState state) {
    return state == PermissionState::notDetermined ? PermissionState::granted : state;
}

}  // namespace

std::shared_ptr<MockRecorder> MockRecorder::create(Behavior behavior, std::shared_ptr<Clock> clock,
                                                   std::shared_ptr<UploadWorker> uploader) {
    // make_shared needs a public constructor, and the Private tag steers callers here instead.
    // Shared ownership matters: without it weak_from_this() would be empty and the chunk loop
    // would end on its first pass without a chunk.
    return std::make_shared<MockRecorder>(Private{}, behavior, std::move(clock), std::move(uploader));
}

MockRecorder::MockRecorder(Private, Behavior behavior, std::shared_ptr<Clock> clock,
                           std::shared_ptr<UploadWorker> uploader)
    : behavior_(behavior),
      clock_(std::move(clock)),
      uploader_(std::move(uploader)),
      resumeFailuresLeft_(behavior.failResumeTimes),
      micPermissionState_(behavior.micPermission),
      systemPermissionState_(behavior.systemAudioPermission) {}

// The chunk task's own destructor cancels it; it joins unless this runs on the loop's thread.
MockRecorder::~MockRecorder() = default;

void MockRecorder::attachUploader(std::shared_ptr<UploadWorker> uploader) {
    std::lock_guard guard(lock_);
    uploader_ = std::move(uploader);
}

std::string MockRecorder::currentMicrophoneId() const {
    std::lock_guard guard(lock_);
    return currentMicrophoneId_;
}

std::string MockRecorder::currentOutputId() const {
    std::lock_guard guard(lock_);
    return currentOutputId_;
}

SystemAudioMode MockRecorder::currentSystemAudioMode() const {
    std::lock_guard guard(lock_);
    return currentSystemAudioMode_;
}

void MockRecorder::setEventHandlers(RecorderEventHandlers handlers) {
    std::lock_guard guard(lock_);
    handlers_ = std::move(handlers);
}

PermissionState MockRecorder::checkMicrophonePermission() {
    std::lock_guard guard(lock_);
    return micPermissionState_;
}

PermissionState MockRecorder::requestMicrophonePermission() {
    std::lock_guard guard(lock_);
    // Stored, so that later checks give the same answer as the request.
    micPermissionState_ = granting(micPermissionState_);
    return micPermissionState_;
}

PermissionState MockRecorder::checkSystemAudioPermission() {
    std::lock_guard guard(lock_);
    return systemPermissionState_;
}

PermissionState MockRecorder::requestSystemAudioPermission() {
    std::lock_guard guard(lock_);
    systemPermissionState_ = granting(systemPermissionState_);
    return systemPermissionState_;
}

std::vector<AudioDevice> MockRecorder::listMicrophones() {
    // The default entry has the id that currentMicrophoneId_ starts with, and the default output
    // below matches currentOutputId_ in the same way; change each pair together.
    return {device("mock-mic-builtin", "Ingebouwde microfoon", AudioDevice::Kind::microphone, true, "builtin"),
            device("mock-mic-airpods", "Bluetooth-headset", AudioDevice::Kind::microphone, false, "bluetooth")};
}

std::vector<AudioDevice> MockRecorder::listOutputDevices() {
    return {device("mock-out-speakers", "Ingebouwde luidsprekers", AudioDevice::Kind::output, true, "builtin"),
            device("mock-out-airpods", "Bluetooth-headset", AudioDevice::Kind::output, false, "bluetooth")};
}

std::vector<AudioDevice> MockRecorder::listSystemAudioSources() {
    return {device("system", "Alle systeemaudio", AudioDevice::Kind::systemAudioSource, true, std::nullopt),
            device("app-teams", "Microsoft Teams", AudioDevice::Kind::systemAudioSource, false, std::nullopt),
            device("app-zoom", "Zoom", AudioDevice::Kind::systemAudioSource, false, std::nullopt)};
}

std::expected<void, RecorderError> MockRecorder::start(const StartRecordingInput& input) {
    // Refused before anything changes, so a recording already under way carries on.
    if (behavior_.failStart) return std::unexpected(RecorderError::startFailed("mock start failure"));
    // A loop of an earlier recording must not number a chunk of this one.
    stopChunkLoop();
    {
        std::lock_guard guard(lock_);
        active_ = true;
        paused_ = false;
        // tick() increments before it uses the number, so the first chunk is 1.
        sequence_ = 0;
        // An empty id keeps the microphone chosen earlier, even one from a previous recording.
        if (!input.microphoneDeviceId.empty()) currentMicrophoneId_ = input.microphoneDeviceId;
        currentSystemAudioMode_ = input.systemAudioMode;
    }
    // Reported before the loop starts, so the listener hears of the recording before its first
    // chunk, even with a very short interval.
    reportState(change(RecorderState::recording));
    startChunkLoop();
    return {};
}

std::expected<std::int64_t, RecorderError> MockRecorder::stop() {
    // Must come first: once the loop has been joined, no tick can take a number after the final
    // one or emit a chunk behind it.
    stopChunkLoop();
    std::optional<std::int64_t> finalSequence;
    std::int64_t lastSequence = 0;
    {
        std::lock_guard guard(lock_);
        if (active_) {
            active_ = false;
            paused_ = false;
            // After three ticks the counter is 3, so the final chunk is 4 and 4 is returned. A
            // second stop() finds active_ false, emits no chunk and returns 4 again. A paused
            // recording still gets its final chunk.
            ++sequence_;
            finalSequence = sequence_;
        }
        lastSequence = sequence_;
    }
    if (finalSequence) emitChunk(*finalSequence, true);
    reportState(change(RecorderState::stopped));
    return lastSequence;
}

std::expected<void, RecorderError> MockRecorder::pause() {
    if (behavior_.failPause) return std::unexpected(RecorderError::startFailed("mock pause failure"));
    {
        std::lock_guard guard(lock_);
        // The loop keeps sleeping and waking while paused; tick() just returns early. The numbers
        // therefore continue without a gap after resume().
        paused_ = true;
    }
    auto paused = change(RecorderState::paused);
    paused.reason = "user";
    reportState(paused);
    return {};
}

std::expected<void, RecorderError> MockRecorder::resume() {
    {
        std::lock_guard guard(lock_);
        // With failResumeTimes at 2, the first two calls fail and leave the recorder paused, and
        // the third succeeds. start() does not refill the counter.
        if (resumeFailuresLeft_ >= 1) {
            --resumeFailuresLeft_;
            return std::unexpected(RecorderError::resumeFailed("mock resume failure"));
        }
        paused_ = false;
    }
    reportState(change(RecorderState::recording));
    return {};
}

std::expected<void, RecorderError> MockRecorder::switchMicrophone(const std::string& deviceId) {
    {
        std::lock_guard guard(lock_);
        currentMicrophoneId_ = deviceId;
    }
    auto routeChanged = change(RecorderState::routeChanged);
    routeChanged.inputChanged = true;
    // The id serves as the name too. It is not looked up in the device list, so an unknown id is
    // accepted.
    routeChanged.inputName = deviceId;
    routeChanged.friendlyName = deviceId;
    reportState(routeChanged);
    return {};
}

std::expected<void, RecorderError> MockRecorder::switchOutputDevice(const std::string& deviceId) {
    {
        std::lock_guard guard(lock_);
        currentOutputId_ = deviceId;
    }
    auto routeChanged = change(RecorderState::routeChanged);
    routeChanged.inputChanged = false;
    routeChanged.friendlyName = deviceId;
    reportState(routeChanged);
    return {};
}

std::expected<void, RecorderError> MockRecorder::switchSystemAudioSource(SystemAudioMode mode,
                                                                         const std::optional<std::string>& targetId) {
    {
        std::lock_guard guard(lock_);
        currentSystemAudioMode_ = mode;
    }
    auto routeChanged = change(RecorderState::routeChanged);
    routeChanged.inputChanged = false;
    // The target only names the route in this event; the mode is what gets stored.
    routeChanged.friendlyName = targetId ? *targetId : std::string(toString(mode));
    reportState(routeChanged);
    return {};
}

RecorderRuntimeState MockRecorder::runtimeState() {
    std::lock_guard guard(lock_);
    RecorderRuntimeState state;
    state.recordingActive = active_;
    state.userPaused = paused_;
    state.stoppingOrRestarting = false;
    state.lastSequence = sequence_;
    // Derived from the counter, not measured: 3 chunks of 1000 bytes give 3000. It returns to 0
    // with the next start().
    state.totalBytesEncoded = sequence_ * behavior_.chunkBytes;
    return state;
}

std::vector<std::int64_t> MockRecorder::uploadedSequences() {
    // The shared pointer is copied under the lock and used after it, so the worker stays alive
    // here even if attachUploader() replaces it meanwhile.
    const auto worker = uploader();
    return worker ? worker->uploadedSequences() : std::vector<std::int64_t>{};
}

std::vector<std::int64_t> MockRecorder::pendingSequences() {
    const auto worker = uploader();
    return worker ? worker->pendingSequencesSnapshot() : std::vector<std::int64_t>{};
}

std::vector<FailedChunk> MockRecorder::failedChunks() {
    const auto worker = uploader();
    return worker ? worker->failedChunks() : std::vector<FailedChunk>{};
}

std::map<std::string, std::string> MockRecorder::diagnosticsSnapshot() {
    return {{"platform", "macos-mock"}, {"engine", "MockRecorder"}};
}

void MockRecorder::simulateSilentAudio() {
    const auto onAudioError = handlers().onAudioError;
    if (onAudioError) {
        onAudioError(AudioErrorEvent{"SILENT_AUDIO_DETECTED", "No audio detected for ~10 seconds. Check microphone."});
    }
}

void MockRecorder::simulateDeviceLoss() {
    auto lost = change(RecorderState::error);
    lost.reason = "device_disconnected";
    lost.errorCode = "DEVICE_DISCONNECTED";
    // Only the event is sent. active_ and the loop stay as they were, so chunks keep coming until
    // pause() or stop(); the other simulated events work the same way.
    reportState(lost);
}

void MockRecorder::simulateInterruption() {
    auto interrupted = change(RecorderState::interrupted);
    interrupted.reason = "system";
    reportState(interrupted);
}

void MockRecorder::simulateNetworkOffline() { reportState(change(RecorderState::networkOffline)); }

void MockRecorder::simulateNetworkOnline() { reportState(change(RecorderState::networkOnline)); }

void MockRecorder::startChunkLoop() {
    // The recorder owns this task, so capturing a strong pointer would make the two keep each
    // other alive. The clock is captured separately because the loop sleeps without holding the
    // recorder.
    Task loop([weakSelf = weak_from_this(), clock = clock_] { runChunkLoop(weakSelf, clock); });
    Task earlier;
    {
        std::lock_guard guard(lock_);
        earlier = std::exchange(chunkTask_, std::move(loop));
    }
    // Only a start racing another start leaves a loop here; it ends outside the lock.
    earlier.cancelAndJoin();
}

void MockRecorder::stopChunkLoop() {
    Task running;
    {
        std::lock_guard guard(lock_);
        // Moved out under the lock but joined after it: tick() takes lock_ as well, so joining
        // while holding it could wait forever. It also means two concurrent stops never join the
        // same task.
        running = std::move(chunkTask_);
    }
    running.cancelAndJoin();
}

void MockRecorder::runChunkLoop(std::weak_ptr<MockRecorder> weakSelf, std::shared_ptr<Clock> clock) {
    std::mt19937 random(std::random_device{}());
    while (!Task::isCurrentCancelled()) {
        double interval = 0;
        {
            const auto self = weakSelf.lock();
            if (!self) return;
            interval = self->behavior_.chunkInterval;
        }
        // Held only between sleeps, so a recorder nobody else holds can go away.
        (void)clock->sleep(interval);
        // The result of the sleep is ignored, so this check is what keeps a cancelled sleep from
        // producing a chunk.
        if (Task::isCurrentCancelled()) return;
        // This can become the last owner if the others let go during the tick. The recorder is
        // then destroyed on this thread at the end of the pass, where joining its own task would
        // be impossible.
        const auto self = weakSelf.lock();
        if (!self) return;
        self->tick(random);
    }
}

void MockRecorder::tick(std::mt19937& random) {
    std::int64_t sequence = 0;
    {
        std::lock_guard guard(lock_);
        // Tested under the same lock that hands out the number, so a tick that comes after a pause
        // uses up no number.
        if (!active_ || paused_) return;
        sequence = ++sequence_;
    }
    emitChunk(sequence, false);
    // The chunk handler may have called stop() on this very thread, which cancels the loop without
    // waiting for it. Returning here keeps a level from following the stopped report.
    if (Task::isCurrentCancelled()) return;
    const auto onLevel = handlers().onLevel;
    if (onLevel) onLevel(uniformIncluding(random, 0.1, 0.7), uniformIncluding(random, 0.05, 0.5));
}

void MockRecorder::emitChunk(std::int64_t sequence, bool isFinal) {
    // A negative size would turn into a huge unsigned one, so it is raised to 0 and gives an empty
    // chunk.
    const auto size = static_cast<std::size_t>(std::max<std::int64_t>(behavior_.chunkBytes, 0));
    // The remainder always fits in a byte: chunk 250 is filled with 250, chunk 251 with 0 and
    // chunk 252 with 1.
    const std::vector<std::uint8_t> bytes(size, static_cast<std::uint8_t>(sequence % 251));
    // The worker gets the chunk before the handler hears of it, so a handler that asks about
    // uploads does so after the hand-over. Without a worker the chunk is still announced.
    if (const auto worker = uploader()) worker->enqueue(bytes, sequence, isFinal, chunkSampleRate, chunkChannels);
    const auto onAudioChunk = handlers().onAudioChunk;
    if (onAudioChunk) {
        onAudioChunk(AudioChunkEvent{sequence, behavior_.chunkBytes, isFinal, chunkSampleRate, chunkChannels});
    }
}

void MockRecorder::reportState(const RecorderStateChange& stateChange) {
    const auto onStateChange = handlers().onStateChange;
    if (onStateChange) onStateChange(stateChange);
}

RecorderEventHandlers MockRecorder::handlers() const {
    // Returns a copy, so callers invoke handlers with the lock free and a handler may call the
    // recorder again. A handler replaced meanwhile can still receive the call already under way.
    std::lock_guard guard(lock_);
    return handlers_;
}

std::shared_ptr<UploadWorker> MockRecorder::uploader() const {
    std::lock_guard guard(lock_);
    return uploader_;
}

}  // namespace kavrel
