/*
 * Feeds the meter from a reader function, at construction and on each refresh; without a reader it
 * starts at 0.
 */
#include "Kavrel/DesignSystem/LiveLevelMeter.hpp"

namespace kavrel {

// The base is initialised before `read_`, so `read` is called before it is moved from.
LiveLevelMeter::LiveLevelMeter(std::function<double()> read, KavrelColor tint, QWidget* parent)
    : LevelMeter(read ? read() : 0.0, tint, parent), read_(std::move(read)) {}

void LiveLevelMeter::refresh() {
    if (read_) setLevel(read_());
}

}  // namespace kavrel
