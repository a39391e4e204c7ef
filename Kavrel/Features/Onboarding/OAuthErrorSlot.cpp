#include "Kavrel/Features/Onboarding/OAuthErrorSlot.hpp"

#include "Kavrel/Features/Onboarding/OAuthErrorCardView.hpp"
#include "Kavrel/Model/OAuthController.hpp"

#include <QVBoxLayout>

namespace kavrel {

OAuthErrorSlot::OAuthErrorSlot(OAuthController* oauth, QWidget* parent) : QWidget(parent), oauth_(oauth) {
    auto* column = new QVBoxLayout(this);
    // The card sits 12 below the block above it; without a card the slot takes no room.
    column->setContentsMargins(0, 12, 0, 0);
    if (oauth) connect(oauth, &OAuthController::changed, this, [this] { refresh(); });
    refresh();
}

void OAuthErrorSlot::refresh() {
    const std::optional<OAuthLastError> error = oauth_ ? oauth_->lastError() : std::nullopt;
    if (card_) {
        // The card's own button can be what changed the controller: let it finish first.
        layout()->removeWidget(card_);
        card_->hide();
        card_->deleteLater();
        card_ = nullptr;
    }
    setVisible(error.has_value());
    if (!error) return;
    card_ = new OAuthErrorCardView(*oauth_, *error, this);
    layout()->addWidget(card_);
}

}  // namespace kavrel
