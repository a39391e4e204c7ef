#pragma once

#include "Kavrel/DesignSystem/KavrelColor.hpp"

#include <QWidget>
#include <vector>

class QVariantAnimation;

namespace kavrel {

/// A row of thin vertical bars, one per level sample: 3 points wide, 2 apart, max(sample × 24,
/// 3) points tall, centred in a 26-point row. Samples are not clamped. A new set of samples
/// animates the heights linearly over 0.08 s whatever the reduced-motion setting.
class WaveformView final : public QWidget {
    Q_OBJECT
public:
    WaveformView(std::vector<double> samples, KavrelColor tint, QWidget* parent = nullptr);

    void setSamples(std::vector<double> samples);
    void setTint(KavrelColor tint);
    const std::vector<double>& samples() const { return samples_; }

    static double barHeight(double sample);
    static double rowWidth(size_t count);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::vector<double> samples_;
    std::vector<double> from_;  // heights the running animation starts from
    KavrelColor tint_;
    QVariantAnimation* animation_;
};

}  // namespace kavrel
