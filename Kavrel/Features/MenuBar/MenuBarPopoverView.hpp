#pragma once

#include <QWidget>

#include <functional>
#include <optional>

class QAbstractButton;
class QVBoxLayout;

namespace kavrel {

class AppModel;
class KavrelButton;
class KavrelLabel;
class MenuBarActionRow;
class RecordingTimerText;
class SmallSpinner;
class WaveformView;

/// The tray popover (and the demonstration panel): the running recording with its time,
/// waveform, levels, pause or resume and stop; or a start row, a row back into the app, or the
/// sign-in hint; the microphone and computer-sound lines; and the rows that open the app, check
/// for updates, open the settings and quit. It reads the application model and acts through it.
class MenuBarPopoverView final : public QWidget {
    Q_OBJECT
public:
    struct Actions {
        /// Closes the popover (when it is one) and brings the main window to the front.
        std::function<void()> openMainWindow;
        /// Closes the popover.
        std::function<void()> dismiss;
        /// The user-started update check.
        std::function<void()> checkForUpdates;
        std::function<void()> quit;
    };

    MenuBarPopoverView(AppModel& model, Actions actions, QWidget* parent = nullptr);

    /// Whether the recording shows as paused (its stop then ends it from the pause).
    static bool showsPause(const AppModel& model);
    /// Whether there is a recording to start: signed in, idle, and past the onboarding (a
    /// recording started then would run unseen behind its steps).
    static bool canStartRecording(const AppModel& model);
    /// The start row's action: the main window comes forward and a recording starts; nothing
    /// where none can start now.
    static void startRecording(AppModel& model, const Actions& actions);
    /// The stop button's action: the recording stops (from a pause without a question) and the
    /// main window comes forward.
    static void stopRecording(AppModel& model, const Actions& actions);
    /// Whether the pause and stop buttons act: while a recording shows, but not while it resumes.
    static bool canPauseOrStop(const AppModel& model);
    /// The pause or resume button's action: a paused recording resumes, a running one pauses.
    static void pauseOrResume(AppModel& model);
    /// The updates row's action: the popover closes and the update check runs.
    static void checkForUpdates(AppModel& model, const Actions& actions);
    /// Whether the main window can show the settings now: signed in, past the onboarding, and
    /// no recording flow covering the window (a recording, its review, its result).
    static bool canOpenSettings(const AppModel& model);
    /// The settings row's action: the main window comes forward on the settings. Where it cannot
    /// show them it does nothing, so that no request waits to surprise the user later.
    static void openSettings(AppModel& model, const Actions& actions);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    /// What the head offers: its controls mean something else when it changes.
    enum class Head { recording, paused, start, proceed, signInHint };
    /// Everything the popover shows that a click can change.
    struct Look {
        Head head;
        bool resuming;
        bool startActs;
        bool settingsAct;
        bool operator==(const Look&) const = default;
    };

    void buildHead();
    void buildDevices();
    /// Brings every line up to date in place: a widget that stays keeps its place, so nothing
    /// moves under the pointer while the state changes.
    void refresh();
    void refreshRecordingCard();
    void refreshDevices();
    Look look() const;
    bool paused() const;
    /// The second click of a double-click whose first changed the popover acts on nothing.
    void guardRestOfDoubleClick();
    /// Connects a control of the popover: it acts, then keeps the rest of its double-click from
    /// acting on whatever it has made of the popover.
    void onClick(QAbstractButton* control, std::function<void()> action);

    AppModel& model_;
    Actions actions_;
    QVBoxLayout* column_;
    std::optional<Look> shown_;
    QWidget* card_ = nullptr;
    QWidget* dot_ = nullptr;
    KavrelLabel* heading_ = nullptr;
    RecordingTimerText* timer_ = nullptr;
    WaveformView* wave_ = nullptr;
    KavrelButton* pause_ = nullptr;
    SmallSpinner* spinner_ = nullptr;
    KavrelButton* stop_ = nullptr;
    MenuBarActionRow* startRow_ = nullptr;
    MenuBarActionRow* proceedRow_ = nullptr;
    KavrelLabel* signInHint_ = nullptr;
    QWidget* devices_ = nullptr;
    KavrelLabel* microphoneLine_ = nullptr;
    KavrelLabel* systemSoundLine_ = nullptr;
    QWidget* settingsRow_ = nullptr;
};

}  // namespace kavrel
