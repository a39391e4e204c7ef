#pragma once

#include "Kavrel/DesignSystem/PlainButton.hpp"

namespace kavrel {

class KavrelLabel;

/// A summary row of the report options card: the setting's name, its current value and a
/// chevron; a press opens the setting's sheet.
class ReportSummaryRow final : public PlainButton {
    Q_OBJECT
public:
    ReportSummaryRow(const QString& label, const QString& value, std::function<void()> action,
                     QWidget* parent = nullptr);

    QString value() const;
    void setValue(const QString& value);

private:
    QString label_;
    KavrelLabel* value_;
};

}  // namespace kavrel
