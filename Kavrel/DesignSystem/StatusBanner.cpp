/*
 * Translates a banner kind into an inline message variant and passes the remaining arguments on to
 * the base class.
 */
#include "Kavrel/DesignSystem/StatusBanner.hpp"

namespace kavrel {

InlineMessage::Variant StatusBanner::variantOf(Kind kind) {
    switch (kind) {
        case Kind::info: return Variant::neutral;
        case Kind::warning: return Variant::warning;
        case Kind::error: return Variant::error;
        case Kind::success: return Variant::success;
    }
    // Reached only with a value outside the enumerators, such as a cast integer, which then falls
    // back to neutral.
    return Variant::neutral;
}

StatusBanner::StatusBanner(Kind kind, const QString& title, const std::optional<QString>& message,
                           const std::optional<QString>& actionTitle, std::function<void()> action, QWidget* parent)
    : InlineMessage(variantOf(kind), title, message, actionTitle, std::move(action), parent) {}

}  // namespace kavrel
