#pragma once

#include "Kavrel/DesignSystem/KavrelSurface.hpp"

class QVBoxLayout;

namespace kavrel {

/// The card container: the content inset by `padding`, on a `card` surface with a corner radius
/// of 24, a hairline border and the `e1` shadow. A card takes the full width of its container.
class KavrelCard final : public KavrelSurface {
    Q_OBJECT
public:
    explicit KavrelCard(double padding, QWidget* parent = nullptr);

    /// The card's content goes here (leading-aligned, top to bottom).
    QVBoxLayout* contentLayout() const { return layout_; }
    void addContent(QWidget* widget);

private:
    QVBoxLayout* layout_;
};

}  // namespace kavrel
