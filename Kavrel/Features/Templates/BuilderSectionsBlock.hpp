#pragma once

#include "KavrelCore/Templates/TemplateBuilderConfig.hpp"

#include <QWidget>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kavrel {

class BuilderInlineAdd;
class KeyedWidgetList;
class SectionRow;

/// The sections block of the template builder: one row per section, in report order, numbered
/// while on; rows move by their arrows or by dragging one onto another; own sections can be
/// removed. The add row opens `add` (placed under it).
class BuilderSectionsBlock final : public QWidget {
    Q_OBJECT
public:
    BuilderSectionsBlock(TemplateBuilderConfig& config, BuilderInlineAdd* add, QWidget* parent = nullptr);
    ~BuilderSectionsBlock() override;

    /// Brings the rows up to date with the settings, in place.
    void refresh();

    /// Moves a dragged section to the place of the section that row `ontoKey` shows. The dragged
    /// one is the section of row `draggedKey` when the drag came from a row of this list, else
    /// the first section with `draggedId`. False when either names no section or both are the same.
    bool dropSection(const std::optional<std::string>& draggedId, const std::optional<std::string>& draggedKey,
                     const std::string& ontoKey);
    /// Outlines the row with key `rowKey` (none: no row) as where a drag would land.
    void setDropTarget(const std::optional<std::string>& rowKey);
    /// Clears the drop target only when it is still the row `rowKey`.
    void leaveDropTarget(const std::string& rowKey);
    /// The id of the section whose row a drag hovers over.
    std::optional<std::string> dropTargetSectionId() const;

signals:
    /// The block changed the settings.
    void edited();
    /// The add row was pressed.
    void addRequested();

private:
    /// The keys of the rows (`EntryKeys`), so each acts on its own section among equal ids.
    std::vector<std::string> keys() const;
    QWidget* makeRow(const TemplateBuilderConfig::Toggleable& section, const std::string& key);

    TemplateBuilderConfig& config_;
    std::unique_ptr<KeyedWidgetList> rows_;
    std::vector<SectionRow*> shownRows_;
    std::optional<std::string> dropTargetRowKey_;
};

}  // namespace kavrel
