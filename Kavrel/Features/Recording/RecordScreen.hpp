#pragma once

#include <QPointer>
#include <QWidget>

class QVBoxLayout;

namespace kavrel {

class AppModel;
class AudioSourceBar;
class KavrelButton;
class KavrelLabel;
class KavrelLineEdit;
class MeetingNameCard;
class RecordingTimerText;

/// The screen from the start request until the stop: a status line, the meeting's name, the
/// running time, live problems as status cards, the microphone and the computer's sound with
/// their menus, and pause, resume and stop. Every action goes to the recording coordinator; the
/// phase that comes back through the model decides what the screen shows.
class RecordScreen final : public QWidget {
    Q_OBJECT
public:
    enum class Mode { preparing, recording, paused };
    /// An action button as the next screen of the flow knows it: pause and resume take each
    /// other's place.
    enum class ActionSlot { none, stop, pauseResume };

    RecordScreen(AppModel& model, Mode mode, QWidget* parent = nullptr);

    Mode mode() const { return mode_; }
    /// Hands the trimmed meeting name to the report's settings (the overlay calls it when the
    /// screen leaves; Return and the field losing focus call it too).
    void pushMeetingName();

    KavrelLineEdit* nameField() const;
    AudioSourceBar* microphoneBar() const { return micBar_; }
    AudioSourceBar* systemBar() const { return systemBar_; }
    RecordingTimerText* timer() const { return timer_; }
    /// The status cards shown now, top to bottom.
    QList<QWidget*> statusCards() const;
    /// The buttons of the call-to-action area, top to bottom.
    QList<KavrelButton*> actionButtons() const;

    /// The action button that has the keyboard focus (or had it until its own press turned it
    /// off), so the screen that follows can give it to the button in its place.
    ActionSlot focusedAction() const;
    /// Gives the keyboard focus to the button in `slot`'s place, if the screen shows one.
    void focusAction(ActionSlot slot);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* buildStatusLine();
    void refreshCards();
    void refreshActions();
    void refreshBars();
    void refreshTimer();
    void buildActions();
    QList<KavrelButton*> wantedActions() const;
    void styleStop(bool prominent);
    void styleResume(bool prominent);
    void pause();
    void resume();
    void stop();
    void parkFocus(KavrelButton* button);
    void commitMeetingName();

    AppModel& model_;
    Mode mode_;
    MeetingNameCard* nameCard_ = nullptr;
    RecordingTimerText* timer_ = nullptr;
    QVBoxLayout* cards_ = nullptr;
    AudioSourceBar* micBar_ = nullptr;
    AudioSourceBar* systemBar_ = nullptr;
    QVBoxLayout* actions_ = nullptr;
    // The action buttons live as long as the screen; the phase only shows, orders and styles them.
    KavrelButton* waiting_ = nullptr;
    KavrelButton* stop_ = nullptr;
    KavrelButton* pause_ = nullptr;
    KavrelButton* resume_ = nullptr;
    ActionSlot parkedFocus_ = ActionSlot::none;
    bool pauseSent_ = false;
    bool resumeSent_ = false;
};

}  // namespace kavrel
