#pragma once

#include "Kavrel/DesignSystem/KavrelColor.hpp"

#include <QWidget>

namespace kavrel {

/// A small capsule label: filled with `color` and white-on-accent text, or clear with a thin
/// `borderControl` border and `textSecondary` text (the colour then plays no part).
class PillTag final : public QWidget {
    Q_OBJECT
public:
    PillTag(const QString& text, KavrelColor color, bool filled, QWidget* parent = nullptr);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString text_;
    KavrelColor color_;
    bool filled_;
};

}  // namespace kavrel
