#include "Kavrel/DesignSystem/KavrelCard.hpp"

#include <QVBoxLayout>

namespace kavrel {

KavrelCard::KavrelCard(double padding, QWidget* parent)
    : KavrelSurface(Look{KavrelColor::card, 24, KavrelColor::hairline, KavrelShadow::e1}, parent),
      layout_(new QVBoxLayout) {
    auto* frame = new QVBoxLayout(this);
    const int p = int(padding);
    frame->setContentsMargins(p, p, p, p);
    frame->setSpacing(0);
    // The content at the top, as high as its width makes it, and a card taller than that keeps
    // the rest empty below. (An aligned layout would get the height of its one-line size and
    // cut off text that wraps over more lines.)
    frame->addLayout(layout_);
    frame->addStretch(1);
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(0);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

void KavrelCard::addContent(QWidget* widget) { layout_->addWidget(widget); }

}  // namespace kavrel
