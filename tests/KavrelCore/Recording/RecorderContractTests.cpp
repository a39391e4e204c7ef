/*
 * Pins down the parts of the recorder interface that other code depends on: the default capture
 * permission, the exact text of enum values, the JSON form of a device and the equality of states
 * and errors. MinimalRecorder implements the other operations with fixed answers, so that the two
 * capture-permission calls can only come from NativeRecorder itself.
 */
#include "KavrelCore/Recording/NativeRecorder.hpp"
#include "KavrelCore/Recording/NativeUploadEventKind.hpp"
#include "KavrelCore/Recording/RecorderState.hpp"
#include "KavrelCore/Support/CoreJSON.hpp"

#include <gtest/gtest.h>

using namespace kavrel;

namespace {

// A recorder that leaves the capture-permission operations to the interface.
class MinimalRecorder final : public NativeRecorder {
public:
    void setEventHandlers(RecorderEventHandlers) override {}
    // The permissions overridden here are all denied, so a granted result in the test cannot have
    // come from one of them.
    PermissionState checkMicrophonePermission() override { return PermissionState::denied; }
    PermissionState requestMicrophonePermission() override { return PermissionState::denied; }
    PermissionState checkSystemAudioPermission() override { return PermissionState::denied; }
    PermissionState requestSystemAudioPermission() override { return PermissionState::denied; }
    std::vector<AudioDevice> listMicrophones() override { return {}; }
    std::vector<AudioDevice> listOutputDevices() override { return {}; }
    std::vector<AudioDevice> listSystemAudioSources() override { return {}; }
    std::expected<void, RecorderError> start(const StartRecordingInput&) override { return {}; }
    std::expected<std::int64_t, RecorderError> stop() override { return 0; }
    std::expected<void, RecorderError> pause() override { return std::unexpected(RecorderError::notRecording()); }
    std::expected<void, RecorderError> resume() override { return std::unexpected(RecorderError::notRecording()); }
    std::expected<void, RecorderError> switchMicrophone(const std::string&) override { return {}; }
    std::expected<void, RecorderError> switchOutputDevice(const std::string&) override { return {}; }
    std::expected<void, RecorderError> switchSystemAudioSource(SystemAudioMode, const std::optional<std::string>&) override {
        return {};
    }
    RecorderRuntimeState runtimeState() override { return RecorderRuntimeState::idle; }
    std::vector<std::int64_t> uploadedSequences() override { return {}; }
    std::vector<std::int64_t> pendingSequences() override { return {}; }
    std::vector<FailedChunk> failedChunks() override { return {}; }
    std::map<std::string, std::string> diagnosticsSnapshot() override { return {}; }
};

}  // namespace

TEST(RecorderContract, CapturePermissionDefaultsToGranted) {
    MinimalRecorder recorder;
    // Both the check and the request must default to granted, so a recorder without this
    // permission is not held up by it.
    EXPECT_EQ(recorder.checkAudioCapturePermission(), PermissionState::granted);
    EXPECT_EQ(recorder.requestAudioCapturePermission(), PermissionState::granted);
}

TEST(RecorderContract, RawValuesAreExact) {
    // The texts do not share one style: resumeFailed is written resume_failed, while routeChanged
    // keeps its capital letter. Deriving them from the enumerator names by one rule would break
    // one or the other.
    EXPECT_EQ(recorderStateFromString("resume_failed"), RecorderState::resumeFailed);
    EXPECT_EQ(recorderStateFromString("resumeFailed"), std::nullopt);
    EXPECT_EQ(toString(RecorderState::routeChanged), "routeChanged");
    EXPECT_EQ(nativeUploadEventKindFromString("url_fetch_failed"), NativeUploadEventKind::urlFetchFailed);
    EXPECT_EQ(nativeUploadEventKindFromString("urlFetchFailed"), std::nullopt);
    EXPECT_EQ(toString(NativeUploadEventKind::uploadGuardEnded), "upload_guard_ended");
    EXPECT_EQ(toString(NativeUploadEventKind::jwtFallbackUpload), "jwt_fallback_upload");
    EXPECT_EQ(systemAudioModeFromString("app"), SystemAudioMode::app);
    EXPECT_EQ(permissionStateFromString("notDetermined"), PermissionState::notDetermined);
    // Unknown text gives an empty optional from the string function but throws when read through
    // JSON.
    EXPECT_THROW(nlohmann::json("resumeFailed").get<RecorderState>(), CoreJSON::DecodingError);
    EXPECT_EQ(nlohmann::json(RecorderState::resumeFailed), "resume_failed");
}

TEST(RecorderContract, AudioDeviceJsonLeavesOutAnAbsentTransport) {
    const AudioDevice device{"uid-1", "Mic", AudioDevice::Kind::systemAudioSource, true, std::nullopt};
    const nlohmann::json json = device;
    // The library's default object type sorts its keys, so the text can be compared exactly. An
    // absent transport leaves out the key instead of writing null.
    EXPECT_EQ(json.dump(), R"({"id":"uid-1","isDefault":true,"kind":"systemAudioSource","name":"Mic"})");
    EXPECT_EQ(json.get<AudioDevice>(), device);

    auto withTransport = device;
    withTransport.transport = "usb";
    EXPECT_EQ(nlohmann::json(withTransport).get<AudioDevice>(), withTransport);

    auto missingDefault = json;
    // Transport may be missing when a device is read, but isDefault may not: it has no fallback
    // value.
    missingDefault.erase("isDefault");
    EXPECT_ANY_THROW(missingDefault.get<AudioDevice>());
}

TEST(RecorderContract, IdleRuntimeStateAndErrorEquality) {
    // The extra parentheses keep the macro from splitting the braced value at its commas.
    EXPECT_EQ(RecorderRuntimeState::idle, (RecorderRuntimeState{false, false, false, 0, 0}));
    EXPECT_EQ(RecorderError::startFailed("a"), RecorderError::startFailed("a"));
    EXPECT_NE(RecorderError::startFailed("a"), RecorderError::startFailed("b"));
    EXPECT_NE(RecorderError::startFailed("a"), RecorderError::resumeFailed("a"));
    // The detail text counts for startFailed, where "a" and "b" differ, but not for notRecording,
    // which equals any other error of that code.
    EXPECT_EQ(RecorderError::notRecording(), (RecorderError{RecorderError::Code::notRecording, "ignored"}));
}
