#pragma once

#include "Kavrel/DesignSystem/Lucide.hpp"

#include <QWidget>
#include <optional>

namespace kavrel {

/// A metadata chip: an optional 14-point icon and a `caption` text in `textSecondary` on a
/// `grouped` rounded rectangle (radius 8).
class KavrelMetaChip final : public QWidget {
    Q_OBJECT
public:
    KavrelMetaChip(const QString& text, std::optional<Lucide> icon = std::nullopt, QWidget* parent = nullptr);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString text_;
    std::optional<Lucide> icon_;
};

}  // namespace kavrel
