/*
 * Lists config_.terms as chips that offer removal only: pressing the x finds the term by key,
 * erases it and emits edited(). The listener then has to call refresh(), which syncs the chips
 * with the list and hides their holder when no terms are left. New terms come from outside this
 * block, asked for through addRequested().
 */
#include "Kavrel/Features/Templates/BuilderTermsBlock.hpp"

#include "Kavrel/Copy/KavrelCopy.hpp"
#include "Kavrel/DesignSystem/KavrelColor.hpp"
#include "Kavrel/DesignSystem/KavrelSurface.hpp"
#include "Kavrel/DesignSystem/KeyedWidgetList.hpp"
#include "Kavrel/DesignSystem/PlainButton.hpp"
#include "Kavrel/Features/Templates/BoldLeadText.hpp"
#include "Kavrel/Features/Templates/BuilderAddButton.hpp"
#include "Kavrel/Features/Templates/BuilderBlock.hpp"
#include "Kavrel/Features/Templates/BuilderIconButtons.hpp"
#include "Kavrel/Features/Templates/BuilderInlineAdd.hpp"
#include "Kavrel/Features/Templates/EntryKeys.hpp"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace kavrel {

BuilderTermsBlock::BuilderTermsBlock(TemplateBuilderConfig& config, BuilderInlineAdd* add, int chipWidth, QWidget* parent)
    : QWidget(parent), config_(config), chipWidth_(chipWidth) {
    const KavrelCopy& copy = KavrelCopy::shared();
    QVBoxLayout* block = BuilderBlock::layoutOf(this);
    BuilderBlock::labelWithHelp(block, copy.text("mac.tb_terms"), copy.text("mac.tb_terms_help"))
        ->setObjectName(QStringLiteral("termHelp"));
    auto* addRow = new BuilderAddButton(BuilderAddButton::Form::row, copy.text("mac.tb_term_add"),
                                        [this] { emit addRequested(); });
    addRow->setObjectName(QStringLiteral("addTerm"));
    block->addWidget(addRow, 0, Qt::AlignLeft);
    block->addWidget(add);
    terms_ = BuilderBlock::listHolder(block);
    terms_->setObjectName(QStringLiteral("builderTerms"));
    chips_ = BuilderBlock::chipFlow(terms_);
}

BuilderTermsBlock::~BuilderTermsBlock() = default;

std::vector<std::string> BuilderTermsBlock::keys() const {
    std::vector<std::vector<std::string>> entries;
    // The "=" keeps a missing afk apart from an empty one, because their chips differ: a missing
    // one gives "" here and "term" as the lead text, an empty one gives "=" here and an empty lead
    // text.
    for (const auto& term : config_.terms)
        entries.push_back({term.id.value_or(""), term.afk ? "=" + *term.afk : "", term.betekenis});
    return EntryKeys::of(entries);
}

QWidget* BuilderTermsBlock::makeChip(const TemplateBuilderConfig::Term& term, const std::string& key) {
    auto* chip = new KavrelSurface(KavrelSurface::Look{KavrelColor::grouped, 8, std::nullopt, std::nullopt});
    chip->setObjectName(QStringLiteral("term-") + QString::fromStdString(term.id.value_or("")));
    // The limit covers the whole chip, x and margins included: at 200, the margins of 9 on both
    // sides and the spacing of 6 leave 176 for the text and the x together.
    chip->setMaximumWidth(chipWidth_);
    auto* row = new QHBoxLayout(chip);
    row->setContentsMargins(9, 5, 9, 5);
    row->setSpacing(6);
    row->addWidget(new BoldLeadText(QString::fromStdString(term.afk.value_or("term")),
                                    QStringLiteral(" = ") + QString::fromStdString(term.betekenis),
                                    KavrelTextStyle::caption, KavrelColor::textPrimary, false));
    // Erasing an earlier term moves the positions of the later ones, so the x looks its term up at
    // the moment of the press and does nothing when it is gone.
    row->addWidget(BuilderIconButtons::remove([this, key] {
        if (const auto index = EntryKeys::find(keys(), key)) {
            config_.terms.erase(config_.terms.begin() + std::ptrdiff_t(*index));
            emit edited();
        }
    }));
    return chip;
}

void BuilderTermsBlock::refresh() {
    // A term is never edited, only added or removed: its chip is made once.
    const auto& terms = config_.terms;
    const std::vector<std::string> shownKeys = keys();
    // The lookup is dereferenced unchecked because the keys given to the lambda are expected to
    // come from shownKeys itself.
    chips_->sync(shownKeys, [&](const std::string& key) { return makeChip(terms[*EntryKeys::find(shownKeys, key)], key); });
    // A hidden widget takes no room in a Qt layout, so an empty list leaves no gap.
    terms_->setVisible(!terms.empty());
}

}  // namespace kavrel
