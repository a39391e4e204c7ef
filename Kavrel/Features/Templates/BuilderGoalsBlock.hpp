#pragma once

#include "KavrelCore/Templates/TemplateBuilderConfig.hpp"

#include <QWidget>
#include <memory>
#include <string>
#include <vector>

namespace kavrel {

class BuilderAddButton;
class BuilderInlineAdd;
class KeyedWidgetList;

/// The goals block of the template builder: one chip per goal, active while the goal is on;
/// own goals carry an x (also the last one). The add chip opens `add` (placed under the chips).
class BuilderGoalsBlock final : public QWidget {
    Q_OBJECT
public:
    BuilderGoalsBlock(TemplateBuilderConfig& config, BuilderInlineAdd* add, QWidget* parent = nullptr);
    ~BuilderGoalsBlock() override;

    /// Brings the chips up to date with the settings, in place.
    void refresh();

signals:
    /// The block changed the settings.
    void edited();
    /// The add chip was pressed.
    void addRequested();

private:
    /// The keys of the chips (`EntryKeys`), so each acts on its own goal among equal ids.
    std::vector<std::string> keys() const;
    QWidget* makeChip(const TemplateBuilderConfig::Toggleable& goal, const std::string& key);

    TemplateBuilderConfig& config_;
    std::unique_ptr<KeyedWidgetList> chips_;
    BuilderAddButton* addChip_ = nullptr;
};

}  // namespace kavrel
