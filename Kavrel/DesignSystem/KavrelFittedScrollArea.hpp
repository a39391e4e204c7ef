#pragma once

#include "Kavrel/DesignSystem/KavrelScrollArea.hpp"

namespace kavrel {

/// A scroll area that asks for the height its content needs at the width it has: in a column
/// with room it shows all of it and never scrolls; where the column has less room (a dialog
/// taller than its window), it gives way down to `shortestHeight` and scrolls.
class KavrelFittedScrollArea : public KavrelScrollArea {
    Q_OBJECT
public:
    explicit KavrelFittedScrollArea(QWidget* content, int shortestHeight = 0, QWidget* parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    int shortestHeight_;
};

}  // namespace kavrel
