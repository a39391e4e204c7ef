#pragma once

#include "Kavrel/DesignSystem/KavrelSurface.hpp"

#include <functional>
#include <optional>

namespace kavrel {

class KavrelButton;

/// An inline message block: the variant's icon, the title in semibold `body` and an optional
/// message, and, only when both an action title and an action are given, a small secondary
/// button. Errors sit on `dangerSubtle` with a `hairlineDanger` border, the rest on `grouped`.
class InlineMessage : public KavrelSurface {
    Q_OBJECT
public:
    enum class Variant { neutral, success, warning, error };

    InlineMessage(Variant variant, const QString& title, const std::optional<QString>& message = std::nullopt,
                  const std::optional<QString>& actionTitle = std::nullopt, std::function<void()> action = {},
                  QWidget* parent = nullptr);

    Variant variant() const { return variant_; }
    /// The button, when the message has one.
    KavrelButton* actionButton() const { return button_; }

private:
    Variant variant_;
    KavrelButton* button_ = nullptr;
};

}  // namespace kavrel
