#pragma once

#include "Kavrel/DesignSystem/KavrelColor.hpp"
#include "Kavrel/DesignSystem/KavrelPressable.hpp"
#include "Kavrel/DesignSystem/Lucide.hpp"

#include <functional>
#include <optional>

namespace kavrel {

/// A button without chrome of its own (`.buttonStyle(.plain)`): its face is whatever the caller
/// puts in it (a layout of labels and icons, which take no presses themselves) over an optional
/// fill in a rounded shape. The whole face takes the press. Keyboard focus shows as a ring.
class PlainButton : public KavrelPressable {
    Q_OBJECT
public:
    struct Face {
        std::optional<KavrelColor> fill;
        /// Shown instead of `fill` while the pointer is over the button.
        std::optional<KavrelColor> hoverFill;
        std::optional<KavrelColor> border;
        double radius = 0;  ///< negative: a circle
    };

    explicit PlainButton(const QString& accessibleName, std::function<void()> action = {}, QWidget* parent = nullptr);

    /// A button that only shows an icon centred in a `frame` × `frame` square.
    static PlainButton* icon(Lucide icon, double iconSize, KavrelColor tint, double frame, const QString& accessibleName,
                             std::function<void()> action);

    void setFace(Face face);
    const Face& face() const { return face_; }
    /// Draws the face as selected regardless of hover (rows of a choice list).
    void setSelectedFill(std::optional<KavrelColor> fill);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void hoverChanged() override { update(); }
    void childEvent(QChildEvent* event) override;

private:
    QPainterPath shape() const;

    Face face_;
    std::optional<KavrelColor> selectedFill_;
};

}  // namespace kavrel
