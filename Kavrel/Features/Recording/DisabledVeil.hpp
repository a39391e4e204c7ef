#pragma once

#include "Kavrel/DesignSystem/KavrelColor.hpp"

#include <QWidget>

namespace kavrel {

/// Lays a half-transparent coat of a card's own colour over the card while the card is
/// disabled, so that its rows, fields and buttons all read as out of use at once.
class DisabledVeil final : public QWidget {
    Q_OBJECT
public:
    static constexpr double coverage = 0.5;

    /// Covers `card`, whose face is `fill` in a rounded rectangle of `radius`.
    DisabledVeil(QWidget* card, KavrelColor fill, double radius);

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void follow();

    QWidget* card_;
    KavrelColor fill_;
    double radius_;
};

}  // namespace kavrel
