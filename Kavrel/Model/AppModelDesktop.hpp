#pragma once

#include "Kavrel/Native/LoginItemRefusal.hpp"
#include "Kavrel/Native/NetworkPathMonitor.hpp"
#include "Kavrel/Native/WakeMonitor.hpp"

#include <expected>
#include <functional>
#include <memory>
#include <string>

class QWidget;

namespace kavrel {

class AppModel;

/// The desktop services the application model drives: the floating panels, meeting detection,
/// the device watcher, notices, the login item, and the network and wake sources. The
/// application gives the real ones; tests give fakes or leave a hook empty (an empty hook does
/// nothing). Every hook is called on the UI thread.
struct AppModelDesktop {
    std::shared_ptr<NetworkPathMonitor> network;
    std::shared_ptr<WakeMonitor> wake;

    /// Runs `start` once the window's first frame is out, at once when it is out already (or
    /// when the hook is empty): for work whose answer nothing on the first screen waits for.
    std::function<void(std::function<void()> start)> afterFirstFrame;

    /// Starts the audio-device watcher; `onChange` runs once per burst of device changes.
    std::function<void(std::function<void()> onChange)> watchDevices;

    struct MeetingDetection {
        /// Installs the one callback of detection, replacing any earlier one.
        std::function<void(std::function<void(const std::string& app)>)> setOnMeetingDetected;
        /// Calls the installed callback as a real detection would (the prompt demonstration).
        std::function<void(const std::string& app)> simulateDetection;
        std::function<void()> start;
        std::function<void()> stop;
        std::function<void(bool)> setRecordingActive;
        std::function<void(const std::string& app)> mute;
        /// Forgets which prompts were shown this microphone session.
        std::function<void()> resetPromptMemory;
    } detection;

    struct MeetingPrompt {
        std::function<void(const std::string& app, std::function<void()> onRecord, std::function<void()> onDismiss,
                           std::function<void()> onMute)>
            show;
        std::function<void()> hide;
    } prompt;

    struct LiveIndicator {
        /// Builds and shows the indicator panel over the model, unless it is already there.
        std::function<void(AppModel&)> show;
        /// Orders the panel out and drops it.
        std::function<void()> hide;
    } indicator;

    /// Posts a desktop notice now.
    std::function<void(const std::string& title, const std::string& body, const std::string& identifier)> notify;
    /// Asks once for permission to show notices.
    std::function<void()> requestNotificationPermission;
    /// Registers or removes the application as a login item; the reason when that failed.
    std::function<std::expected<void, LoginItemRefusal>(bool enabled)> setLaunchAtLogin;
    /// Whether the application is registered as a login item now. Without it the model takes
    /// the stored choice and the changes that succeeded.
    std::function<bool()> isLaunchAtLoginEnabled;
    /// Brings the application's main window to the front.
    std::function<void()> activateApp;
    /// Builds the menu-bar popover over the model as a free-standing floating panel, placed at
    /// the top right of the screen and shown (the panel demonstration).
    std::function<std::unique_ptr<QWidget>(AppModel&)> makeMenuBarPanel;
};

}  // namespace kavrel
