/*
 * Shows config_.goals as chips and writes each press straight back into that list. A press finds
 * its goal again by key, changes or erases it and emits edited(); the chips are brought in line
 * only by refresh(), so whoever listens to edited() has to call it. The constructor makes no goal
 * chips, so a first refresh() is needed too. The add chip leaves the settings alone and only emits
 * addRequested().
 */
#include "Kavrel/Features/Templates/BuilderGoalsBlock.hpp"

#include "Kavrel/Copy/KavrelCopy.hpp"
#include "Kavrel/DesignSystem/KeyedWidgetList.hpp"
#include "Kavrel/Features/Templates/BuilderAddButton.hpp"
#include "Kavrel/Features/Templates/BuilderBlock.hpp"
#include "Kavrel/Features/Templates/BuilderChip.hpp"
#include "Kavrel/Features/Templates/BuilderInlineAdd.hpp"
#include "Kavrel/Features/Templates/EntryKeys.hpp"

#include <QVBoxLayout>

namespace kavrel {

BuilderGoalsBlock::BuilderGoalsBlock(TemplateBuilderConfig& config, BuilderInlineAdd* add, QWidget* parent)
    : QWidget(parent), config_(config) {
    const KavrelCopy& copy = KavrelCopy::shared();
    QVBoxLayout* block = BuilderBlock::layoutOf(this);
    block->addWidget(BuilderBlock::label(copy.text("mac.tb_goal"), false));
    block->addWidget(BuilderBlock::mutedNote(copy.text("mac.tb_goal_sub")));
    QWidget* goals = BuilderBlock::listHolder(block);
    goals->setObjectName(QStringLiteral("builderGoals"));
    chips_ = BuilderBlock::chipFlow(goals);
    addChip_ = new BuilderAddButton(BuilderAddButton::Form::chip, copy.text("mac.tb_own"), [this] { emit addRequested(); });
    addChip_->setObjectName(QStringLiteral("addGoal"));
    block->addWidget(add);
}

BuilderGoalsBlock::~BuilderGoalsBlock() = default;

// The on flag is left out, so toggling a goal keeps its key and refresh() only has to switch the
// chip's active state.
std::vector<std::string> BuilderGoalsBlock::keys() const {
    std::vector<std::vector<std::string>> entries;
    for (const auto& goal : config_.goals) entries.push_back({goal.id, goal.label, goal.custom.value_or(false) ? "own" : ""});
    return EntryKeys::of(entries);
}

// The callbacks hold the key and not an index, because removing a goal shifts the later ones: with
// three goals, erasing index 0 moves index 2 to 1. When the key is no longer found, the press does
// nothing.
QWidget* BuilderGoalsBlock::makeChip(const TemplateBuilderConfig::Toggleable& goal, const std::string& key) {
    std::function<void()> onRemove;
    if (goal.custom.value_or(false)) {
        onRemove = [this, key] {
            if (const auto index = EntryKeys::find(keys(), key)) {
                config_.goals.erase(config_.goals.begin() + std::ptrdiff_t(*index));
                emit edited();
            }
        };
    }
    auto* chip = new BuilderChip(QString::fromStdString(goal.label), false,
                                 [this, key] {
                                     if (const auto index = EntryKeys::find(keys(), key)) {
                                         config_.goals[*index].on = !config_.goals[*index].on;
                                         emit edited();
                                     }
                                 },
                                 std::move(onRemove));
    chip->setObjectName(QStringLiteral("goal-") + QString::fromStdString(goal.id));
    return chip;
}

void BuilderGoalsBlock::refresh() {
    const auto& goals = config_.goals;
    const std::vector<std::string> shownKeys = keys();
    const std::vector<QWidget*> chips = chips_->sync(
        shownKeys, [&](const std::string& key) { return makeChip(goals[*EntryKeys::find(shownKeys, key)], key); },
        {addChip_});
    // Relies on sync returning the widgets in the order of the keys, so that chips[i] belongs to
    // goals[i]. Chips are made inactive and get their state here.
    for (std::size_t i = 0; i < goals.size(); ++i) static_cast<BuilderChip*>(chips[i])->setActive(goals[i].on);
}

}  // namespace kavrel
