#pragma once

#include <QVariantAnimation>
#include <QWidget>

namespace kavrel {

/// A small indeterminate spinner (16 points): an arc turning once a second; a still arc when
/// reduced motion is asked for.
class SmallSpinner final : public QWidget {
    Q_OBJECT
public:
    explicit SmallSpinner(QWidget* parent = nullptr);
    QSize sizeHint() const override { return {16, 16}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QVariantAnimation turn_;
};

}  // namespace kavrel
