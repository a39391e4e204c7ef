#pragma once

#include <QWidget>

class QVariantAnimation;

namespace kavrel {

/// The indeterminate running bar of the processing screens: a red segment, 28 % of the track
/// wide, crosses a grey capsule track from left to right every 2.6 s and starts again at the
/// left; a resize restarts the pass. Under reduced motion the segment stands still at 60 %.
class ProcessingRunner final : public QWidget {
    Q_OBJECT
public:
    static constexpr double lapSeconds = 2.6;
    static constexpr double segmentShare = 0.28;

    explicit ProcessingRunner(double height, QWidget* parent = nullptr);

    /// The segment's offset from the track's leading edge, for a track `width` wide, `progress`
    /// (0 to 1) into its lap; under reduced motion the still offset.
    static double segmentOffset(double width, double progress, bool reducedMotion);
    /// Where the segment is drawn now.
    double currentOffset() const;
    bool isRunning() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void restart();

    double height_;
    QVariantAnimation* lap_;
};

}  // namespace kavrel
