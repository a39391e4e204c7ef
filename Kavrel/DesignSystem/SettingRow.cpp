#include "Kavrel/DesignSystem/SettingRow.hpp"

#include "Kavrel/DesignSystem/KavrelLabel.hpp"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace kavrel {

SettingRow::SettingRow(const QString& title, const std::optional<QString>& subtitle, QWidget* trailing, QWidget* parent)
    : QWidget(parent), title_(new KavrelLabel(title, KavrelTextStyle::body, KavrelColor::textPrimary)) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 10, 0, 10);
    row->setSpacing(12);
    auto* texts = new QVBoxLayout();
    texts->setSpacing(2);
    title_->setWrapping(true);
    texts->addWidget(title_);
    if (subtitle) {
        subtitle_ = new KavrelLabel(*subtitle, KavrelTextStyle::subtext, KavrelColor::textSecondary);
        subtitle_->setWrapping(true);
        texts->addWidget(subtitle_);
    }
    row->addLayout(texts, 1);
    row->addSpacing(16);
    if (trailing) row->addWidget(trailing, 0, Qt::AlignVCenter);
    setMinimumHeight(52);
}

}  // namespace kavrel
