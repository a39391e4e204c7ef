#pragma once

#include "Kavrel/DesignSystem/LevelMeter.hpp"

#include <functional>

namespace kavrel {

/// A level meter that reads its level itself, from the application's levels model, whenever
/// that model announces a change (of any level: it observes the whole model).
///
///     auto* meter = new LiveLevelMeter([levels] { return levels->micLevel(); }, KavrelColor::redSignal);
///     meter->observe(levels, &AudioLevelsModel::changed);
class LiveLevelMeter final : public LevelMeter {
    Q_OBJECT
public:
    LiveLevelMeter(std::function<double()> read, KavrelColor tint, QWidget* parent = nullptr);

    /// Re-reads the level.
    void refresh();

    /// Re-reads the level on every emission of `signal` by `model`.
    template <typename Model, typename Signal>
    void observe(const Model* model, Signal signal) {
        QObject::connect(model, signal, this, [this] { refresh(); });
    }

private:
    std::function<double()> read_;
};

}  // namespace kavrel
