#pragma once

#include <QWidget>

namespace kavrel {

class AmbientAnimation;

/// A small indeterminate spinner (16 points): an arc turning once a second; a still arc when
/// reduced motion is asked for.
class SmallSpinner final : public QWidget {
    Q_OBJECT
public:
    /// Frames a second of the turn.
    static constexpr int framesPerSecond = 30;

    explicit SmallSpinner(QWidget* parent = nullptr);
    QSize sizeHint() const override { return {16, 16}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    AmbientAnimation* turn_;
};

}  // namespace kavrel
