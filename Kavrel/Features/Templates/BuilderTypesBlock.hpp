#pragma once

#include "KavrelCore/Templates/TemplateBuilderConfig.hpp"

#include <QWidget>
#include <memory>
#include <string>
#include <vector>

namespace kavrel {

class BuilderAddButton;
class BuilderChip;
class BuilderInlineAdd;
class KeyedWidgetList;

/// The conversation-type block of the template builder: one chip per type, the chosen one
/// active, own types with an x while more than one type is left; an info button with its help
/// note; the add chip, which opens `add` (placed under the chips).
class BuilderTypesBlock final : public QWidget {
    Q_OBJECT
public:
    BuilderTypesBlock(TemplateBuilderConfig& config, BuilderInlineAdd* add, QWidget* parent = nullptr);
    ~BuilderTypesBlock() override;

    /// Brings the chips up to date with the settings, in place.
    void refresh();

signals:
    /// The block changed the settings.
    void edited();
    /// The add chip was pressed.
    void addRequested();

private:
    // The keys of the chips (`EntryKeys`): a chip keeps showing its own type and acts on it,
    // also where stored settings repeat an id.
    std::vector<std::string> keys() const;
    bool removable(const TemplateBuilderConfig::IdLabel& type) const;
    BuilderChip* makeChip(const TemplateBuilderConfig::IdLabel& type, const std::string& key);
    /// Removes the type of the chip with `key`; a removed choice goes to the first type left.
    void remove(const std::string& key);

    TemplateBuilderConfig& config_;
    std::unique_ptr<KeyedWidgetList> chips_;
    BuilderAddButton* addChip_ = nullptr;
};

}  // namespace kavrel
