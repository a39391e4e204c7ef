/*
 * Shows config_.conversationTypes as chips, active where the id matches config_.selectedTypeId.
 * Selecting or removing a type writes to the settings and emits edited(), after which the listener
 * has to call refresh() to bring the chips in line. Removing the selected type also moves the
 * selection, so that it does not keep naming a type that is gone. As the selection is stored by
 * id, types with equal ids are active together.
 */
#include "Kavrel/Features/Templates/BuilderTypesBlock.hpp"

#include "Kavrel/Copy/KavrelCopy.hpp"
#include "Kavrel/DesignSystem/KeyedWidgetList.hpp"
#include "Kavrel/Features/Templates/BuilderAddButton.hpp"
#include "Kavrel/Features/Templates/BuilderBlock.hpp"
#include "Kavrel/Features/Templates/BuilderChip.hpp"
#include "Kavrel/Features/Templates/BuilderInlineAdd.hpp"
#include "Kavrel/Features/Templates/EntryKeys.hpp"

#include <QVBoxLayout>
#include <algorithm>

namespace kavrel {

BuilderTypesBlock::BuilderTypesBlock(TemplateBuilderConfig& config, BuilderInlineAdd* add, QWidget* parent)
    : QWidget(parent), config_(config) {
    const KavrelCopy& copy = KavrelCopy::shared();
    QVBoxLayout* block = BuilderBlock::layoutOf(this);
    BuilderBlock::labelWithHelp(block, copy.text("mac.tb_type"), copy.text("mac.tb_type_help"))
        ->setObjectName(QStringLiteral("typeHelp"));
    QWidget* types = BuilderBlock::listHolder(block);
    types->setObjectName(QStringLiteral("builderTypes"));
    chips_ = BuilderBlock::chipFlow(types);
    addChip_ = new BuilderAddButton(BuilderAddButton::Form::chip, copy.text("mac.tb_own"), [this] { emit addRequested(); });
    addChip_->setObjectName(QStringLiteral("addType"));
    block->addWidget(add);
}

BuilderTypesBlock::~BuilderTypesBlock() = default;

// The answer depends on the length of the list, so adding or removing one type can change it for
// another.
bool BuilderTypesBlock::removable(const TemplateBuilderConfig::IdLabel& type) const {
    // The last type cannot be removed.
    return type.custom.value_or(false) && config_.conversationTypes.size() > 1;
}

std::vector<std::string> BuilderTypesBlock::keys() const {
    // A chip's x is made with it, so a type that gains or loses its x gets a chip of its own.
    std::vector<std::vector<std::string>> entries;
    // When a second type joins a lone own type, the last field of the first goes from "" to
    // "removable", and refresh() then sees a different entry for it.
    for (const auto& type : config_.conversationTypes)
        entries.push_back({type.id, type.label, removable(type) ? "removable" : ""});
    return EntryKeys::of(entries);
}

BuilderChip* BuilderTypesBlock::makeChip(const TemplateBuilderConfig::IdLabel& type, const std::string& key) {
    std::function<void()> onRemove;
    if (removable(type)) onRemove = [this, key] { remove(key); };
    auto* chip = new BuilderChip(QString::fromStdString(type.label), false,
                                 [this, key] {
                                     const auto index = EntryKeys::find(keys(), key);
                                     if (!index) return;
                                     // Stores the id and not the key, so the selection survives a
                                     // change of label. Pressing the chip that is already selected
                                     // emits edited() as well.
                                     config_.selectedTypeId = config_.conversationTypes[*index].id;
                                     emit edited();
                                 },
                                 std::move(onRemove));
    chip->setObjectName(QStringLiteral("type-") + QString::fromStdString(type.id));
    return chip;
}

void BuilderTypesBlock::refresh() {
    const auto& types = config_.conversationTypes;
    const std::vector<std::string> shownKeys = keys();
    const std::vector<QWidget*> chips = chips_->sync(
        shownKeys, [&](const std::string& key) { return makeChip(types[*EntryKeys::find(shownKeys, key)], key); },
        {addChip_});
    // The cast is unchecked: it relies on the first types.size() widgets being the ones from
    // makeChip(), in the order of the types.
    for (std::size_t i = 0; i < types.size(); ++i)
        static_cast<BuilderChip*>(chips[i])->setActive(types[i].id == config_.selectedTypeId);
}

void BuilderTypesBlock::remove(const std::string& key) {
    const auto index = EntryKeys::find(keys(), key);
    if (!index) return;
    auto& types = config_.conversationTypes;
    // Copied before the erase, which destroys or overwrites the element that holds the id.
    const std::string id = types[*index].id;
    types.erase(types.begin() + std::ptrdiff_t(*index));
    const bool stillThere = std::any_of(types.begin(), types.end(), [&](const auto& type) { return type.id == id; });
    // The selection moves only when no other type has the same id. Removing the selected b from a,
    // b, c selects a; removing one b from b, b keeps b selected. An empty list gives an empty id,
    // since front() may not be called on it.
    if (config_.selectedTypeId == id && !stillThere) config_.selectedTypeId = types.empty() ? std::string() : types.front().id;
    emit edited();
}

}  // namespace kavrel
