#pragma once

#include "Kavrel/Model/LatestLevels.hpp"
#include "Kavrel/Native/FrameClock.hpp"

#include <QObject>

#include <memory>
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
///
/// The recorder leaves its levels in `latest`; while a view shows them they are taken on each
/// frame of `frames`, the pace the level views draw at. The live indicator's dot follows the same
/// frames, so a second of recording costs the frames of one animation, not of two.
class AudioLevelsModel final : public QObject {
    Q_OBJECT
public:
    static constexpr int barCount = 24;
    static constexpr double floor = 0.05;

    /// `time` drives the frames (the monotonic clock by default).
    explicit AudioLevelsModel(QObject* parent = nullptr, FrameClock::TimeSource time = {});

    double micLevel() const { return micLevel_; }
    double systemLevel() const { return systemLevel_; }
    /// Always `barCount` bars, oldest first.
    const std::vector<double>& waveform() const { return waveform_; }

    /// Takes one pair of levels: both are shown as they are, and the waveform rolls one bar
    /// on with their mean (never below `floor`).
    void apply(double mic, double system);
    /// Back to silence: both levels 0, every bar at `floor`; a pair left in `latest` is dropped.
    void reset();

    /// Where the recorder's threads leave their levels.
    const std::shared_ptr<LatestLevels>& latest() const { return latest_; }
    /// The frames the level views draw on, shared with the other views that move while
    /// recording; it runs while any of them is on screen.
    FrameClock& frames() const { return *frames_; }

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
    /// Shows the pair left since the last frame, if any.
    void takeLatest();

    int viewsOnScreen_ = 0;
    double micLevel_ = 0;
    double systemLevel_ = 0;
    std::vector<double> waveform_;
    std::shared_ptr<LatestLevels> latest_ = std::make_shared<LatestLevels>();
    FrameClock* frames_;
};

}  // namespace kavrel
