#pragma once

#include <QObject>

#include <vector>

class QWidget;

namespace kavrel {

/// The sound levels of the running recording, apart from the application model so that a
/// level change redraws only the views that draw levels. UI thread only.
///
/// A view that draws them says so (`showsLevels`): levels are worth bringing to the UI thread
/// only while one of those views is on screen (`isShown`), so the application model lets them
/// through only then. A view coming on screen after none was starts from silence rather than
/// from levels of long ago.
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

    /// Counts `view` as showing the levels while it is on screen (shown, not minimised), until
    /// it goes.
    void showsLevels(QWidget* view);
    /// Whether a view that shows the levels is on screen.
    bool isShown() const { return viewsOnScreen_ > 0; }

signals:
    void micLevelChanged();
    void systemLevelChanged();
    void waveformChanged();
    /// `isShown` changed.
    void shownChanged(bool shown);

private:
    friend class LevelViewWatch;
    void viewOnScreen(bool onScreen);

    int viewsOnScreen_ = 0;
    double micLevel_ = 0;
    double systemLevel_ = 0;
    std::vector<double> waveform_;
};

}  // namespace kavrel
