/*
 * Builds the bundle of callbacks and monitors through which the application model reaches the
 * desktop. The window source from makeDesktopWindowSource is passed into makeLiveAppModelDesktop,
 * where meeting detection and the indicator share it. One audio system, one main-thread queue and
 * one monotonic clock are handed to the services that need them, and the closures hold those
 * services by shared pointer, which keeps them alive as long as the bundle. Detection and notices
 * differ: their closures look up the shared service at each call. Watching the machine waits for
 * DeferredStarts, while panels, notices and settings are called directly.
 */
#include "Kavrel/App/LiveAppModelDesktop.hpp"

#include "Kavrel/App/DeferredStarts.hpp"

#include "Kavrel/Model/AppEnvironment.hpp"
#include "Kavrel/Model/AppModel.hpp"
#include "Kavrel/Features/MenuBar/MenuBarPopoverView.hpp"
#include "Kavrel/Features/Shared/AudioTestController.hpp"
#include "Kavrel/Native/AudioDeviceListWatcher.hpp"
#include "Kavrel/Native/DesktopSession.hpp"
#include "Kavrel/Native/DesktopSurfaces.hpp"
#include "Kavrel/Native/FloatingClickablePanel.hpp"
#include "Kavrel/Native/LiveIndicatorContent.hpp"
#include "Kavrel/Native/LiveIndicatorPanelController.hpp"
#include "Kavrel/Native/LogindWakeMonitor.hpp"
#include "Kavrel/Native/LoginItemService.hpp"
#include "Kavrel/Native/MainThreadQueue.hpp"
#include "Kavrel/Native/MeetingDetectionService.hpp"
#include "Kavrel/Native/MeetingPromptPanelController.hpp"
#include "Kavrel/Native/MonotonicClock.hpp"
#include "Kavrel/Native/NotificationService.hpp"
#include "Kavrel/Native/NetworkManagerPathMonitor.hpp"
#include "Kavrel/Native/X11WindowSource.hpp"
#include "KavrelCore/Recording/RecordingCoordinator.hpp"
#include "KavrelCore/Support/CoreLogger.hpp"
#include "Platform/Audio/PulseAudioSystem.hpp"
#include "Platform/SystemLog.hpp"

#include <QApplication>
#include <QPointer>
#include <QWidget>

namespace kavrel {

namespace {

// Takes the first top-level widget that carries the name as object name or window role, and does
// nothing when there is none. show() has to come first because closing the main window only hides
// it, and a hidden window can be neither raised nor activated.
void activateMainWindow() {
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (window->objectName() == QStringLiteral("kavrey-main") || window->windowRole() == QStringLiteral("kavrey-main")) {
            window->show();
            window->raise();
            window->activateWindow();
            return;
        }
    }
}

/// Builds the pill over the model and puts its panel on screen through `controller`.
void showIndicator(AppModel& model, LiveIndicatorPanelController& controller) {
    // A panel the controller already holds is kept, so a repeated show neither builds a second
    // pill nor connects the model twice.
    if (controller.panel()) return;
    // The dot breathes on the frames the level meters draw on: with the window open, both move
    // in the same wake-ups.
    auto* content = new LiveIndicatorContent(&model.levels().frames());
    // The signals connected below report changes only, so the state the model already has is
    // copied in by hand first.
    content->setCollapsed(model.indicatorCollapsed());
    content->setPaused(model.phase() == RecordingPhase::pausedUser);
    content->setTimerAnchor(model.timerAnchor());
    QPointer<AppModel> weak(&model);
    // With the content as context object, Qt drops these connections when the pill is deleted, so
    // the raw pointer in the lambda stays valid. The model itself is the sender here, so the
    // pointer to it needs no check, unlike in the connections below that the content sends.
    QObject::connect(&model, &AppModel::indicatorCollapsedChanged, content,
                     [content, weak] { content->setCollapsed(weak->indicatorCollapsed()); });
    QObject::connect(&model, &AppModel::phaseChanged, content,
                     [content, weak] { content->setPaused(weak->phase() == RecordingPhase::pausedUser); });
    QObject::connect(&model, &AppModel::timerAnchorChanged, content,
                     [content, weak] { content->setTimerAnchor(weak->timerAnchor()); });
    // The pill does not fold itself: the click changes the model, and the model's
    // indicatorCollapsedChanged brings the new state back to the content.
    QObject::connect(content, &LiveIndicatorContent::collapseToggleRequested, content, [weak] {
        if (weak) weak->setIndicatorCollapsed(!weak->indicatorCollapsed());
    });
    QObject::connect(content, &LiveIndicatorContent::stopRequested, content, [weak] {
        if (!weak) return;
        // Read at the click and captured by value, so the way of stopping follows what the user
        // saw on the pill even if the phase changes before the action runs.
        const bool paused = weak->phase() == RecordingPhase::pausedUser;
        weak->runCoordinatorAction([paused](RecordingCoordinator& coordinator) {
            if (paused) {
                coordinator.stopFromPause();
            } else {
                coordinator.stopTapped();
            }
        });
        activateMainWindow();
    });
    // The pill can change size while the model no longer wants it visible; the panel is then left
    // where it is.
    QObject::connect(content, &LiveIndicatorContent::pillSizeChanged, content, [weak, &controller](QSize size) {
        if (weak && weak->indicatorVisible()) controller.contentSizeChanged(size);
    });
    auto* panel = new FloatingClickablePanel(content);
    panel->setObjectName(QStringLiteral("liveIndicatorPanel"));
    // Half the height makes the ends fully round: a panel 40 high gets a radius of 20. It is taken
    // once, from the height the panel has here.
    panel->setOutlineRadius(panel->height() / 2.0);
    // Placed before it is ordered to the front, so it does not first appear elsewhere and then
    // jump.
    controller.positionTopRight(panel);
    panel->orderFront();
    controller.setPanel(panel);
}

/// A monitor started from the window's first frame on (reachability, the wake signal): nothing
/// on the first screen needs them.
template <class Monitor>
class StartedAfterFirstFrame final : public Monitor {
public:
    StartedAfterFirstFrame(std::shared_ptr<DeferredStarts> starts, std::shared_ptr<Monitor> monitor)
        : starts_(std::move(starts)), monitor_(std::move(monitor)) {}
    // The monitor's real start is wrapped in a task for DeferredStarts. The task owns its own
    // share of the monitor and the handler, so it can still run if this wrapper is gone by then.
    // The handler is passed on as a copy, because a lambda that is not mutable holds it as const.
    void start(typename Monitor::Handler handler) override {
        starts_->run([monitor = monitor_, handler = std::move(handler)] { monitor->start(handler); });
    }

private:
    std::shared_ptr<DeferredStarts> starts_;
    std::shared_ptr<Monitor> monitor_;
};

}  // namespace

