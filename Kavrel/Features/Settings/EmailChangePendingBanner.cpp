/*
 * Builds the card shown while a new address is unconfirmed and keeps it current. The address is
 * fixed at construction, so a different one takes a new banner. Clicks go to the view model, whose
 * answers come back later through callbacks, and its countdown signal drives the title, colour and
 * enabled state of the resend button. A failed call ends in the error slot at the bottom, which
 * stays empty until then.
 */
#include "Kavrel/Features/Settings/EmailChangePendingBanner.hpp"

#include "Kavrel/Copy/KavrelCopy.hpp"
#include "Kavrel/DesignSystem/InlineMessage.hpp"
#include "Kavrel/DesignSystem/KavrelIcon.hpp"
#include "Kavrel/DesignSystem/KavrelLabel.hpp"
#include "Kavrel/DesignSystem/V7Hairline.hpp"
#include "Kavrel/Features/Settings/EmailChangeErrorSlot.hpp"
#include "Kavrel/Features/Settings/EmailChangeErrorText.hpp"
#include "Kavrel/Features/Settings/EmailChangeViewModel.hpp"
#include "Kavrel/Features/Settings/SettingsLinkButton.hpp"
#include "Kavrel/Features/Settings/SettingsText.hpp"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace kavrel {

EmailChangePendingBanner::EmailChangePendingBanner(const QString& pendingEmail, EmailChangeViewModel& viewModel,
                                                   QWidget* parent)
    : KavrelSurface(Look{KavrelColor::card, 24, KavrelColor::hairline, std::nullopt}, parent), viewModel_(&viewModel) {
    setObjectName(QStringLiteral("emailChangePendingBanner"));
    const auto& copy = KavrelCopy::shared();
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(0);

    column->addWidget(new KavrelLabel(copy.text("account.email_change.banner_title"),
                                      KavrelTextFormat::of(KavrelTextStyle::body).withWeight(600),
                                      KavrelColor::textPrimary));
    column->addSpacing(2);
    auto* sub = new KavrelLabel(copy.text("account.email_change.banner_sub"), KavrelTextStyle::subtext,
                                KavrelColor::textSecondary);
    sub->setWrapping(true);
    column->addWidget(sub);
    column->addSpacing(12);
    column->addWidget(new V7Hairline);
    column->addSpacing(12);

    auto* pendingRow = new QHBoxLayout;
    pendingRow->setSpacing(12);
    pendingRow->addWidget(new KavrelIcon(Lucide::clock, 16, KavrelColor::textSecondary), 0, Qt::AlignVCenter);
    auto* pendingColumn = new QVBoxLayout;
    pendingColumn->setSpacing(2);
    pendingColumn->addWidget(SettingsText::eyebrow(copy.text("account.email_change.pending_label")));
    auto* address = new KavrelLabel(pendingEmail, KavrelTextFormat::inter(16, 500, true), KavrelColor::textPrimary);
    address->setObjectName(QStringLiteral("pendingEmail"));
    pendingColumn->addWidget(address);
    pendingRow->addLayout(pendingColumn, 1);
    column->addLayout(pendingRow);
    column->addSpacing(12);
    column->addWidget(new V7Hairline);
    column->addSpacing(12);

    const KavrelTextFormat buttonFormat = KavrelTextFormat::inter(13, 600, true);
    auto* actions = new QHBoxLayout;
    actions->setSpacing(12);
    // Made without a title because showCooldown supplies it, either the plain wording or the
    // countdown.
    resend_ = new SettingsLinkButton(QString(), buttonFormat, KavrelColor::textPrimary);
    resend_->setObjectName(QStringLiteral("resendEmailChange"));
    cancel_ = new SettingsLinkButton(copy.text("account.email_change.cancel"), KavrelTextFormat::inter(13, 600),
                                     KavrelColor::textDanger);
    cancel_->setObjectName(QStringLiteral("cancelEmailChange"));
    actions->addWidget(resend_);
    actions->addStretch(1);
    actions->addWidget(cancel_);
    column->addLayout(actions);

    // Without a message the slot has no margins, so it adds no gap of its own under the buttons;
    // setErrorText opens it up.
    errorSlot_ = new QVBoxLayout;
    errorSlot_->setContentsMargins(0, 0, 0, 0);
    column->addLayout(errorSlot_);

    connect(resend_, &QAbstractButton::clicked, this, [this] {
        if (!viewModel_) return;
        // The answer can arrive after the page has replaced this banner, so the callback checks a
        // guarded pointer instead of capturing this. No password goes with a resend from here.
        QPointer<EmailChangePendingBanner> self(this);
        viewModel_->resend(std::nullopt, [self](EmailChangeViewModel::Result result) {
            if (self && !result) self->setErrorText(emailChangeErrorText(result.error().code));
        });
    });
    connect(cancel_, &QAbstractButton::clicked, this, [this] {
        if (!viewModel_) return;
        QPointer<EmailChangePendingBanner> self(this);
        // The answer is a plain yes or no without an error code, which leaves the generic text for
        // a failure.
        viewModel_->cancel([self](bool cancelled) {
            if (self && !cancelled)
                self->setErrorText(KavrelCopy::shared().text("account.email_change.error.generic"));
        });
    });
    connect(&viewModel, &EmailChangeViewModel::cooldownChanged, this, &EmailChangePendingBanner::showCooldown);
    // The signal comes only when the number changes, so a cool-down that is already running has to
    // be read once here.
    showCooldown();
}

// With 42 seconds left the title carries 42 in place of s and the button is disabled; at 0 it gets
// the plain title back and can be clicked. A view model that is already gone counts as 0.
void EmailChangePendingBanner::showCooldown() {
    const int remaining = viewModel_ ? viewModel_->cooldownRemaining() : 0;
    const auto& copy = KavrelCopy::shared();
    if (remaining < 1) {
        resend_->setTitle(copy.text("account.email_change.resend"));
        resend_->setColor(KavrelColor::textPrimary);
    } else {
        resend_->setTitle(copy.text("mac.email_resend_in", {{u"s", QString::number(remaining)}}));
        resend_->setColor(KavrelColor::textDisabled);
    }
    resend_->setEnabled(remaining <= 0);
}

void EmailChangePendingBanner::setErrorText(const QString& text) {
    errorText_ = text;
    // The gap of 12 above the message comes with the first failure.
    errorSlot_->setContentsMargins(0, 12, 0, 0);
    // The returned widget is kept so that the next failure can replace this message instead of
    // adding a second one.
    error_ = replaceEmailChangeError(errorSlot_, error_, text, QStringLiteral("emailChangeBannerError"));
}

}  // namespace kavrel
