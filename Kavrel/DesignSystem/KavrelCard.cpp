#include "Kavrel/DesignSystem/KavrelCard.hpp"

#include <QVBoxLayout>

namespace kavrel {

KavrelCard::KavrelCard(double padding, QWidget* parent)
    : KavrelSurface(Look{KavrelColor::card, 24, KavrelColor::hairline, KavrelShadow::e1}, parent),
      layout_(new QVBoxLayout(this)) {
    const int p = int(padding);
    layout_->setContentsMargins(p, p, p, p);
    layout_->setSpacing(0);
    layout_->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

void KavrelCard::addContent(QWidget* widget) { layout_->addWidget(widget); }

}  // namespace kavrel
