#pragma once

#include "Kavrel/DesignSystem/KavrelColor.hpp"
#include "Kavrel/DesignSystem/KavrelPressable.hpp"
#include "Kavrel/DesignSystem/KavrelTextStyle.hpp"
#include "Kavrel/DesignSystem/Lucide.hpp"

#include <optional>

namespace kavrel {

/// A text button without chrome (the plain button look of the team screens): an optional icon
/// and one line of text in a palette colour, dimmed while disabled.
class TeamPlainButton final : public KavrelPressable {
    Q_OBJECT
public:
    TeamPlainButton(const QString& text, KavrelTextFormat format, KavrelColor color,
                    std::optional<Lucide> icon = std::nullopt, double iconSize = 12, QWidget* parent = nullptr);

    QString text() const { return text_; }
    void setText(const QString& text);
    void setFormat(const KavrelTextFormat& format);
    /// Space around the content inside the clickable area.
    void setPadding(double horizontal, double vertical);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QString text_;
    KavrelTextFormat format_;
    KavrelColor color_;
    std::optional<Lucide> icon_;
    double iconSize_;
    double padX_ = 0;
    double padY_ = 0;
};

}  // namespace kavrel
