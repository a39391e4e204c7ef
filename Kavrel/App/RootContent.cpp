/*
 * Shows the product name as a single centred title. The equal stretches above and below it share
 * the spare height, which keeps it in the middle at any window size.
 */
#include "Kavrel/App/RootContent.hpp"

#include "Kavrel/DesignSystem/KavrelLabel.hpp"

#include <QVBoxLayout>

namespace kavrel {

RootContent::RootContent(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("rootContent"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(48, 48, 48, 48);
    layout->setSpacing(8);
    layout->addStretch();
    auto* title = new KavrelLabel(QStringLiteral("Kavrey"), KavrelTextStyle::display, KavrelColor::textPrimary);
    title->setAlignment(Qt::AlignHCenter);
    layout->addWidget(title);
    layout->addStretch();
}

}  // namespace kavrel
