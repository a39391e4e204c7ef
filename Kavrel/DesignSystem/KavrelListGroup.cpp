/*
 * Stacks widgets top to bottom with no margins or spacing, so rows touch the card's edges; adding
 * one makes it a child of the group.
 */
#include "Kavrel/DesignSystem/KavrelListGroup.hpp"

#include <QVBoxLayout>

namespace kavrel {

KavrelListGroup::KavrelListGroup(QWidget* parent)
    : KavrelSurface(Look{KavrelColor::card, 24, KavrelColor::hairline, std::nullopt}, parent),
      layout_(new QVBoxLayout(this)) {
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(0);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

void KavrelListGroup::addRow(QWidget* row) { layout_->addWidget(row); }

}  // namespace kavrel
