/*
 * Assembles the card shown in place of a team: a title with body text, two status rows and a start
 * button, stacked in one column. The card keeps no state beyond the button pointer; a click on the
 * button goes straight to the callback given at construction.
 */
#include "Kavrel/Features/Team/StartTeamCard.hpp"

#include "Kavrel/Copy/KavrelCopy.hpp"
#include "Kavrel/DesignSystem/KavrelButton.hpp"
#include "Kavrel/DesignSystem/KavrelButtonPresets.hpp"
#include "Kavrel/DesignSystem/KavrelLabel.hpp"
#include "Kavrel/DesignSystem/V7StatusRow.hpp"
#include "Kavrel/DesignSystem/V7Title.hpp"

#include <QVBoxLayout>

namespace kavrel {

StartTeamCard::StartTeamCard(std::function<void()> onStart, QWidget* parent)
    : KavrelSurface(Look{KavrelColor::card, 24, KavrelColor::hairline, std::nullopt}, parent) {
    setObjectName(QStringLiteral("startTeamCard"));
    // The texts are read once here and nothing in this class sets them again, so a card keeps the
    // wording it was built with.
    const auto& copy = KavrelCopy::shared();
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(16);

    // The widgets below are created without a parent. They become children of the card when
    // addLayout hands their layout to the column, which is already installed on it.
    auto* intro = new QVBoxLayout();
    intro->setSpacing(8);
    intro->addWidget(new V7Title(copy.text("mac.tob_start_team"), QStringLiteral("."), std::nullopt, 26, true, 20));
    auto* body = new KavrelLabel(copy.text("mac.tob_together_body"), KavrelTextStyle::body, KavrelColor::textSecondary);
    body->setWrapping(true);
    intro->addWidget(body);
    column->addLayout(intro);

    auto* rows = new QVBoxLayout();
    rows->setSpacing(0);
    rows->addWidget(new V7StatusRow(QString(), copy.text("mac.tob_together"), std::nullopt, false, Lucide::users));
    rows->addWidget(new V7StatusRow(QString(), copy.text("mac.tob_templates"), copy.text("mac.tob_templates_body"), false,
                                    Lucide::layoutTemplate));
    column->addLayout(rows);

    start_ = new KavrelButton(copy.text("mac.tob_start_button"), V7BigCTAStyle{V7BigCTAStyle::Fill::ink, 56});
    start_->setObjectName(QStringLiteral("startTeamButton"));
    connect(start_, &QAbstractButton::clicked, this, [onStart = std::move(onStart)] {
        // An empty callback is accepted; the button then does nothing.
        if (onStart) onStart();
    });
    column->addWidget(start_);
}

}  // namespace kavrel
