#pragma once

#include "Kavrel/DesignSystem/KavrelColor.hpp"

#include <QWidget>

namespace kavrel {

class KavrelTween;

/// A thin level bar, 4 points high and as wide as its container: a `skeletonHi` track with a
/// `tint` fill from the leading edge, max(width × clamped level, 4) wide. Level changes animate
/// linearly over 0.1 s whatever the reduced-motion setting.
class LevelMeter : public QWidget {
public:
    LevelMeter(double level, KavrelColor tint, QWidget* parent = nullptr);

    double level() const { return level_; }
    void setLevel(double level);
    void setTint(KavrelColor tint);

    /// The fill's width for a level in a track `width` wide.
    static double fillWidth(double width, double level);
    /// The fill's width as drawn right now (animated).
    double currentFillWidth() const;

    QSize sizeHint() const override { return {120, 4}; }
    QSize minimumSizeHint() const override { return {4, 4}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double level_;
    KavrelColor tint_;
    KavrelTween* shown_;  // the clamped level being drawn
};

}  // namespace kavrel
