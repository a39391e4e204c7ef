#pragma once

#include "Kavrel/DesignSystem/Lucide.hpp"

#include <QWidget>
#include <optional>

namespace kavrel {

/// A circular badge carrying one letter, an icon or nothing, in four styles.
class V7Square final : public QWidget {
    Q_OBJECT
public:
    enum class Style { filled, outlined, dashed, chip };

    V7Square(Style style, double size, std::optional<QString> text = std::nullopt,
             std::optional<QString> systemImage = std::nullopt, std::optional<Lucide> lucide = std::nullopt,
             QWidget* parent = nullptr);

    Style style() const { return style_; }
    /// The letter shown, when the badge shows one.
    std::optional<QString> shownLetter() const;
    /// The icon shown, when the badge shows a `Lucide` icon (a letter takes precedence).
    std::optional<Lucide> shownIcon() const;
    /// The icon's side: 0.44 × the diameter.
    double iconSize() const { return size_ * 0.44; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Style style_;
    double size_;
    std::optional<QString> text_;
    std::optional<QString> systemImage_;
    std::optional<Lucide> lucide_;
};

}  // namespace kavrel
