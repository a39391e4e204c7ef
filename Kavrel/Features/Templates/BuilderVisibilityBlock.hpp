#pragma once

#include "KavrelCore/Templates/SubTeam.hpp"
#include "KavrelCore/Templates/TemplateBuilderConfig.hpp"

#include <QString>
#include <QWidget>
#include <string>
#include <utility>
#include <vector>

namespace kavrel {

class BuilderChip;
class KavrelLabel;

/// The visibility block of the template builder: "everyone" and a chip per group of the
/// organisation, and a line saying who will see the template (the groups in the order chosen).
class BuilderVisibilityBlock final : public QWidget {
    Q_OBJECT
public:
    BuilderVisibilityBlock(TemplateBuilderConfig& config, std::vector<SubTeam> groups, QWidget* parent = nullptr);

    /// Brings the chips and the line up to date with the settings, in place.
    void refresh();

signals:
    /// The block changed the settings.
    void edited();

private:
    QString summary() const;

    TemplateBuilderConfig& config_;
    std::vector<SubTeam> groups_;
    BuilderChip* everyone_ = nullptr;
    std::vector<std::pair<std::string, BuilderChip*>> groupChips_;
    KavrelLabel* summary_ = nullptr;
};

}  // namespace kavrel
