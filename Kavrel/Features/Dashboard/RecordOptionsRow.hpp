#pragma once

#include "Kavrel/Features/Shared/AudioSourceBar.hpp"
#include "Kavrel/Features/Shared/AudioTestController.hpp"

#include <QPointer>
#include <QWidget>

#include <string>

namespace kavrel {

class AppModel;

/// The choice of sound sources for the next recording, under the dashboard's start control: the
/// microphone and the computer's sound, each with its menu and a live meter. While the dashboard
/// is idle and the application is in front it runs its own level tester, so the chosen sources
/// move before any recording exists; the tester starts once the row has been painted. It only edits the model's selection; it never starts a
/// recording.
class RecordOptionsRow final : public QWidget {
    Q_OBJECT
public:
    static constexpr int maxWidth = 360;

    /// Takes `monitor` as its own level tester for the life of the row.
    RecordOptionsRow(AppModel& model, AudioTestController* monitor, QWidget* parent = nullptr);
    ~RecordOptionsRow() override;

    AudioSourceBar* microphoneBar() const { return micBar_; }
    AudioSourceBar* systemBar() const { return systemBar_; }
    AudioTestController* monitor() const { return monitor_; }

    AudioSourceBar::MeterSource micMeter() const;
    AudioSourceBar::MeterSource systemMeter() const;
    QString systemAudioLabel() const;

    /// Whether the application is in front; the monitors run only while it is.
    void setApplicationActive(bool active);

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void syncMonitor(bool restartMic);
    bool probeWanted() const;
    void stopMonitors();
    void refresh();
    void refreshMeters();

    AppModel& model_;
    QPointer<AudioTestController> monitor_;
    bool appActive_;
    /// The row has been painted since it was last shown: the meters' streams open only then,
    /// so opening them never holds back the frame that shows the row.
    bool paintedSinceShown_ = false;
    std::string monitoredMicrophone_;
    AudioSourceBar* micBar_;
    AudioSourceBar* systemBar_;
};

}  // namespace kavrel
