// A start refused for something on this machine is lifted by the app itself once the user has
// mended it: when a device arrives, and when the app comes back to the front.

#include "tests/appsupport/ModelHarness.hpp"

#include <gtest/gtest.h>

#include <atomic>

namespace kavrel::test {
namespace {

/// The mock recorder, with a microphone that can be unplugged and a microphone permission that
/// can be taken away, as the desktop would.
class MendableRecorder final : public NativeRecorder {
public:
    explicit MendableRecorder(std::shared_ptr<NativeRecorder> inner) : inner_(std::move(inner)) {}

    std::atomic<bool> microphoneUnplugged{false};
    std::atomic<bool> microphoneRefused{false};

    void setEventHandlers(RecorderEventHandlers handlers) override { inner_->setEventHandlers(std::move(handlers)); }
    PermissionState checkMicrophonePermission() override {
        return microphoneRefused ? PermissionState::denied : inner_->checkMicrophonePermission();
    }
    PermissionState requestMicrophonePermission() override {
        return microphoneRefused ? PermissionState::denied : inner_->requestMicrophonePermission();
    }
    PermissionState checkSystemAudioPermission() override { return inner_->checkSystemAudioPermission(); }
    PermissionState requestSystemAudioPermission() override { return inner_->requestSystemAudioPermission(); }
    std::vector<AudioDevice> listMicrophones() override {
        return microphoneUnplugged ? std::vector<AudioDevice>{} : inner_->listMicrophones();
    }
    std::vector<AudioDevice> listOutputDevices() override { return inner_->listOutputDevices(); }
    std::vector<AudioDevice> listSystemAudioSources() override { return inner_->listSystemAudioSources(); }
    std::expected<void, RecorderError> start(const StartRecordingInput& input) override { return inner_->start(input); }
    std::expected<std::int64_t, RecorderError> stop() override { return inner_->stop(); }
    std::expected<void, RecorderError> pause() override { return inner_->pause(); }
    std::expected<void, RecorderError> resume() override { return inner_->resume(); }
    std::expected<void, RecorderError> switchMicrophone(const std::string& deviceId) override {
        return inner_->switchMicrophone(deviceId);
    }
    std::expected<void, RecorderError> switchOutputDevice(const std::string& deviceId) override {
        return inner_->switchOutputDevice(deviceId);
    }
    std::expected<void, RecorderError> switchSystemAudioSource(SystemAudioMode mode,
                                                               const std::optional<std::string>& targetId) override {
        return inner_->switchSystemAudioSource(mode, targetId);
    }
    RecorderRuntimeState runtimeState() override { return inner_->runtimeState(); }
    std::vector<std::int64_t> uploadedSequences() override { return inner_->uploadedSequences(); }
    std::vector<std::int64_t> pendingSequences() override { return inner_->pendingSequences(); }
    std::vector<FailedChunk> failedChunks() override { return inner_->failedChunks(); }
    std::map<std::string, std::string> diagnosticsSnapshot() override { return inner_->diagnosticsSnapshot(); }

private:
    std::shared_ptr<NativeRecorder> inner_;
};

TEST(RefusedStart, IsLiftedWhenADeviceArrivesOrTheAppComesBackOnceItsCauseIsMended) {
    enum class Trigger { deviceChange, foreground };
    struct Case {
        const char* name;
        std::atomic<bool> MendableRecorder::*cause;
        StartBlocker blocker;
        Trigger trigger;
    };
    const Case cases[] = {
        {"a microphone plugged in", &MendableRecorder::microphoneUnplugged, StartBlocker::audioDeviceMissing(),
         Trigger::deviceChange},
        {"the microphone allowed in the settings", &MendableRecorder::microphoneRefused,
         StartBlocker::microphonePermission(), Trigger::foreground},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::shared_ptr<MendableRecorder> recorder;
        ModelHarness harness({}, std::nullopt, {PermissionState::granted, PermissionState::granted}, std::nullopt,
                             [&recorder](std::shared_ptr<NativeRecorder> mock) {
                                 recorder = std::make_shared<MendableRecorder>(std::move(mock));
                                 return recorder;
                             });
        ASSERT_NE(recorder, nullptr);
        ASSERT_TRUE(harness.signInDemoAndSettle());
        AppModel& model = harness.model();

        (*recorder).*c.cause = true;
        bool started = false;
        model.startRecording([&] { started = true; });
        ASSERT_TRUE(harness.driveUntil([&] { return started; }));
        ASSERT_EQ(model.startBlocker(), c.blocker);

        // Still there when the app looks again: the refusal stays.
        bool looked = false;
        model.onAppForeground([&] { looked = true; });
        ASSERT_TRUE(harness.driveUntil([&] { return looked; }));
        EXPECT_EQ(model.startBlocker(), c.blocker);

        (*recorder).*c.cause = false;
        if (c.trigger == Trigger::deviceChange) {
            ASSERT_TRUE(harness.desktop().deviceChange);
            harness.desktop().deviceChange();
        } else {
            model.onAppForeground();
        }
        if (!harness.driveUntil([&] { return !model.startBlocker() && model.phase() == RecordingPhase::idle; })) {
            ADD_FAILURE() << "the refusal stayed after its cause was mended";
            continue;
        }

        // Nothing stands in the way of the next start.
        started = false;
        model.startRecording([&] { started = true; });
        ASSERT_TRUE(harness.driveUntil([&] { return started && isCapturing(model.phase()); }));
    }
}

}  // namespace
}  // namespace kavrel::test
