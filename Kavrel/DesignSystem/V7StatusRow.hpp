#pragma once

#include "Kavrel/DesignSystem/Lucide.hpp"

#include <QWidget>
#include <optional>

namespace kavrel {

class KavrelLabel;

/// A status line between two hairlines: a 40-point circular icon badge, a small upper-case
/// label with an optional value under it, and the caller's trailing content.
class V7StatusRow final : public QWidget {
    Q_OBJECT
public:
    V7StatusRow(const QString& icon, const QString& title, const std::optional<QString>& detail, bool critical,
                std::optional<Lucide> lucide, QWidget* trailing = nullptr, QWidget* parent = nullptr);

    bool isCritical() const { return critical_; }

private:
    class Badge;

    bool critical_;
};

}  // namespace kavrel
