// A start refused for something on this machine is lifted by the app itself once the user has
// mended it: when a device arrives, and when the app comes back to the front.

#include "tests/appsupport/ModelHarness.hpp"
#include "tests/support/ForwardingRecorder.hpp"

#include <gtest/gtest.h>

#include <atomic>

namespace kavrel::test {
namespace {

/// The mock recorder, with a microphone that can be unplugged and a microphone permission that
/// can be taken away, as the desktop would.
class MendableRecorder final : public ForwardingRecorder {
public:
    using ForwardingRecorder::ForwardingRecorder;

    std::atomic<bool> microphoneUnplugged{false};
    std::atomic<bool> microphoneRefused{false};

    PermissionState checkMicrophonePermission() override {
        return microphoneRefused ? PermissionState::denied : inner().checkMicrophonePermission();
    }
    PermissionState requestMicrophonePermission() override {
        return microphoneRefused ? PermissionState::denied : inner().requestMicrophonePermission();
    }
    std::vector<AudioDevice> listMicrophones() override {
        return microphoneUnplugged ? std::vector<AudioDevice>{} : inner().listMicrophones();
    }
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
