#pragma once

#include <QVariantAnimation>
#include <QWidget>

namespace kavrel {

/// The live indicator's dot: grey and still while paused, red and still with reduced motion,
/// otherwise red, breathing, with a ring spreading out.
class RecPilDot final : public QWidget {
    Q_OBJECT
public:
    explicit RecPilDot(double size, QWidget* parent = nullptr);

    void setPaused(bool paused);
    bool isPaused() const { return paused_; }
    void setDotSize(double size);
    double dotSize() const { return size_; }
    bool isPulsing() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void updatePulse();

    double size_;
    bool paused_ = false;
    QVariantAnimation breathe_;
    QVariantAnimation ring_;
};

}  // namespace kavrel
