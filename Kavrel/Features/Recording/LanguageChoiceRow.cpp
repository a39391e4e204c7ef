/*
 * Builds a button from a label and a radio mark and funnels the selection through setSelected(),
 * which keeps the stored flag, mark, fill and checked state in step.
 */
#include "Kavrel/Features/Recording/LanguageChoiceRow.hpp"

#include "Kavrel/DesignSystem/KavrelLabel.hpp"
#include "Kavrel/DesignSystem/KavrelRadioMark.hpp"

#include <QAccessible>
#include <QHBoxLayout>

namespace kavrel {

LanguageChoiceRow::LanguageChoiceRow(const QString& label, bool isSelected, std::function<void()> action,
                                     QWidget* parent)
    : PlainButton(label, std::move(action), parent), mark_(new KavrelRadioMark(false)) {
    setFace({std::nullopt, KavrelColor::pressed, std::nullopt, 0});
    setMinimumHeight(52);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(20, 0, 20, 0);
    row->setSpacing(12);
    row->addWidget(new KavrelLabel(label, KavrelTextStyle::bodyStrong, KavrelColor::textPrimary), 1);
    row->addWidget(mark_);
    // Runs last because it needs the mark; this also applies the fill and checked state for a row
    // that starts unselected.
    setSelected(isSelected);
}

void LanguageChoiceRow::setSelected(bool selected) {
    selected_ = selected;
    mark_->setSelected(selected);
    setSelectedFill(selected ? std::optional(KavrelColor::dangerSubtle) : std::nullopt);
    // Read out as a choice that is or is not made.
    setCheckable(true);
    // Must follow setCheckable(), since a Qt button that is not checkable ignores setChecked().
    setChecked(selected);
}

}  // namespace kavrel
