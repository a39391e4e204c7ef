#include "Kavrel/Model/AudioLevelsModel.hpp"

#include "Kavrel/Native/RecPilDot.hpp"

#include <QEvent>
#include <QPointer>
#include <QWidget>

#include <algorithm>

namespace kavrel {

/// Follows one view that shows the levels on and off the screen, and tells the model; a child
/// of the view, so it goes with it.
class LevelViewWatch final : public QObject {
    Q_OBJECT
public:
    LevelViewWatch(AudioLevelsModel* levels, QWidget* view) : QObject(view), levels_(levels) {
        view->installEventFilter(this);
        setOnScreen(view->isVisible());
    }
    ~LevelViewWatch() override { setOnScreen(false); }

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        // A minimised window's views get a spontaneous hide, and a show when it comes back.
        if (event->type() == QEvent::Show) setOnScreen(true);
        if (event->type() == QEvent::Hide) setOnScreen(false);
        return false;
    }

private:
    void setOnScreen(bool onScreen) {
        if (onScreen == onScreen_) return;
        onScreen_ = onScreen;
        if (levels_) levels_->viewOnScreen(onScreen);
    }

    QPointer<AudioLevelsModel> levels_;
    bool onScreen_ = false;
};

AudioLevelsModel::AudioLevelsModel(QObject* parent, FrameClock::TimeSource time)
    : QObject(parent),
      waveform_(barCount, floor),
      // The dot's pace: a meter moved ten times a second looks as lively as at the twelve levels
      // the recorder measures, and dot and meters then draw in the same frames.
      frames_(new FrameClock(RecPilDot::framesPerSecond, std::move(time), this)) {
    connect(frames_, &FrameClock::frameDue, this, [this] {
        if (isShown()) takeLatest();
    });
}

void AudioLevelsModel::takeLatest() {
    if (const auto pair = latest_->take()) apply(pair->first, pair->second);
}

void AudioLevelsModel::apply(double mic, double system) {
    micLevel_ = mic;
    emit micLevelChanged();
    systemLevel_ = system;
    emit systemLevelChanged();
    waveform_.erase(waveform_.begin());
    waveform_.push_back(std::max((mic + system) * 0.5, floor));
    emit waveformChanged();
}

void AudioLevelsModel::showsLevels(QWidget* view) { new LevelViewWatch(this, view); }

void AudioLevelsModel::viewOnScreen(bool onScreen) {
    viewsOnScreen_ += onScreen ? 1 : -1;
    if (viewsOnScreen_ == (onScreen ? 1 : 0)) {
        // While no view showed them the levels stood still: they are not the sound of now.
        if (onScreen) {
            reset();
            frames_->follow(this);
        } else {
            frames_->unfollow(this);
        }
        emit shownChanged(onScreen);
    }
}

void AudioLevelsModel::reset() {
    latest_->take();
    micLevel_ = 0;
    emit micLevelChanged();
    systemLevel_ = 0;
    emit systemLevelChanged();
    waveform_.assign(barCount, floor);
    emit waveformChanged();
}

}  // namespace kavrel

#include "AudioLevelsModel.moc"
