#pragma once

#include "Kavrel/DesignSystem/PlainButton.hpp"

namespace kavrel {

class KavrelRadioMark;

/// One language of the report-language sheet: its name and a radio mark; selected rows sit on
/// the subtle red, others highlight under the pointer.
class LanguageChoiceRow final : public PlainButton {
    Q_OBJECT
public:
    LanguageChoiceRow(const QString& label, bool isSelected, std::function<void()> action, QWidget* parent = nullptr);

    bool isSelected() const { return selected_; }
    void setSelected(bool selected);

private:
    bool selected_ = false;
    KavrelRadioMark* mark_;
};

}  // namespace kavrel
