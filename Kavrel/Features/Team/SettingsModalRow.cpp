/*
 * Lays out a settings row in which the text column takes all spare width and the trailing control
 * stays vertically centred at its natural width. Without a subtitle or a control, the matching
 * pointer stays null and nothing is added for it.
 */
#include "Kavrel/Features/Team/SettingsModalRow.hpp"

#include "Kavrel/DesignSystem/KavrelLabel.hpp"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace kavrel {

SettingsModalRow::SettingsModalRow(const QString& title, const std::optional<QString>& subtitle, QWidget* trailing,
                                   QWidget* parent)
    : QWidget(parent), trailing_(trailing) {
    setMinimumHeight(52);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(20, 16, 20, 16);
    row->setSpacing(16);

    auto* column = new QVBoxLayout;
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    title_ = new KavrelLabel(title, KavrelTextStyle::body, KavrelColor::textPrimary, this);
    column->addWidget(title_);
    if (subtitle) {
        subtitle_ = new KavrelLabel(*subtitle, KavrelTextStyle::subtext, KavrelColor::textSecondary, this);
        subtitle_->setWrapping(true);
        column->addWidget(subtitle_);
    }
    row->addLayout(column, 1);
    // Extra room on top of the row's own spacing, added even when no control follows.
    row->addSpacing(8);
    if (trailing_) row->addWidget(trailing_, 0, Qt::AlignVCenter);
}

}  // namespace kavrel
