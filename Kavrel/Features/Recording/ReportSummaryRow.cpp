/*
 * Lays out a pressable row with a label at the left and a value and chevron at the right, and
 * keeps the shown value and the accessible name in step through setValue().
 */
#include "Kavrel/Features/Recording/ReportSummaryRow.hpp"

#include "Kavrel/DesignSystem/KavrelIcon.hpp"
#include "Kavrel/DesignSystem/KavrelLabel.hpp"

#include <QHBoxLayout>

namespace kavrel {

ReportSummaryRow::ReportSummaryRow(const QString& label, const QString& value, std::function<void()> action,
                                   QWidget* parent)
    : PlainButton(label, std::move(action), parent),
      label_(label),
      value_(new KavrelLabel(value, KavrelTextFormat::inter(13, 600), KavrelColor::textPrimary)) {
    setFace({std::nullopt, KavrelColor::pressed, std::nullopt, 0});
    setMinimumHeight(52);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(20, 0, 20, 0);
    row->setSpacing(12);
    row->addWidget(new KavrelLabel(label, KavrelTextFormat::of(KavrelTextStyle::bodyStrong).withWeight(600),
                                   KavrelColor::textPrimary));
    row->addStretch(1);
    value_->setObjectName(QStringLiteral("summaryValue"));
    row->addWidget(value_);
    row->addWidget(new KavrelIcon(Lucide::chevronRight, 18, KavrelColor::textTertiary));
    // The label already has its text; this call is for the accessible name, which only setValue()
    // builds.
    setValue(value);
}

// The label itself holds the value, so there is no second copy to keep in step.
QString ReportSummaryRow::value() const { return value_->text(); }

// A label "Language" with the value "English" gets the accessible name "Language: English".
void ReportSummaryRow::setValue(const QString& value) {
    value_->setText(value);
    setAccessibleName(label_ + QStringLiteral(": ") + value);
}

}  // namespace kavrel
