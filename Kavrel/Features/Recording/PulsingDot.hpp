#pragma once

#include <QWidget>

class QVariantAnimation;

namespace kavrel {

/// An 8-point red dot that breathes between full and 35 % opacity every 0.75 s while it is on
/// screen, showing that a recording still runs; still and fully opaque under reduced motion.
class PulsingDot final : public QWidget {
    Q_OBJECT
public:
    explicit PulsingDot(QWidget* parent = nullptr);

    /// The opacity drawn right now.
    double currentOpacity() const { return opacity_; }
    bool isPulsing() const;

    QSize sizeHint() const override { return {8, 8}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QVariantAnimation* breath_;
    double opacity_ = 1;
};

}  // namespace kavrel
