#pragma once

#include "Kavrel/DesignSystem/PlainButton.hpp"
#include "Kavrel/Features/Recording/TemplateChooserList.hpp"

#include <optional>
#include <string>

namespace kavrel {

class KavrelRadioMark;

/// One choice of the template chooser: a round icon, the name (with the recommended pill on the
/// automatic row) and its description, and a radio mark.
class TemplateRowButton final : public PlainButton {
    Q_OBJECT
public:
    TemplateRowButton(std::optional<std::string> id, const QString& name, const std::optional<QString>& subtitle,
                      bool recommended, std::optional<TemplateKiesSectie> sectie, QWidget* parent = nullptr);

    const std::optional<std::string>& templateId() const { return id_; }
    const std::optional<TemplateKiesSectie>& sectie() const { return sectie_; }
    bool isChosen() const { return chosen_; }
    void setChosen(bool chosen);

private:
    std::optional<std::string> id_;
    std::optional<TemplateKiesSectie> sectie_;
    bool chosen_ = false;
    KavrelRadioMark* mark_;
};

}  // namespace kavrel
