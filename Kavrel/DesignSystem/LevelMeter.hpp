#pragma once

#include "Kavrel/DesignSystem/KavrelColor.hpp"

#include <QWidget>

#include <optional>

namespace kavrel {

/// A thin level bar, 4 points high and as wide as its container: a `skeletonHi` track with a
/// `tint` fill from the leading edge, max(width × clamped level, 4) wide, to the nearest device
/// pixel.
///
/// Each new level is drawn at once: levels arrive up to 12 times a second, and a glide between
/// them would keep the window repainting at the screen's full rate for as long as sound comes in.
/// A level repaints only the stretch of the bar it moved; with a backdrop set, nothing beneath
/// the meter is drawn again for it.
class LevelMeter : public QWidget {
    Q_OBJECT
public:
    LevelMeter(double level, KavrelColor tint, QWidget* parent = nullptr);

    double level() const { return level_; }
    void setLevel(double level);
    void setTint(KavrelColor tint);
    /// The surface the meter sits on, flat and opaque under its whole rectangle. Set, the meter
    /// paints it under the track itself, so a new level draws the meter alone and not the
    /// widgets behind it.
    void setBackdrop(KavrelColor backdrop);

    /// The fill's width for a level in a track `width` wide.
    static double fillWidth(double width, double level);
    /// The fill's width as drawn now.
    double currentFillWidth() const;

    QSize sizeHint() const override { return {120, 4}; }
    QSize minimumSizeHint() const override { return {4, 4}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    /// `width` to the nearest device pixel.
    double drawnWidth(double width) const;

    double level_;
    KavrelColor tint_;
    std::optional<KavrelColor> backdrop_;
};

}  // namespace kavrel
