/*
 * Lays out the texts, an optional tag and a switch in one row. The switch's checked flag is the
 * only copy of the value: isOn and setOn go straight to it, and a user's click is passed on to the
 * callback.
 */
#include "Kavrel/Features/Settings/SettingsSwitchRow.hpp"

#include "Kavrel/DesignSystem/KavrelLabel.hpp"
#include "Kavrel/DesignSystem/KavrelSwitchToggle.hpp"
#include "Kavrel/DesignSystem/PillTag.hpp"

#include <QHBoxLayout>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace kavrel {

SettingsSwitchRow::SettingsSwitchRow(const QString& title, const std::optional<QString>& subtitle, bool isOn,
                                     std::function<void(bool)> onChange, bool disabled,
                                     const std::optional<QString>& badge, QWidget* parent)
    : QWidget(parent), toggle_(new KavrelSwitchToggle(isOn, title)), hasBadge_(badge.has_value()) {
    setMinimumHeight(52);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(20, 16, 20, 16);
    row->setSpacing(12);

    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto* titleLabel = new KavrelLabel(title, KavrelTextStyle::body, KavrelColor::textPrimary);
    titleLabel->setWrapping(true);
    texts->addWidget(titleLabel);
    if (subtitle) {
        auto* sub = new KavrelLabel(*subtitle, KavrelTextStyle::subtext, KavrelColor::textSecondary);
        sub->setWrapping(true);
        texts->addWidget(sub);
    }
    // The texts take all spare width, so the tag and the switch keep their own size at the right
    // edge.
    row->addLayout(texts, 1);
    if (badge) row->addWidget(new PillTag(*badge, KavrelColor::controlAccent, true), 0, Qt::AlignVCenter);
    row->addWidget(toggle_, 0, Qt::AlignVCenter);

    toggle_->setEnabled(!disabled);
    // Listens to clicked and not to toggled, because setChecked also emits toggled: with that
    // signal, setOn would report the owner's own change back to it. A disabled switch sends no
    // clicks, yet setOn still changes it.
    QObject::connect(toggle_, &QAbstractButton::clicked, this, [onChange = std::move(onChange)](bool checked) {
        if (onChange) onChange(checked);
    });
}

bool SettingsSwitchRow::isOn() const { return toggle_->isChecked(); }

void SettingsSwitchRow::setOn(bool on) { toggle_->setChecked(on); }

}  // namespace kavrel
