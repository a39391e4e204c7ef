#pragma once

#include "Kavrel/DesignSystem/KavrelSurface.hpp"
#include "Kavrel/DesignSystem/Lucide.hpp"

#include <optional>

namespace kavrel {

class KavrelLabel;

/// A live problem or an outcome explained in a card: a round icon badge, a short upper-case
/// title and an optional explanation that wraps over as many lines as it needs. Texts are
/// passed in already looked up and shown as plain text.
class FlowStatusCard final : public KavrelSurface {
    Q_OBJECT
public:
    FlowStatusCard(Lucide icon, const QString& title, const std::optional<QString>& detail, QWidget* parent = nullptr);

    Lucide icon() const { return icon_; }
    KavrelLabel* titleLabel() const { return title_; }
    /// Null without a detail.
    KavrelLabel* detailLabel() const { return detail_; }

private:
    Lucide icon_;
    KavrelLabel* title_;
    KavrelLabel* detail_ = nullptr;
};

}  // namespace kavrel
