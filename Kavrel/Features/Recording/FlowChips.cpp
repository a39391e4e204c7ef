/*
 * Builds one chip per label in a flow layout; each chip holds its own copy of the action and
 * label, and an empty action makes taps do nothing.
 */
#include "Kavrel/Features/Recording/FlowChips.hpp"

#include "Kavrel/DesignSystem/FlowLayout.hpp"
#include "Kavrel/DesignSystem/V7Chip.hpp"

namespace kavrel {

FlowChips::FlowChips(const QStringList& labels, std::function<void(const QString&)> action, QWidget* parent)
    : QWidget(parent), labels_(labels) {
    auto* flow = new FlowLayout(8, this);
    for (const QString& label : labels) {
        auto* chip = new V7Chip(label, [action, label] {
            if (action) action(label);
        });
        chip->setObjectName(QStringLiteral("chip:") + label);
        chip->setProperty("chipLabel", label);
        flow->addWidget(chip);
    }
    // Narrower room means more rows, so height depends on width.
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

// With duplicate labels the first match is returned.
V7Chip* FlowChips::chip(const QString& label) const {
    for (auto* chip : findChildren<V7Chip*>())
        if (chip->property("chipLabel").toString() == label) return chip;
    return nullptr;
}

}  // namespace kavrel
