#pragma once

#include "Kavrel/DesignSystem/KavrelRoom.hpp"

#include <QColor>
#include <QPainterPath>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

namespace kavrel {

/// What of a control that grows under the pointer lies beyond its own edges. The control draws
/// itself grown, cut at its rectangle; this widget, laid over it in the nearest ancestor with
/// room, draws the rest of the grown shape, so the control keeps its full size at rest and still
/// grows beyond its frame. It takes no input and shows only while the control is grown.
class KavrelGrowthOverflow final : public QWidget {
    Q_OBJECT
public:
    struct Grown {
        QPainterPath shape;  ///< in the control's coordinates
        QColor fill;
    };
    /// The grown shape now; none while the control is not grown.
    using Shape = std::function<std::optional<Grown>()>;

    KavrelGrowthOverflow(QWidget* control, Shape shape);

    /// Asks for the shape again and follows it: the control's growth or colour changed.
    void refresh();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QPointer<QWidget> control_;
    Shape shape_;
    QPainterPath grown_;
    /// Where the control lies in this widget's coordinates; the grown shape is drawn around it.
    QRect controlRect_;
    QColor fill_;
    KavrelAncestorWatch ancestors_{this};
};

}  // namespace kavrel
