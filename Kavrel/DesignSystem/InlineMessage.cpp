/*
 * Builds a message block once, in its constructor: the variant picks the surface, the icon and the
 * text colours, and a horizontal row then holds icon, texts and button. The button is made before
 * the row, because its height decides how far the icon and the title are pushed down. Nothing is
 * rebuilt later, so a changed message needs a new block.
 */
#include "Kavrel/DesignSystem/InlineMessage.hpp"

#include "Kavrel/DesignSystem/KavrelButton.hpp"
#include "Kavrel/DesignSystem/KavrelIcon.hpp"
#include "Kavrel/DesignSystem/KavrelLabel.hpp"
#include "Kavrel/DesignSystem/KavrelTextPainter.hpp"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include <cmath>

namespace kavrel {
namespace {

KavrelSurface::Look lookOf(InlineMessage::Variant variant) {
    const bool error = variant == InlineMessage::Variant::error;
    return {error ? KavrelColor::dangerSubtle : KavrelColor::grouped, 24,
            error ? std::optional(KavrelColor::hairlineDanger) : std::nullopt, std::nullopt};
}

// No value means the constructor adds no icon column at all, so a neutral message's texts start at
// the row's left margin.
std::optional<Lucide> iconOf(InlineMessage::Variant variant) {
    switch (variant) {
        case InlineMessage::Variant::neutral: return std::nullopt;
        case InlineMessage::Variant::success: return Lucide::check;
        case InlineMessage::Variant::warning: return Lucide::triangleAlert;
        case InlineMessage::Variant::error: return Lucide::circleAlert;
    }
    return std::nullopt;
}

}  // namespace

InlineMessage::InlineMessage(Variant variant, const QString& title, const std::optional<QString>& message,
                             const std::optional<QString>& actionTitle, std::function<void()> action, QWidget* parent)
    : KavrelSurface(lookOf(variant), parent), variant_(variant) {
    // In an error the title and the message share one colour; elsewhere the message is set in a
    // softer one than the title.
    const bool error = variant == Variant::error;
    const KavrelColor strong = error ? KavrelColor::textDangerOnSubtle : KavrelColor::textPrimary;
    const KavrelColor soft = error ? KavrelColor::textDangerOnSubtle : KavrelColor::textSecondary;

    const KavrelTextFormat titleFormat = KavrelTextFormat::of(KavrelTextStyle::body).withWeight(600);
    // An empty `std::function` counts as no action, so the lambda below never calls an empty one.
    if (actionTitle && action) {
        button_ = new KavrelButton(*actionTitle, {KavrelButtonVariant::secondary, KavrelButtonSize::s, false});
        // The lambda owns the action, and `this` as context ends the connection together with the
        // message.
        connect(button_, &QAbstractButton::clicked, this, [action = std::move(action)] { action(); });
    }
    // The row stays top-aligned, and the title's first line (with the icon beside it) sits on the
    // button's middle: a button taller than the line would otherwise leave the text above it.
    const int lower = button_ ? std::max(0, int(std::lround((button_->sizeHint().height() -
                                                             KavrelTextPainter::lineHeight(titleFormat)) / 2)))
                              : 0;

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(20, 20, 20, 20);
    row->setSpacing(12);
    row->setAlignment(Qt::AlignTop);
    if (auto icon = iconOf(variant)) {
        auto* holder = new QVBoxLayout();
        holder->setContentsMargins(0, 2 + lower, 0, 0);
        holder->addWidget(new KavrelIcon(*icon, 20, strong));
        // The stretch takes the spare height, so the icon stays beside the first line when the
        // texts wrap.
        holder->addStretch();
        row->addLayout(holder);
    }
    auto* texts = new QVBoxLayout();
    texts->setContentsMargins(0, lower, 0, 0);
    texts->setSpacing(2);
    auto* titleLabel = new KavrelLabel(title, titleFormat, strong);
    titleLabel->setObjectName(QStringLiteral("inlineMessageTitle"));
    titleLabel->setWrapping(true);
    texts->addWidget(titleLabel);
    if (message) {
        auto* messageLabel = new KavrelLabel(*message, KavrelTextStyle::subtext, soft);
        messageLabel->setWrapping(true);
        texts->addWidget(messageLabel);
    }
    texts->addStretch();
    // The stretch factor of 1 gives the texts the spare width, which keeps the button at the
    // trailing edge.
    row->addLayout(texts, 1);
    // Adding the button to the row also gives it its parent; until here it has none.
    if (button_) row->addWidget(button_, 0, Qt::AlignTop);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

}  // namespace kavrel
