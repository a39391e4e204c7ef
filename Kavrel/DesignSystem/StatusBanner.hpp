#pragma once

#include "Kavrel/DesignSystem/InlineMessage.hpp"

namespace kavrel {

/// A status message with an optional action, drawn as the inline message of its kind.
class StatusBanner final : public InlineMessage {
    Q_OBJECT
public:
    enum class Kind { info, warning, error, success };

    StatusBanner(Kind kind, const QString& title, const std::optional<QString>& message = std::nullopt,
                 const std::optional<QString>& actionTitle = std::nullopt, std::function<void()> action = {},
                 QWidget* parent = nullptr);

    static InlineMessage::Variant variantOf(Kind kind);
};

}  // namespace kavrel
