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
public:
    enum class Mode { preparing, recording, paused };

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

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* buildStatusLine();
    void refreshCards();
    void refreshActions();
    void refreshBars();
    void refreshTimer();
    KavrelButton* stopButton(bool prominent);
    KavrelButton* resumeButton(bool prominent);
    void commitMeetingName();

    AppModel& model_;
    Mode mode_;
    MeetingNameCard* nameCard_ = nullptr;
    RecordingTimerText* timer_ = nullptr;
    QVBoxLayout* cards_ = nullptr;
    AudioSourceBar* micBar_ = nullptr;
    AudioSourceBar* systemBar_ = nullptr;
    QVBoxLayout* actions_ = nullptr;
    bool pauseSent_ = false;
};

}  // namespace kavrel
