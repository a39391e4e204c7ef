/*
 * Shows config_.sections as rows and turns toggles, arrow moves, removals and drops into changes
 * of that list, whose order is the order of the rows. After a change it emits edited(), and the
 * listener has to call refresh() to update the rows; the constructor makes none, so a first
 * refresh() is needed too. Rows are addressed by key, as positions shift. The drop target is also
 * kept by key, which lets refresh() put the highlight back on the right row.
 */
#include "Kavrel/Features/Templates/BuilderSectionsBlock.hpp"

#include "Kavrel/Copy/KavrelCopy.hpp"
#include "Kavrel/DesignSystem/KeyedWidgetList.hpp"
#include "Kavrel/Features/Templates/BuilderAddButton.hpp"
#include "Kavrel/Features/Templates/BuilderBlock.hpp"
#include "Kavrel/Features/Templates/BuilderInlineAdd.hpp"
#include "Kavrel/Features/Templates/EntryKeys.hpp"
#include "Kavrel/Features/Templates/SectionRow.hpp"

#include <QVBoxLayout>
#include <algorithm>

namespace kavrel {

// The block keeps a reference to config, so the settings have to outlive it.
BuilderSectionsBlock::BuilderSectionsBlock(TemplateBuilderConfig& config, BuilderInlineAdd* add, QWidget* parent)
    : QWidget(parent), config_(config) {
    const KavrelCopy& copy = KavrelCopy::shared();
    QVBoxLayout* block = BuilderBlock::layoutOf(this);
    block->addWidget(BuilderBlock::label(copy.text("mac.tb_sections"), false));
    block->addWidget(BuilderBlock::mutedNote(copy.text("mac.tb_sections_sub")));
    QWidget* sections = BuilderBlock::listHolder(block);
    sections->setObjectName(QStringLiteral("builderSections"));
    rows_ = std::make_unique<KeyedWidgetList>(sections->layout());
    auto* addRow = new BuilderAddButton(BuilderAddButton::Form::row, copy.text("mac.tb_own_section"),
                                        [this] { emit addRequested(); });
    addRow->setObjectName(QStringLiteral("addSection"));
    block->addWidget(addRow, 0, Qt::AlignLeft);
    block->addWidget(add);
}

// Defined here because the unique_ptr needs the full KeyedWidgetList type, which the header only
// forward declares.
BuilderSectionsBlock::~BuilderSectionsBlock() = default;

std::vector<std::string> BuilderSectionsBlock::keys() const {
    // The label and the "eigen" badge with its remove button are made with the row.
    std::vector<std::vector<std::string>> entries;
    // The on flag is no part of the entry: refresh() passes it to the existing row through
    // setContent().
    for (const auto& section : config_.sections)
        entries.push_back({section.id, section.label, section.custom.value_or(false) ? "own" : ""});
    return EntryKeys::of(entries);
}

QWidget* BuilderSectionsBlock::makeRow(const TemplateBuilderConfig::Toggleable& section, const std::string& key) {
    // Each action finds its own section again by the row's key, when it is still there.
    const auto act = [this, key](auto change) {
        // key and change are captured by value, as the callback runs long after makeRow() has
        // returned. A key that no longer matches makes it do nothing, and edited() is not emitted.
        return [this, key, change] {
            if (const auto index = EntryKeys::find(keys(), key)) {
                change(*index);
                emit edited();
            }
        };
    };
    SectionRow::Actions actions;
    actions.toggle = act([this](std::size_t index) { config_.sections[index].on = !config_.sections[index].on; });
    actions.moveUp = act([this](std::size_t index) { config_.moveSectionAt(index, true); });
    actions.moveDown = act([this](std::size_t index) { config_.moveSectionAt(index, false); });
    actions.remove = act([this](std::size_t index) { config_.sections.erase(config_.sections.begin() + std::ptrdiff_t(index)); });
    actions.dragEntered = [this, key] { setDropTarget(key); };
    actions.dragLeft = [this, key] { leaveDropTarget(key); };
    actions.dropped = [this, key](const std::optional<std::string>& dragged, const std::optional<std::string>& draggedKey) {
        return dropSection(dragged, draggedKey, key);
    };
    return new SectionRow(section, key, std::nullopt, false, false, std::move(actions));
}

void BuilderSectionsBlock::refresh() {
    const auto& sections = config_.sections;
    const std::vector<std::string> shownKeys = keys();
    const std::vector<QWidget*> rows = rows_->sync(shownKeys, [&](const std::string& key) {
        return makeRow(sections[*EntryKeys::find(shownKeys, key)], key);
    });
    // Rebuilt on each refresh, so that setDropTarget() walks the rows of the present sections and
    // not those of removed ones.
    shownRows_.clear();
    int onCount = 0;
    const int last = int(sections.size()) - 1;
    for (int index = 0; index <= last; ++index) {
        const auto& section = sections[std::size_t(index)];
        auto* row = static_cast<SectionRow*>(rows[std::size_t(index)]);
        // Only sections that are on are counted: on, off, on gives 1, no number, 2. A single
        // section is both first and last.
        row->setContent(section.on, section.on ? std::optional(++onCount) : std::nullopt, index == 0, index == last);
        row->setDropHighlight(dropTargetRowKey_ == row->key());
        shownRows_.push_back(row);
    }
}

bool BuilderSectionsBlock::dropSection(const std::optional<std::string>& draggedId,
                                       const std::optional<std::string>& draggedKey, const std::string& ontoKey) {
    if (!draggedId && !draggedKey) return false;
    auto& sections = config_.sections;
    const std::vector<std::string> shownKeys = keys();
    // Positions, with the end of the list for none.
    const std::size_t none = sections.size();
    std::size_t from = draggedKey ? EntryKeys::find(shownKeys, *draggedKey).value_or(none) : none;
    // A key that is no longer in the list also falls back to the id. When no section has that id,
    // end() - begin() is the size of the list, which equals none.
    if (from == none && draggedId) {
        const auto first = std::find_if(sections.begin(), sections.end(),
                                        [&](const TemplateBuilderConfig::Toggleable& s) { return s.id == *draggedId; });
        from = std::size_t(first - sections.begin());
    }
    const std::size_t to = EntryKeys::find(shownKeys, ontoKey).value_or(none);
    if (from == none || to == none || from == to) return false;
    auto moved = std::move(sections[from]);
    sections.erase(sections.begin() + std::ptrdiff_t(from));
    // The target position was taken before the erase and is used unchanged, so the moved section
    // gets the target's old place in both directions. With A B C D, dropping A on C (0 to 2) gives
    // B C A D, and D on B (3 to 1) gives A D B C. As it is at most the old size minus 1, it is
    // still a valid insert position after the erase.
    sections.insert(sections.begin() + std::ptrdiff_t(to), std::move(moved));
    emit edited();
    return true;
}

// Looks the key up in the present list, so a target whose section is gone gives none.
std::optional<std::string> BuilderSectionsBlock::dropTargetSectionId() const {
    if (!dropTargetRowKey_) return std::nullopt;
    const auto index = EntryKeys::find(keys(), *dropTargetRowKey_);
    if (!index) return std::nullopt;
    return config_.sections[*index].id;
}

void BuilderSectionsBlock::setDropTarget(const std::optional<std::string>& rowKey) {
    dropTargetRowKey_ = rowKey;
    // An empty rowKey equals no row's key, so passing none clears the highlight everywhere.
    for (SectionRow* row : shownRows_) row->setDropHighlight(rowKey == row->key());
}

void BuilderSectionsBlock::leaveDropTarget(const std::string& rowKey) {
    // Another row may have taken the drag already.
    if (dropTargetRowKey_ == rowKey) setDropTarget(std::nullopt);
}

}  // namespace kavrel