std::shared_ptr<DesktopWindowSource> makeDesktopWindowSource(AppEnvironment& env, DeferredStarts& starts) {
    const DesktopSession session = DesktopSession::read(
        [&env](const std::string& name) { return env.environmentValue(name); });
    auto windows = std::make_shared<X11WindowSource>(nullptr, session);
    // Its own X connection costs the start round trips: opened once the first frame is out
    // (or sooner, by the first question).
    starts.run([weak = std::weak_ptr<X11WindowSource>(windows)] {
        // The waiting task holds the source weakly: if every owner has let go of it before the
        // first frame, no connection is opened for nothing.
        if (const auto source = weak.lock()) source->open();
    });
    return windows;
}

AppModelDesktop makeLiveAppModelDesktop(AppEnvironment& env, std::shared_ptr<DesktopWindowSource> windows,
                                        std::shared_ptr<DeferredStarts> starts) {
    auto queue = MainThreadQueue::make();
    auto monotonic = std::make_shared<MonotonicClock>();
    std::shared_ptr<AudioSystem> audio = env.audioSystem();
    // The environment's own audio system wins; the PulseAudio one is made only when the
    // environment has none. Audio test, detection and device watcher below all get this same
    // object.
    if (!audio) audio = std::make_shared<PulseAudioSystem>();
    AudioTestController::Services::installProcessAudio(audio);

    MeetingDetectionService::Dependencies detection;
    detection.audio = audio;
    detection.windows = windows;
    detection.defaults = env.keyValueStore();
    detection.queue = queue;
    detection.clock = monotonic;
    detection.log = [log = std::make_shared<SystemLog>("detect")](const std::string& line) {
        log->write(LogLevel::info, line);
    };
    // Has to be installed before any detection closure below is called, since each of them fetches
    // it through shared(). The dependencies are moved in and must not be used after this.
    MeetingDetectionService::installShared(std::make_unique<MeetingDetectionService>(std::move(detection)));

    auto watcher = std::make_shared<AudioDeviceListWatcher>(audio, queue);
    // On native Wayland no panel floats: the prompt comes as a notice and the indicator stays
    // away rather than appear as an ordinary window the compositor tiles (the launch log says so).
    const DesktopSurfaces surfaces = DesktopSurfaces::ofThisProcess();
    auto prompt = std::make_shared<MeetingPromptPanelController>(queue, surfaces.meetingPrompt);
    auto indicator = std::make_shared<LiveIndicatorPanelController>(queue, monotonic, windows);
    auto loginItems = std::make_shared<LoginItemService>(LoginItemService::forThisApplication());

    AppModelDesktop desktop;
    // What watches the machine starts once the first frame is out (see `DeferredStarts`).
    desktop.network = std::make_shared<StartedAfterFirstFrame<NetworkPathMonitor>>(
        starts, std::make_shared<NetworkManagerPathMonitor>());
    desktop.wake =
        std::make_shared<StartedAfterFirstFrame<WakeMonitor>>(starts, std::make_shared<LogindWakeMonitor>());
    desktop.afterFirstFrame = [starts](std::function<void()> start) { starts->run(std::move(start)); };
    // Two steps of delay: the model hands over its callback now, and the watcher receives it only
    // when the task runs.
    desktop.watchDevices = [watcher, starts](std::function<void()> onChange) {
        starts->run([watcher, onChange = std::move(onChange)] { watcher->start(onChange); });
    };

    // Assigning replaces the earlier callback, so there is one listener at a time.
    desktop.detection.setOnMeetingDetected = [](std::function<void(const std::string&)> callback) {
        MeetingDetectionService::shared().onMeetingDetected = std::move(callback);
    };
    // Calls the installed callback directly, without the service's own detection; with no callback
    // set, nothing happens.
    desktop.detection.simulateDetection = [](const std::string& app) {
        if (auto& callback = MeetingDetectionService::shared().onMeetingDetected) callback(app);
    };
    desktop.detection.start = [starts] { starts->run([] { MeetingDetectionService::shared().start(); }); };
    // Stopping takes the same route as starting. Run at once, a stop before the first frame would
    // come ahead of the start still waiting, and detection would end up running.
    desktop.detection.stop = [starts] { starts->run([] { MeetingDetectionService::shared().stop(); }); };
    desktop.detection.setRecordingActive = [](bool active) { MeetingDetectionService::shared().recordingActive = active; };
    desktop.detection.mute = [](const std::string& app) { MeetingDetectionService::shared().mute(app); };
    // Clears both records of earlier prompts together; apps muted through mute() are not touched
    // here.
    desktop.detection.resetPromptMemory = [] {
        auto& service = MeetingDetectionService::shared();
        service.alreadyPromptedThisMicSession = false;
        service.promptedByFrontmostScan.clear();
    };

    desktop.prompt.show = [prompt](const std::string& app, std::function<void()> onRecord, std::function<void()> onDismiss,
                                   std::function<void()> onMute) {
        prompt->show(QString::fromStdString(app), std::move(onRecord), std::move(onDismiss), std::move(onMute));
    };
    desktop.prompt.hide = [prompt] { prompt->hide(); };
    // The answer for this process's surfaces is copied in when the bundle is built. Where the
    // indicator may not float, show does nothing and no pill is made.
    desktop.indicator.show = [indicator, floats = surfaces.liveIndicator](AppModel& model) {
        if (floats) showIndicator(model, *indicator);
    };
    desktop.indicator.hide = [indicator] { indicator->hide(); };

    desktop.notify = [](const std::string& title, const std::string& body, const std::string& identifier) {
        NotificationService::shared().notify(QString::fromStdString(title), QString::fromStdString(body),
                                             QString::fromStdString(identifier));
    };
    desktop.requestNotificationPermission = [] { NotificationService::shared().requestAuthorizationIfNeeded(); };
    // The service writes the one log line of a refused change itself.
    desktop.setLaunchAtLogin = [loginItems](bool enabled) { return loginItems->setEnabled(enabled); };
    desktop.isLaunchAtLoginEnabled = [loginItems] { return loginItems->isEnabled(); };
    desktop.activateApp = activateMainWindow;
    // The caller owns the returned panel. Its quit entry goes through the toolkit's quit, which
    // KavrelApp turns into quitNow, so unlike requestQuit it does not ask first during a
    // recording.
    desktop.makeMenuBarPanel = [](AppModel& model) -> std::unique_ptr<QWidget> {
        auto* view = new MenuBarPopoverView(model, {activateMainWindow, {}, {}, [] { QCoreApplication::quit(); }});
        auto panel = std::make_unique<FloatingClickablePanel>(view);
        panel->setObjectName(QStringLiteral("menuBarDemoPanel"));
        const QRect frame = FloatingClickablePanel::mainScreenVisibleFrame();
        // Without a usable screen area there is no corner to compute, and the panel keeps its
        // default position.
        if (!frame.isEmpty()) panel->move(FloatingClickablePanel::topRightOrigin(frame, panel->size(), 16, 40));
        panel->orderFront();
        return panel;
    };
    return desktop;
}

}  // namespace kavrel
