#pragma once

#include "Kavrel/Native/DesktopWindowSource.hpp"
#include "KavrelCore/Support/Clock.hpp"
#include "KavrelCore/Support/KeyValueStore.hpp"
#include "Platform/Audio/AudioSystem.hpp"
#include "Platform/Audio/SerialQueue.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace kavrel {

/// Notices that the user joined a call in another program and asks the application model to
/// offer a recording. Two signals: a microphone that another program has started to record
/// (a running record stream on a real input, from the sound server's events) and the front
/// application, a native meeting client or a browser whose window title names a meeting
/// service. Where the window system cannot tell what is in front (a Wayland session), the
/// programs recording from the microphone stand in for it: a native meeting client among them,
/// as the sound server names it, is the meeting; browsers then go unrecognised, and one prompt
/// per microphone session holds for both paths. Everything runs on the queue it is given (the
/// UI thread); it only decides, and reports a detection through `onMeetingDetected` with the
/// display name.
class MeetingDetectionService {
public:
    struct Dependencies {
        std::shared_ptr<AudioSystem> audio;
        std::shared_ptr<DesktopWindowSource> windows;
        std::shared_ptr<KeyValueStore> defaults;
        std::shared_ptr<SerialQueue> queue;
        std::shared_ptr<Clock> clock;                   ///< monotonic: debounce and confirmation
        std::function<void(const std::string&)> log;    ///< the "detect" trace lines
    };

    static constexpr double scanInterval = 20.0;
    static constexpr double flankConfirmDelay = 2.0;
    static constexpr double debounce = 90.0;
    static constexpr double reattachDelay = 0.4;

    explicit MeetingDetectionService(Dependencies dependencies);
    ~MeetingDetectionService();
    MeetingDetectionService(const MeetingDetectionService&) = delete;
    MeetingDetectionService& operator=(const MeetingDetectionService&) = delete;

    /// The one detector of the process. The composition root installs it with the process's
    /// audio layer before first use; without that it is made over an absent microphone and
    /// window system and detects nothing.
    static MeetingDetectionService& shared();
    static void installShared(std::unique_ptr<MeetingDetectionService> service);

    /// Starts or restarts detection.
    void start();
    /// Stops detection; the prompt memory stays.
    void stop();
    bool isRunning() const { return running_; }
    /// Excludes a name from detection.
    void mute(const std::string& appName);
    std::vector<std::string> mutedApps() const;
    bool detectionEnabled() const;

    /// Set by the application model; called on the queue with the display name.
    std::function<void(const std::string&)> onMeetingDetected;
    /// True while this app records; suppresses every detection.
    bool recordingActive = false;
    /// Marks an audio test as listening to the microphone until the returned hold is let go;
    /// while any hold lives, every detection is suppressed. Holds are counted, so one test
    /// ending never lets a prompt through while another still listens. On the queue only.
    [[nodiscard]] std::shared_ptr<void> holdAudioTest();
    bool audioTestActive() const { return *audioTestOwners_ > 0; }
    /// A prompt came from a microphone edge in this microphone session (reset after a recording).
    bool alreadyPromptedThisMicSession = false;
    /// Names the periodic scan has prompted for (emptied after a recording).
    std::set<std::string> promptedByFrontmostScan;

    /// Inputs being watched, by the server's number.
    const std::set<std::uint32_t>& monitoredDevices() const { return monitoredDevices_; }

    static std::optional<std::string> serviceFromTitle(std::string_view title);

    // The steps of the algorithm, public for tests that drive them one by one.
    void frontmostScan();
    void micUsageChanged();
    bool anyInputDeviceInUse();
    std::optional<std::string> activeMeetingAppName();
    std::optional<std::string> frontmostBrowserService();

private:
    void startMicUsageMonitor();
    void stopMicUsageMonitor();
    void attachToAllInputDevices();
    void scheduleReattach();
    void confirmFlankPrompt();
    void onAudioEvent(AudioSystemEvent event);
    bool debounceActive() const;
    void log(const std::string& line) const;
    std::string frontmostIdentifier();
    /// Other programs' running record streams on a watched input.
    std::vector<RecordStreamInfo> microphoneStreams();
    /// The applications that count as in front: the active window's, or where the window
    /// system cannot tell, the programs recording from the microphone.
    std::vector<DesktopApplication> foregroundApplications();
    /// The native meeting application among `applications`, in priority order, not muted and
    /// not in `skip`.
    std::optional<std::string> meetingAppAmong(const std::vector<DesktopApplication>& applications,
                                               const std::vector<std::string>& muted,
                                               const std::set<std::string>& skip = {});
    /// How the programs recording from the microphone call themselves, for the log.
    std::string microphoneUsers();

    Dependencies deps_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    std::shared_ptr<int> audioTestOwners_ = std::make_shared<int>(0);
    bool running_ = false;
    std::optional<Date> lastPromptAt_;
    std::shared_ptr<QueueTimer> timer_;
    std::unique_ptr<AudioSubscription> subscription_;
    std::set<std::uint32_t> monitoredDevices_;
    bool micWasInUse_ = false;
    std::shared_ptr<QueueTimer> reattachWork_;
    std::shared_ptr<QueueTimer> flankConfirmWork_;
    bool loggedMissingWindowTitles_ = false;
    bool loggedNoWindowSystem_ = false;
};

}  // namespace kavrel
