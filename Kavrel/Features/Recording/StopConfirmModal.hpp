#pragma once

#include <QWidget>

namespace kavrel {

class AppModel;
class KavrelButton;
class KavrelModalHost;
class RecordingTimerText;

/// The dialog that asks whether to end the recording, laid over the record screen while the
/// recording keeps running underneath: its running time, Stop (also Return) and Continue
/// (also Escape or a click beside the card).
class StopConfirmModal final : public QWidget {
    Q_OBJECT
public:
    explicit StopConfirmModal(AppModel& model, QWidget* parent = nullptr);

    KavrelModalHost* host() const { return host_; }
    KavrelButton* stopButton() const { return stop_; }
    KavrelButton* continueButton() const { return continue_; }
    RecordingTimerText* timer() const { return timer_; }

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void confirm();

    AppModel& model_;
    RecordingTimerText* timer_;
    KavrelButton* stop_;
    KavrelButton* continue_;
    KavrelModalHost* host_;
    bool confirmed_ = false;
};

}  // namespace kavrel
