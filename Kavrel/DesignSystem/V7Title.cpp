/*
 * Stacks a wrapping heading and an optional subtitle. The size argument only chooses between two
 * text styles and is not used as a font size.
 */
#include "Kavrel/DesignSystem/V7Title.hpp"

#include "Kavrel/DesignSystem/KavrelLabel.hpp"

#include <QVBoxLayout>

namespace kavrel {

V7Title::V7Title(const QString& text, const QString& mark, const std::optional<QString>& subtitle, double size,
                 bool punt, double bottomPadding, QWidget* parent)
    : QWidget(parent),
      heading_(new KavrelLabel(text, size >= 32 ? KavrelTextStyle::display : KavrelTextStyle::titleL,
                               KavrelColor::textPrimary)) {
    // Two runs are needed only to colour the mark differently; otherwise text and mark are joined
    // into one string.
    if (punt && !mark.isEmpty()) heading_->setRuns({{text, KavrelColor::textPrimary}, {mark, KavrelColor::textSignal}});
    else heading_->setText(text + mark);
    heading_->setWrapping(true);

    auto* column = new QVBoxLayout(this);
    // The padding is cut to whole points, so 12.8 becomes 12.
    column->setContentsMargins(0, 0, 0, int(bottomPadding));
    column->setSpacing(0);
    column->addWidget(heading_);
    if (subtitle) {
        column->addSpacing(8);
        subtitle_ = new KavrelLabel(*subtitle, KavrelTextStyle::body, KavrelColor::textSecondary);
        subtitle_->setWrapping(true);
        column->addWidget(subtitle_);
    }
}

}  // namespace kavrel
