#pragma once

#include <QObject>

#include <vector>

namespace kavrel {

/// The sound levels of the running recording, apart from the application model so that a
/// level change redraws only the views that draw levels. UI thread only.
class AudioLevelsModel final : public QObject {
    Q_OBJECT
public:
    static constexpr int barCount = 24;
    static constexpr double floor = 0.05;

    explicit AudioLevelsModel(QObject* parent = nullptr);

    double micLevel() const { return micLevel_; }
    double systemLevel() const { return systemLevel_; }
    /// Always `barCount` bars, oldest first.
    const std::vector<double>& waveform() const { return waveform_; }

    /// Takes one pair of levels: both are shown as they are, and the waveform rolls one bar
    /// on with their mean (never below `floor`).
    void apply(double mic, double system);
    /// Back to silence: both levels 0, every bar at `floor`.
    void reset();

signals:
    void micLevelChanged();
    void systemLevelChanged();
    void waveformChanged();

private:
    double micLevel_ = 0;
    double systemLevel_ = 0;
    std::vector<double> waveform_;
};

}  // namespace kavrel
