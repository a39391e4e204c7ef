#pragma once

#include <QWidget>

class QVariantAnimation;

namespace kavrel {

/// Three red 3-point dots that bounce up 3 points in turn, 0.18 s apart, on a 1.4 s cycle; under
/// reduced motion they pulse in opacity (0.25 to 1) on the same rhythm instead. Decorative only.
class KavrelLoadingDots final : public QWidget {
    Q_OBJECT
public:
    explicit KavrelLoadingDots(QWidget* parent = nullptr);

    /// The animated value of a dot whose cycle starts `delay` seconds late, at `time` seconds
    /// into the 1.4 s cycle: 0 at rest, 1 at the peak.
    static double dotAmount(double time, double delay);

    QSize sizeHint() const override { return {13, 9}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QVariantAnimation* cycle_;
};

}  // namespace kavrel
