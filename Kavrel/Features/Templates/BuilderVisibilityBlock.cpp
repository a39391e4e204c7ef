/*
 * Edits who may see a template by writing straight into the visibleTeamIds of the settings it was
 * given. An empty list stands for everyone, so there is no separate flag to keep in step with it.
 * The constructor builds the widgets with neutral states, and refresh() then reads the settings
 * into them. A press changes the list and emits edited(), but does not call refresh(), so active
 * chips and the summary line follow only once refresh() is called from outside.
 */
#include "Kavrel/Features/Templates/BuilderVisibilityBlock.hpp"

#include "Kavrel/Copy/KavrelCopy.hpp"
#include "Kavrel/DesignSystem/FlowLayout.hpp"
#include "Kavrel/DesignSystem/KavrelColor.hpp"
#include "Kavrel/DesignSystem/KavrelIcon.hpp"
#include "Kavrel/DesignSystem/KavrelLabel.hpp"
#include "Kavrel/Features/Templates/BuilderBlock.hpp"
#include "Kavrel/Features/Templates/BuilderChip.hpp"

#include <QHBoxLayout>
#include <QStringList>
#include <QVBoxLayout>
#include <algorithm>

namespace kavrel {

// Keeps a reference to `config`, which therefore has to outlive this widget, but owns its copy of
// the groups.
BuilderVisibilityBlock::BuilderVisibilityBlock(TemplateBuilderConfig& config, std::vector<SubTeam> groups,
                                               QWidget* parent)
    : QWidget(parent), config_(config), groups_(std::move(groups)) {
    const KavrelCopy& copy = KavrelCopy::shared();
    QVBoxLayout* block = BuilderBlock::layoutOf(this);
    block->addWidget(BuilderBlock::label(copy.text("mac.tb_visible_for"), false));
    block->addWidget(BuilderBlock::mutedNote(copy.text("mac.tb_groups_pick")));
    QWidget* visibility = BuilderBlock::listHolder(block);
    visibility->setObjectName(QStringLiteral("builderVisibility"));
    // The groups are fixed while the builder is open: their chips are made once.
    auto* area = new QWidget();
    auto* flow = new FlowLayout(6, area);
    visibility->layout()->addWidget(area);
    everyone_ = new BuilderChip(copy.text("mac.tb_visible_all"), false, [this] {
        config_.visibleTeamIds.clear();
        emit edited();
    });
    everyone_->setObjectName(QStringLiteral("visibleAll"));
    flow->addWidget(everyone_);
    for (const auto& group : groups_) {
        auto* chip = new BuilderChip(QString::fromStdString(group.name), false, [this, id = group.id] {
            // A press toggles membership, and new ids go to the end, which gives the summary its
            // order. With "a" chosen, pressing b gives a, b; pressing a leaves b; pressing b again
            // empties the list, which means everyone.
            auto& ids = config_.visibleTeamIds;
            if (std::find(ids.begin(), ids.end(), id) == ids.end()) ids.push_back(id);
            else std::erase(ids, id);
            emit edited();
        });
        chip->setObjectName(QStringLiteral("visible-") + QString::fromStdString(group.id));
        flow->addWidget(chip);
        groupChips_.emplace_back(group.id, chip);
    }
    auto* line = new QHBoxLayout();
    line->setSpacing(6);
    line->addWidget(new KavrelIcon(Lucide::eye, 13, KavrelColor::textSecondary), 0, Qt::AlignVCenter);
    summary_ = new KavrelLabel(QString(), KavrelTextStyle::caption, KavrelColor::textSecondary);
    summary_->setObjectName(QStringLiteral("builderVisibilitySummary"));
    summary_->setWrapping(true);
    line->addWidget(summary_, 1);
    block->addLayout(line);
}

void BuilderVisibilityBlock::refresh() {
    const auto& ids = config_.visibleTeamIds;
    everyone_->setActive(ids.empty());
    for (const auto& [id, chip] : groupChips_) chip->setActive(std::find(ids.begin(), ids.end(), id) != ids.end());
    summary_->setText(summary());
}

// Ids without a matching group are skipped. If that leaves no name at all, a general note is shown
// instead of a sentence with an empty list of names.
QString BuilderVisibilityBlock::summary() const {
    const KavrelCopy& copy = KavrelCopy::shared();
    if (config_.visibleTeamIds.empty()) return copy.text("mac.tb_visible_all_note");
    QStringList names;
    for (const auto& id : config_.visibleTeamIds) {
        const auto group = std::find_if(groups_.begin(), groups_.end(), [&](const SubTeam& team) { return team.id == id; });
        if (group != groups_.end()) names << QString::fromStdString(group->name);
    }
    if (names.isEmpty()) return copy.text("mac.tb_visible_groups_note");
    return copy.text("mac.tb_visible_only_for", {{u"names", names.join(QStringLiteral(", "))}});
}

}  // namespace kavrel
