/*
 * Reports a meeting through onMeetingDetected when another program records from a microphone while
 * a meeting app, or a browser with a meeting's title, is in front. Two paths lead there: audio
 * events start a check that is confirmed after a delay, and a scan, run at start and from a timer,
 * finds apps that come forward while the microphone is already in use. Both read the same stream
 * list and share the debounce time. Queue callbacks hold only a weak reference to the alive flag
 * and test it before touching the service.
 */
#include "Kavrel/Native/MeetingDetectionService.hpp"

#include "Kavrel/Native/MeetingServices.hpp"
#include "Kavrel/Native/MutedApps.hpp"

#include <fmt/format.h>

#include <algorithm>

namespace kavrel {

namespace {

std::unique_ptr<MeetingDetectionService>& sharedSlot() {
    static std::unique_ptr<MeetingDetectionService> slot;
    return slot;
}

bool contains(const std::vector<std::string>& names, const std::string& name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

/// A window system with nothing on it, for a detector nobody configured.
class AbsentWindowSource final : public DesktopWindowSource {
public:
    bool isAvailable() const override { return false; }
    std::optional<DesktopApplication> frontApplication() override { return std::nullopt; }
    std::vector<DesktopApplication> runningApplications() override { return {}; }
    std::vector<DesktopWindow> windows() override { return {}; }
};

}  // namespace

MeetingDetectionService::MeetingDetectionService(Dependencies dependencies) : deps_(std::move(dependencies)) {
    if (!deps_.windows) {
        deps_.windows = std::make_shared<AbsentWindowSource>();
    }
}

// The flag goes down before stop, so a callback that was already queued finds it false and leaves
// the dying service alone.
MeetingDetectionService::~MeetingDetectionService() {
    *alive_ = false;
    stop();
}

MeetingDetectionService& MeetingDetectionService::shared() {
    auto& slot = sharedSlot();
    if (!slot) {
        slot = std::make_unique<MeetingDetectionService>(Dependencies{});
    }
    return *slot;
}

void MeetingDetectionService::installShared(std::unique_ptr<MeetingDetectionService> service) {
    // The former service is destroyed here, so a reference taken from shared() earlier must not be
    // used afterwards.
    sharedSlot() = std::move(service);
}

void MeetingDetectionService::log(const std::string& line) const {
    if (deps_.log) {
        deps_.log(line);
    }
}

// A.
void MeetingDetectionService::start() {
    // Stopping first keeps a second start from leaving two timers or subscriptions; without a
    // queue or clock the service then stays stopped.
    stop();
    if (!deps_.queue || !deps_.clock) {
        return;
    }
    running_ = true;
    if (!deps_.windows->isAvailable() && !loggedNoWindowSystem_) {
        loggedNoWindowSystem_ = true;
        log("geen X11-sessie — actief venster en venstertitels onbekend; een meeting wordt alleen herkend aan een "
            "meeting-app die zelf de microfoon opneemt, niet in de browser");
    }
    timer_ = deps_.queue->every(scanInterval, scanInterval, [this, alive = std::weak_ptr<bool>(alive_)] {
        if (auto flag = alive.lock(); flag && *flag) {
            frontmostScan();
        }
    });
    // The monitor notes whether the microphone is in use already, and that is no new session for
    // it; the scan after it is what finds a meeting running before the start.
    startMicUsageMonitor();
    frontmostScan();
}

// B.
std::shared_ptr<void> MeetingDetectionService::holdAudioTest() {
    // Each hold adds one, and its deleter, which runs for a null pointer too, takes it off when
    // the last copy goes. With two holds the count is 2, and letting one go leaves 1, so the other
    // test still counts.
    ++*audioTestOwners_;
    // The count outlives the service, so a hold let go after it is harmless.
    return std::shared_ptr<void>(nullptr, [owners = audioTestOwners_](void*) { --*owners; });
}

void MeetingDetectionService::stop() {
    // Cleared so that onAudioEvent ignores an event that still arrives. The prompt flags and the
    // time of the last prompt stay, so a restart forgets neither the debounce nor the names
    // already prompted for.
    running_ = false;
    for (auto* work : {&timer_, &reattachWork_, &flankConfirmWork_}) {
        if (*work) {
            (*work)->cancel();
            work->reset();
        }
    }
    stopMicUsageMonitor();
}

// C.
void MeetingDetectionService::startMicUsageMonitor() {
    attachToAllInputDevices();
    if (deps_.audio) {
        // One subscription covers the device list and the record streams on every input.
        subscription_ = deps_.audio->subscribe(deps_.queue, [this, alive = std::weak_ptr<bool>(alive_)](
                                                                AudioSystemEvent event) {
            if (auto flag = alive.lock(); flag && *flag) {
                onAudioEvent(event);
            }
        });
    }
    log(fmt::format("mic-usage monitor gestart ({} input-devices)", monitoredDevices_.size()));
}

void MeetingDetectionService::onAudioEvent(AudioSystemEvent event) {
    if (!running_) {
        return;
    }
    if (event == AudioSystemEvent::devicesChanged) {
        scheduleReattach();
    } else if (event == AudioSystemEvent::recordStreamsChanged) {
        micUsageChanged();
    }
}

// D.
void MeetingDetectionService::stopMicUsageMonitor() {
    monitoredDevices_.clear();
    subscription_.reset();
}

// E.
void MeetingDetectionService::attachToAllInputDevices() {
    monitoredDevices_.clear();
    if (deps_.audio) {
        for (const auto& source : deps_.audio->sources()) {
            // A monitor only repeats an output: it is no microphone.
            if (!source.monitorOfSink && source.channels > 0) {
                monitoredDevices_.insert(source.index);
            }
        }
    }
    // The state is taken over without judging it: a microphone in use on a newly found input is
    // left to the scan, and stream events start no confirmation while it stays in use.
    micWasInUse_ = anyInputDeviceInUse();
}

// F.
void MeetingDetectionService::scheduleReattach() {
    // Each further event cancels the pending run, so a burst of device changes leads to one
    // reattach, reattachDelay after the last.
    if (reattachWork_) {
        reattachWork_->cancel();
    }
    reattachWork_ = deps_.queue->after(reattachDelay, [this, alive = std::weak_ptr<bool>(alive_)] {
        if (auto flag = alive.lock(); flag && *flag) {
            reattachWork_.reset();
            attachToAllInputDevices();
        }
    });
}

// H. Another program's running record stream on a watched input; this process's own streams
// do not count.
bool MeetingDetectionService::anyInputDeviceInUse() { return !microphoneStreams().empty(); }

std::vector<RecordStreamInfo> MeetingDetectionService::microphoneStreams() {
    std::vector<RecordStreamInfo> streams;
    if (!deps_.audio || monitoredDevices_.empty()) {
        return streams;
    }
    // A corked stream is paused and records nothing. A stream without a process id differs from
    // any id, so it counts as another program's: with own id 500, streams of 500 drop out while
    // 812 and an unknown one stay.
    const int own = deps_.audio->ownProcessId();
    for (auto& stream : deps_.audio->recordStreams()) {
        if (!stream.corked && monitoredDevices_.contains(stream.sourceIndex) && stream.processId != own) {
            streams.push_back(std::move(stream));
        }
    }
    return streams;
}

std::vector<DesktopApplication> MeetingDetectionService::foregroundApplications() {
    if (deps_.windows->isAvailable()) {
        auto front = deps_.windows->frontApplication();
        return front ? std::vector<DesktopApplication>{std::move(*front)} : std::vector<DesktopApplication>{};
    }
    // What is in front cannot be known here: the program that records from the microphone
    // stands in for it, by the names the sound server gives it.
    std::vector<DesktopApplication> applications;
    for (const auto& stream : microphoneStreams()) {
        DesktopApplication application{stream.processId.value_or(0), {}};
        for (const std::string* name : {&stream.applicationName, &stream.processBinary}) {
            if (!name->empty()) {
                application.identifiers.push_back(*name);
            }
        }
        applications.push_back(std::move(application));
    }
    return applications;
}

std::optional<std::string> MeetingDetectionService::meetingAppAmong(const std::vector<DesktopApplication>& applications,
                                                                     const std::vector<std::string>& muted,
                                                                     const std::set<std::string>& skip) {
    // The order of meetingApps decides when several match, not that of the applications; a muted
    // or skipped name only passes the turn to the next.
    for (const auto& app : MeetingServices::meetingApps()) {
        if (contains(muted, app.name) || skip.contains(app.name)) {
            continue;
        }
        if (std::any_of(applications.begin(), applications.end(),
                        [&](const DesktopApplication& candidate) { return MeetingServices::isMeetingApp(app, candidate); })) {
            return app.name;
        }
    }
    return std::nullopt;
}

std::string MeetingDetectionService::microphoneUsers() {
    std::string users;
    for (const auto& stream : microphoneStreams()) {
        const std::string& name = !stream.applicationName.empty() ? stream.applicationName : stream.processBinary;
        users += (users.empty() ? "" : ", ") + (name.empty() ? std::string("?") : name);
    }
    return users;
}

bool MeetingDetectionService::debounceActive() const {
    return lastPromptAt_ && secondsBetween(*lastPromptAt_, deps_.clock->now()) < debounce;
}

std::string MeetingDetectionService::frontmostIdentifier() {
    const auto front = deps_.windows->frontApplication();
    if (!front || front->identifiers.empty()) {
        return "?";
    }
    return front->identifiers.front();
}

// I.
void MeetingDetectionService::micUsageChanged() {
    // Only the step from free to in use is judged, with micWasInUse_ as the previous state. The
    // end of the last stream closes the session: the prompt flag is cleared and a waiting
    // confirmation cancelled, so a short probe of the microphone brings no prompt here.
    const bool inUse = anyInputDeviceInUse();
    if (!inUse) {
        if (alreadyPromptedThisMicSession) {
            log("mic vrijgegeven — prompt-guard gereset");
        }
        alreadyPromptedThisMicSession = false;
        if (flankConfirmWork_) {
            log("mic alweer vrij binnen bevestigingsvenster — geen prompt (device-probe)");
            flankConfirmWork_->cancel();
            flankConfirmWork_.reset();
        }
        micWasInUse_ = false;
        return;
    }
    // More streams joining belong to the same session: going from one to two changes nothing, and
    // only none at all ends it.
    if (micWasInUse_) {
        return;
    }
    log("mic actief geworden — evalueren");
    // The order decides which single reason is logged when several apply; a recording of our own
    // during the debounce is logged as the recording.
    if (!detectionEnabled()) {
        log("→ detectie uitgeschakeld in instellingen");
    } else if (recordingActive || audioTestActive()) {
        log("→ onderdrukt: eigen opname/audiotest");
    } else if (alreadyPromptedThisMicSession) {
        log("→ al geprompt deze mic-sessie");
    } else if (debounceActive()) {
        log("→ debounce actief");
    } else if (!activeMeetingAppName()) {
        if (deps_.windows->isAvailable()) {
            log(fmt::format("→ geen frontmost meeting-app (frontmost: {})", frontmostIdentifier()));
        } else {
            log(fmt::format("→ geen meeting-app aan de microfoon (actief venster onbekend; microfoon in gebruik door: {})",
                            microphoneUsers()));
        }
    } else {
        log(fmt::format("→ bevestiging over {:f}s (mic moet in gebruik blijven)", flankConfirmDelay));
        if (flankConfirmWork_) {
            flankConfirmWork_->cancel();
        }
        flankConfirmWork_ = deps_.queue->after(flankConfirmDelay, [this, alive = std::weak_ptr<bool>(alive_)] {
            if (auto flag = alive.lock(); flag && *flag) {
                confirmFlankPrompt();
            }
        });
    }
    // Set also when the prompt was held back, so one session is judged once here; a meeting app
    // brought forward later in it is left to the scan.
    micWasInUse_ = true;
}

// J.
void MeetingDetectionService::confirmFlankPrompt() {
    // The handle is dropped first, so a later release does not take this finished timer for a
    // waiting confirmation.
    flankConfirmWork_.reset();
    if (!anyInputDeviceInUse()) {
        log("→ mic niet meer in gebruik na bevestigingsvenster — geen prompt");
        return;
    }
    // Asked again because all of it may have changed during the delay: a recording may have begun,
    // or the scan may have prompted.
    if (!detectionEnabled() || recordingActive || audioTestActive() || alreadyPromptedThisMicSession) {
        return;
    }
    if (debounceActive()) {
        return;
    }
    const auto name = activeMeetingAppName();
    if (!name) {
        log("→ geen frontmost meeting-app meer na bevestiging — geen prompt (frontmost-scan vangt dit op)");
        return;
    }
    log(fmt::format("→ prompt voor {} (mic ≥{:f}s in gebruik)", *name, flankConfirmDelay));
    // Noted before the callback, so whatever it sets off already finds this prompt counted.
    alreadyPromptedThisMicSession = true;
    lastPromptAt_ = deps_.clock->now();
    if (onMeetingDetected) {
        onMeetingDetected(*name);
    }
}

// K.
std::optional<std::string> MeetingDetectionService::activeMeetingAppName() {
    // A meeting app goes before a browser. Muting one app does not end the search, as the
    // browser's titles are still looked at.
    const auto muted = mutedApps();
    if (auto name = meetingAppAmong(foregroundApplications(), muted)) {
        return name;
    }
    auto service = frontmostBrowserService();
    if (service && !contains(muted, *service)) {
        return service;
    }
    return std::nullopt;
}

// L.
void MeetingDetectionService::frontmostScan() {
    if (!detectionEnabled() || recordingActive || audioTestActive()) {
        return;
    }
    const auto muted = mutedApps();
    // An app that no longer runs is forgotten, so its next run can prompt again. This comes before
    // the microphone test because apps are also closed while no one records.
    const auto running = deps_.windows->runningApplications();
    for (const auto& app : MeetingServices::meetingApps()) {
        const bool runs = std::any_of(running.begin(), running.end(), [&](const DesktopApplication& candidate) {
            return MeetingServices::isMeetingApp(app, candidate);
        });
        if (!runs) {
            promptedByFrontmostScan.erase(app.name);
        }
    }
    if (!anyInputDeviceInUse()) {
        return;
    }
    // Where the microphone itself is the evidence, a scan is one more look at the same
    // microphone session: it prompts only when nothing did in that session, and counts as its prompt.
    const bool byMicrophone = !deps_.windows->isAvailable();
    if (byMicrophone && alreadyPromptedThisMicSession) {
        return;
    }
    if (const auto name = meetingAppAmong(foregroundApplications(), muted, promptedByFrontmostScan)) {
        // Leaving before the name is noted keeps it open for a later scan.
        if (debounceActive()) {
            return;
        }
        promptedByFrontmostScan.insert(*name);
        lastPromptAt_ = deps_.clock->now();
        // With a window system the flag keeps its value, so this prompt does not use up the
        // microphone session there; the debounce and the noted names hold back repeats.
        alreadyPromptedThisMicSession = alreadyPromptedThisMicSession || byMicrophone;
        log(fmt::format("frontmost-scan prompt voor {} (mic in gebruik)", *name));
        if (onMeetingDetected) {
            onMeetingDetected(*name);
        }
        return;
    }
    const auto service = frontmostBrowserService();
    if (!service || contains(muted, *service) || promptedByFrontmostScan.contains(*service) || debounceActive()) {
        return;
    }
    promptedByFrontmostScan.insert(*service);
    lastPromptAt_ = deps_.clock->now();
    log(fmt::format("frontmost-scan prompt voor browserdienst {} (mic in gebruik)", *service));
    if (onMeetingDetected) {
        onMeetingDetected(*service);
    }
}

// M.
void MeetingDetectionService::mute(const std::string& appName) {
    // Without a settings store nothing is kept, and mutedApps stays empty.
    if (deps_.defaults) {
        MutedApps::add(*deps_.defaults, appName);
    }
}

std::vector<std::string> MeetingDetectionService::mutedApps() const {
    return deps_.defaults ? MutedApps::read(*deps_.defaults) : std::vector<std::string>{};
}

// N.
std::optional<std::string> MeetingDetectionService::frontmostBrowserService() {
    const auto front = deps_.windows->frontApplication();
    if (!front || !MeetingServices::isBrowser(*front)) {
        return std::nullopt;
    }
    bool sawUntitled = false;
    // Any normal window of the front browser's process counts, not just the active one, and the
    // first title that names a service wins.
    for (const auto& window : deps_.windows->windows()) {
        if (window.processId != front->processId || !window.normalLayer) {
            continue;
        }
        if (window.title && !window.title->empty()) {
            if (auto service = serviceFromTitle(*window.title)) {
                return service;
            }
        } else {
            sawUntitled = true;
        }
    }
    // Reached only when no title named a service, and logged once per service object, so repeated
    // scans do not fill the log.
    if (sawUntitled && !loggedMissingWindowTitles_) {
        loggedMissingWindowTitles_ = true;
        log("browservenster zonder titel — venstertitel niet leesbaar; browserdetectie inactief");
    }
    return std::nullopt;
}

// O.
bool MeetingDetectionService::detectionEnabled() const {
    // Detection is on unless the setting was stored as false: no store and no stored value both
    // mean on.
    if (!deps_.defaults) {
        return true;
    }
    return deps_.defaults->boolForKey("kavrel_notify_detected").value_or(true);
}

std::optional<std::string> MeetingDetectionService::serviceFromTitle(std::string_view title) {
    return MeetingServices::serviceFromTitle(title);
}

}  // namespace kavrel
