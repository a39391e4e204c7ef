#include "Kavrel/Model/AudioLevelsModel.hpp"

#include <algorithm>

namespace kavrel {

AudioLevelsModel::AudioLevelsModel(QObject* parent) : QObject(parent), waveform_(barCount, floor) {}

void AudioLevelsModel::apply(double mic, double system) {
    micLevel_ = mic;
    emit micLevelChanged();
    systemLevel_ = system;
    emit systemLevelChanged();
    waveform_.erase(waveform_.begin());
    waveform_.push_back(std::max((mic + system) * 0.5, floor));
    emit waveformChanged();
}

void AudioLevelsModel::reset() {
    micLevel_ = 0;
    emit micLevelChanged();
    systemLevel_ = 0;
    emit systemLevelChanged();
    waveform_.assign(barCount, floor);
    emit waveformChanged();
}

}  // namespace kavrel
