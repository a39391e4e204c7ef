/*
 * Stacks an optional back button over a row with the wrapping title and the trailing widget, all
 * laid out once in the constructor.
 */
#include "Kavrel/DesignSystem/KavrelScreenHeader.hpp"

#include "Kavrel/DesignSystem/BackButton.hpp"
#include "Kavrel/DesignSystem/KavrelLabel.hpp"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace kavrel {

KavrelScreenHeader::KavrelScreenHeader(const QString& title, const QString& backLabel, std::function<void()> onBack,
                                       QWidget* trailing, QWidget* parent)
    : QWidget(parent) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 24);
    column->setSpacing(12);
    // Without a callback there is no button, and backButton() returns null.
    if (onBack) {
        back_ = new BackButton(backLabel, std::move(onBack));
        column->addWidget(back_, 0, Qt::AlignLeft);
    }
    auto* row = new QHBoxLayout();
    row->setSpacing(12);
    auto* heading = new KavrelLabel(title, KavrelTextStyle::titleL, KavrelColor::textPrimary);
    heading->setWrapping(true);
    // The stretch of 1 gives the title the spare width and pushes the trailing widget to the right
    // edge.
    row->addWidget(heading, 1, Qt::AlignBottom);
    if (trailing) row->addWidget(trailing, 0, Qt::AlignBottom);
    column->addLayout(row);
}

}  // namespace kavrel
