// The sheet's blocks after the first five: sections, quotes, style, terms, context, visibility.
#include "Kavrel/Copy/KavrelCopy.hpp"
#include "Kavrel/DesignSystem/FlowLayout.hpp"
#include "Kavrel/DesignSystem/KavrelColor.hpp"
#include "Kavrel/DesignSystem/KavrelFont.hpp"
#include "Kavrel/DesignSystem/KavrelIcon.hpp"
#include "Kavrel/DesignSystem/KavrelLabel.hpp"
#include "Kavrel/DesignSystem/KavrelScrollBars.hpp"
#include "Kavrel/DesignSystem/KavrelShapes.hpp"
#include "Kavrel/DesignSystem/KavrelSurface.hpp"
#include "Kavrel/DesignSystem/V7PillToggle.hpp"
#include "Kavrel/DesignSystem/PlainButton.hpp"
#include "Kavrel/Features/Templates/BoldLeadText.hpp"
#include "Kavrel/Features/Templates/BuilderAddButton.hpp"
#include "Kavrel/Features/Templates/BuilderChip.hpp"
#include "Kavrel/Features/Templates/BuilderIconButtons.hpp"
#include "Kavrel/Features/Templates/EntryKeys.hpp"
#include "Kavrel/DesignSystem/KeyedWidgetList.hpp"
#include "Kavrel/Features/Templates/SectionRow.hpp"
#include "Kavrel/Features/Templates/TemplateBuilderSheet.hpp"
#include "Kavrel/Features/Templates/TemplatePreviewPane.hpp"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QPainter>
#include <QPlainTextEdit>
#include <QVBoxLayout>
#include <algorithm>

namespace kavrel {
namespace {


// The wide letter spacing and capitals set these apart as headings inside a block. The label has
// no parent until a layout takes it.
QWidget* subLabel(const QString& text) {
    KavrelTextFormat format = KavrelTextFormat::inter(11, 700, false, 1.21);
    format.upperCase = true;
    return new KavrelLabel(text, format, KavrelColor::textSecondary);
}

/// The context box: a rounded field frame on the canvas around the editor and its placeholder.
class ContextBox final : public QWidget {
public:
    using QWidget::QWidget;

protected:
    // The fill and the outline use the same radius of 16, so the border follows the edge of the
    // fill.
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.fillPath(KavrelShapes::continuousRect(rect(), 16), KavrelColor::canvas.color());
        KavrelShapes::strokeInsideRect(painter, rect(), 16, 1, KavrelColor::borderControl.color());
    }
};

}  // namespace

// Builds only the fixed frame of the block. The rows come from fillSections(), which needs the
// `sectionList_` made here, so this has to run first.
void TemplateBuilderSheet::sectionsSection(QVBoxLayout* editor) {
    QVBoxLayout* block = newBlock(editor);
    block->addWidget(builderLabel(KavrelCopy::shared().text("mac.tb_sections"), false));
    block->addWidget(mutedNote(KavrelCopy::shared().text("mac.tb_sections_sub")));
    QWidget* sections = listHolder(block);
    sections->setObjectName(QStringLiteral("builderSections"));
    sectionList_ = std::make_unique<KeyedWidgetList>(sections->layout());
    auto* add = new BuilderAddButton(BuilderAddButton::Form::row, KavrelCopy::shared().text("mac.tb_own_section"),
                                     [this] { beginAdd(AddKind::section); });
    add->setObjectName(QStringLiteral("addSection"));
    block->addWidget(add, 0, Qt::AlignLeft);
    block->addWidget(inlineAdd(AddKind::section));
}

// The on state is left out of the key, so switching a section on or off keeps its row, while
// another label gives a new key and with it a new row. An own section "a" labelled "Plan" reads
// "1:a4:Plan3:own#1"; built in, it reads "1:a4:Plan0:#1".
std::vector<std::string> TemplateBuilderSheet::sectionKeys() const {
    // The label and the "eigen" badge with its remove button are made with the row.
    std::vector<std::vector<std::string>> entries;
    for (const auto& section : config_.sections)
        entries.push_back({section.id, section.label, section.custom.value_or(false) ? "own" : ""});
    return EntryKeys::of(entries);
}

// Works in two passes: the first matches the rows to the keys and describes how to make a missing
// one, the second gives each row, kept or new, its current state. State set only while making a
// row would go stale on the rows that are kept.
void TemplateBuilderSheet::fillSections() {
    const auto& sections = config_.sections;
    const std::vector<std::string> keys = sectionKeys();
    const std::vector<QWidget*> rows = sectionList_->sync(keys, [&](const std::string& key) -> QWidget* {
        // The result is dereferenced unchecked, which relies on the list asking only for keys from
        // `keys`.
        const auto& section = sections[*EntryKeys::find(keys, key)];
        // Each action finds its own section again by the row's key, when it is still there.
        const auto act = [this, key](auto change) {
            return [this, key, change] {
                if (const auto index = EntryKeys::find(sectionKeys(), key)) {
                    change(*index);
                    changed();
                }
            };
        };
        SectionRow::Actions actions;
        actions.toggle = act([this](std::size_t index) { config_.sections[index].on = !config_.sections[index].on; });
        // The flag gives the direction: true moves the section up, false moves it down.
        actions.moveUp = act([this](std::size_t index) { config_.moveSectionAt(index, true); });
        actions.moveDown = act([this](std::size_t index) { config_.moveSectionAt(index, false); });
        actions.remove = act([this](std::size_t index) {
            config_.sections.erase(config_.sections.begin() + std::ptrdiff_t(index));
        });
        actions.dragEntered = [this, key] { setDropTarget(key); };
        actions.dragLeft = [this, key] { leaveDropTarget(key); };
        actions.dropped = [this, key](const std::optional<std::string>& dragged,
                                      const std::optional<std::string>& draggedKey) {
            return dropSection(dragged, draggedKey, key);
        };
        // The number and the first and last flags are placeholders here; the loop below sets them
        // for new and kept rows alike.
        return new SectionRow(section, key, std::nullopt, false, false, std::move(actions));
    });
    // These are plain pointers for setDropTarget() to walk over, so they are collected anew after
    // every sync, leaving out rows that no longer belong to the list.
    sectionRows_.clear();
    int onCount = 0;
    // Signed on purpose: without sections `last` is -1 and the loop does not run. A single section
    // is both first and last, so neither of its arrows is available.
    const int last = int(sections.size()) - 1;
    for (int index = 0; index <= last; ++index) {
        const auto& section = sections[std::size_t(index)];
        auto* row = static_cast<SectionRow*>(rows[std::size_t(index)]);
        // Only sections that are on are counted: on, off, on gives 1, no number, 2.
        row->setContent(section.on, section.on ? std::optional(++onCount) : std::nullopt, index == 0, index == last);
        // The highlight is set again from the stored key, so it survives a refill during a drag.
        // Without a target the comparison is false for each row.
        row->setDropHighlight(dropTargetRowKey_ == row->key());
        sectionRows_.push_back(row);
    }
}

// Moves the dragged section to the place of the row it was dropped on. The answer is true only
// when the order changed; an unknown section, a target that has gone or a drop on itself leaves
// the settings alone and returns false.
bool TemplateBuilderSheet::dropSection(const std::optional<std::string>& draggedId,
                                       const std::optional<std::string>& draggedKey, const std::string& ontoKey) {
    if (!draggedId && !draggedKey) return false;
    auto& sections = config_.sections;
    const std::vector<std::string> keys = sectionKeys();
    // The row key comes first because it tells apart sections with the same id. The id is the
    // fallback for a drag without a key or with one that no longer matches, and then the first
    // section with that id is taken.
    std::optional<std::size_t> from = draggedKey ? EntryKeys::find(keys, *draggedKey) : std::nullopt;
    if (!from && draggedId) {
        const auto first = std::find_if(sections.begin(), sections.end(),
                                        [&](const TemplateBuilderConfig::Toggleable& s) { return s.id == *draggedId; });
        if (first != sections.end()) from = std::size_t(first - sections.begin());
    }
    const std::optional<std::size_t> to = EntryKeys::find(keys, ontoKey);
    if (!from || !to || *from == *to) return false;
    // `to` is the position before the removal, and the section ends up at exactly that index. In A
    // B C D, dropping A on C removes A and inserts at 2, giving B C A D; dropping D on B gives A D
    // B C. So a move down lands after the target and a move up before it. After the removal `to`
    // is at most the new size, which is still a valid place to insert.
    auto moved = std::move(sections[*from]);
    sections.erase(sections.begin() + std::ptrdiff_t(*from));
    sections.insert(sections.begin() + std::ptrdiff_t(*to), std::move(moved));
    changed();
    return true;
}

// Translates the highlighted row's key into a section id. The key is checked against the current
// settings, so a target whose section has gone gives none.
std::optional<std::string> TemplateBuilderSheet::dropTargetSectionId() const {
    if (!dropTargetRowKey_) return std::nullopt;
    const auto index = EntryKeys::find(sectionKeys(), *dropTargetRowKey_);
    if (!index) return std::nullopt;
    return config_.sections[*index].id;
}

// Passing none clears the highlight everywhere. As keys are unique within the list, at most one
// row matches.
void TemplateBuilderSheet::setDropTarget(const std::optional<std::string>& rowKey) {
    dropTargetRowKey_ = rowKey;
    for (SectionRow* row : sectionRows_) row->setDropHighlight(rowKey == row->key());
}

void TemplateBuilderSheet::leaveDropTarget(const std::string& rowKey) {
    // Another row may have taken the drag already.
    if (dropTargetRowKey_ == rowKey) setDropTarget(std::nullopt);
}

void TemplateBuilderSheet::quotesSection(QVBoxLayout* editor) {
    QVBoxLayout* block = newBlock(editor);
    block->addWidget(builderLabel(KavrelCopy::shared().text("record.template_section_label"), false));
    auto* row = new QHBoxLayout();
    row->setSpacing(12);
    auto* text = new QVBoxLayout();
    text->setSpacing(1);
    auto* title = new KavrelLabel(KavrelCopy::shared().text("mac.tb_quotes"),
                                  KavrelTextFormat::of(KavrelTextStyle::subtext).withWeight(600), KavrelColor::textPrimary);
    title->setWrapping(true);
    text->addWidget(title);
    auto* sub = new KavrelLabel(KavrelCopy::shared().text("mac.tb_quotes_sub"), KavrelTextStyle::caption,
                                KavrelColor::textSecondary);
    sub->setWrapping(true);
    text->addWidget(sub);
    row->addLayout(text, 1);
    // The button takes the press and changes the setting; the pill inside it is only its face and
    // gets its new state from fillQuotes().
    auto* toggle = new PlainButton(KavrelCopy::shared().text("mac.tb_quotes"), [this] {
        config_.literalQuotes = !config_.literalQuotes;
        changed();
    });
    toggle->setObjectName(QStringLiteral("builderQuotes"));
    auto* face = new QHBoxLayout(toggle);
    face->setContentsMargins(0, 0, 0, 0);
    face->addWidget(new V7PillToggle(config_.literalQuotes));
    quotesToggle_ = toggle;
    row->addWidget(toggle, 0, Qt::AlignVCenter);
    block->addLayout(row);
}

// The pill is not kept in a member but looked up among the button's children, so it has to stay
// inside the button.
void TemplateBuilderSheet::fillQuotes() {
    if (auto* pill = quotesToggle_->findChild<V7PillToggle*>()) pill->setOn(config_.literalQuotes);
}

void TemplateBuilderSheet::styleSection(QVBoxLayout* editor) {
    const KavrelCopy& copy = KavrelCopy::shared();
    QVBoxLayout* block = newBlock(editor);
    block->addWidget(builderLabel(copy.text("mac.tb_style"), false));
    block->addWidget(subLabel(copy.text("mac.tb_tone")));
    // Each segment pairs a fixed value with a caption from KavrelCopy, and the member pointer says
    // which setting the row is for. The values are independent of the captions, so a caption can
    // be reworded without touching them.
    tone_ = segmentRow(block,
                       {{"zakelijk", copy.text("mac.tb_tone_business"), std::nullopt},
                        {"neutraal", copy.text("mac.tb_tone_neutral"), std::nullopt},
                        {"informeel", copy.text("mac.tb_tone_informal"), std::nullopt}},
                       &TemplateBuilderConfig::tone, false);
    // The name goes on the parent of the returned object, so segmentRow() must already have placed
    // it inside a widget.
    tone_->parentWidget()->setObjectName(QStringLiteral("builderTone"));
    block->addSpacing(6);
    block->addWidget(subLabel(copy.text("mac.tb_participants")));
    participants_ = segmentRow(block,
                               {{"naam", copy.text("mac.tb_by_name"), std::nullopt},
                                {"wij", copy.text("mac.tb_style_we"), std::nullopt},
                                {"anoniem", copy.text("mac.tb_style_anon"), std::nullopt}},
                               &TemplateBuilderConfig::participantReference, false);
    participants_->parentWidget()->setObjectName(QStringLiteral("builderParticipants"));
}

void TemplateBuilderSheet::termsSection(QVBoxLayout* editor) {
    QVBoxLayout* block = newBlock(editor);
    auto* header = new QHBoxLayout();
    header->setSpacing(6);
    auto* label = builderLabel(KavrelCopy::shared().text("mac.tb_terms"), false);
    label->setWrapping(false);
    header->addWidget(label);
    // `termHelp_` is assigned only further down. That works because the callback runs on a press,
    // when the block has been built.
    header->addWidget(infoButton([this] {
        showTermInfo_ = !showTermInfo_;
        termHelp_->setVisible(showTermInfo_);
    }));
    header->addStretch(1);
    block->addLayout(header);
    termHelp_ = helpNote(KavrelCopy::shared().text("mac.tb_terms_help"));
    termHelp_->setObjectName(QStringLiteral("termHelp"));
    termHelp_->hide();
    block->addWidget(termHelp_);
    auto* add = new BuilderAddButton(BuilderAddButton::Form::row, KavrelCopy::shared().text("mac.tb_term_add"),
                                     [this] { beginAdd(AddKind::term); });
    add->setObjectName(QStringLiteral("addTerm"));
    block->addWidget(add, 0, Qt::AlignLeft);
    block->addWidget(inlineAdd(AddKind::term));
    // The holder comes after the add button and its input, so the chips appear below them.
    // fillTerms() needs both `terms_` and `termChips_`.
    terms_ = listHolder(block);
    terms_->setObjectName(QStringLiteral("builderTerms"));
    termChips_ = chipFlow(terms_);
}

// A term without an id still gets a chip, named just "term-", and one without `afk` shows the word
// "term" before the equals sign.
QWidget* TemplateBuilderSheet::makeTermChip(const TemplateBuilderConfig::Term& term, const std::string& key) {
    auto* chip = new KavrelSurface(KavrelSurface::Look{KavrelColor::grouped, 8, std::nullopt, std::nullopt});
    chip->setObjectName(QStringLiteral("term-") + QString::fromStdString(term.id.value_or("")));
    // A long meaning is cut off in its chip, so the remove button stays in reach.
    chip->setMaximumWidth(editorWidth - editorTrailingInset);
    auto* row = new QHBoxLayout(chip);
    row->setContentsMargins(9, 5, 9, 5);
    row->setSpacing(6);
    row->addWidget(new BoldLeadText(QString::fromStdString(term.afk.value_or("term")),
                                    QStringLiteral(" = ") + QString::fromStdString(term.betekenis),
                                    KavrelTextStyle::caption, KavrelColor::textPrimary, false));
    // The chip holds its key rather than an index, since removing an earlier term shifts the later
    // ones. A key that is no longer found changes nothing.
    row->addWidget(BuilderIconButtons::remove([this, key] {
        if (const auto index = EntryKeys::find(termKeys(), key)) {
            config_.terms.erase(config_.terms.begin() + std::ptrdiff_t(*index));
            changed();
        }
    }));
    return chip;
}

// The "=" before `afk` keeps a missing value apart from an empty one: missing gives the part "0:",
// empty gives "1:=", and "AI" gives "3:=AI". Everything the chip shows is part of the key, so a
// chip never stands for a term with other text.
std::vector<std::string> TemplateBuilderSheet::termKeys() const {
    std::vector<std::vector<std::string>> entries;
    for (const auto& term : config_.terms)
        entries.push_back({term.id.value_or(""), term.afk ? "=" + *term.afk : "", term.betekenis});
    return EntryKeys::of(entries);
}

void TemplateBuilderSheet::fillTerms() {
    // A term is never edited, only added or removed: its chip is made once.
    const auto& terms = config_.terms;
    const std::vector<std::string> keys = termKeys();
    termChips_->sync(keys, [&](const std::string& key) -> QWidget* {
        return makeTermChip(terms[*EntryKeys::find(keys, key)], key);
    });
    // Without terms the whole holder is hidden, so it does not stand empty under the add button.
    terms_->setVisible(!terms.empty());
}

void TemplateBuilderSheet::contextSection(QVBoxLayout* editor) {
    QVBoxLayout* block = newBlock(editor);
    block->addWidget(builderLabel(KavrelCopy::shared().text("mac.tb_context"), false));
    block->addWidget(mutedNote(KavrelCopy::shared().text("mac.tb_context_sub")));
    auto* box = new ContextBox();
    // The 12 are the layout margins of 6 above and 6 below, which leaves 76 for the editor.
    box->setFixedHeight(76 + 12);
    context_ = new QPlainTextEdit(box);
    context_->setObjectName(QStringLiteral("builderContext"));
    context_->setFrameShape(QFrame::NoFrame);
    KavrelScrollBars::apply(context_);
    // The viewport, the editor and the Base colour of its palette all have to let the background
    // through; otherwise a plain rectangle would cover the rounded fill of the box.
    context_->viewport()->setAutoFillBackground(false);
    context_->setAutoFillBackground(false);
    context_->setFont(KavrelFont::inter(13, 400, false));
    // Set before textChanged is connected, so loading the stored text does not count as an edit or
    // redraw the preview.
    context_->setPlainText(QString::fromStdString(config_.context));
    QPalette palette = context_->palette();
    palette.setColor(QPalette::Base, Qt::transparent);
    palette.setColor(QPalette::Text, KavrelColor::textPrimary.color());
    context_->setPalette(palette);
    auto* layers = new QGridLayout(box);
    layers->setContentsMargins(6, 6, 6, 6);
    layers->addWidget(context_, 0, 0);
    // Over the editor, taking no clicks, so they reach the editor below.
    auto* placeholder = new QWidget();
    placeholder->setObjectName(QStringLiteral("builderContextPlaceholder"));
    placeholder->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* inset = new QVBoxLayout(placeholder);
    inset->setContentsMargins(5, 4, 5, 0);
    auto* hint = new KavrelLabel(KavrelCopy::shared().text("mac.tb_context_ph"), KavrelTextStyle::subtext,
                                 KavrelColor::textTertiary);
    hint->setWrapping(true);
    inset->addWidget(hint);
    // Shares cell 0, 0 with the editor. It joins the box after the editor and is therefore stacked
    // above it.
    layers->addWidget(placeholder, 0, 0, Qt::AlignTop);
    contextPlaceholder_ = placeholder;
    // Typing updates the setting, the placeholder and the preview directly instead of going
    // through changed() as the other blocks do.
    connect(context_, &QPlainTextEdit::textChanged, this, [this] {
        const std::string text = context_->toPlainText().toStdString();
        // textChanged also fires when only formatting changes; comparing the text keeps the
        // preview from being built again for nothing.
        if (text == config_.context) return;
        config_.context = text;
        contextPlaceholder_->setVisible(config_.context.empty());
        preview_->show(config_.buildPreview());
    });
    // The handler has not run for the stored text, so the first state of the placeholder is set
    // here.
    contextPlaceholder_->setVisible(config_.context.empty());
    block->addWidget(box);
}

// Chips and summary are made without their state; fillVisibility() sets it and needs the members
// assigned here.
void TemplateBuilderSheet::visibilitySection(QVBoxLayout* editor) {
    QVBoxLayout* block = newBlock(editor);
    block->addWidget(builderLabel(KavrelCopy::shared().text("mac.tb_visible_for"), false));
    block->addWidget(mutedNote(KavrelCopy::shared().text("mac.tb_groups_pick")));
    QWidget* visibility = listHolder(block);
    visibility->setObjectName(QStringLiteral("builderVisibility"));
    // The groups are fixed while the sheet is open: their chips are made once.
    auto* area = new QWidget();
    auto* flow = new FlowLayout(6, area);
    visibility->layout()->addWidget(area);
    visibleAllChip_ = new BuilderChip(KavrelCopy::shared().text("mac.tb_visible_all"), false, [this] {
        config_.visibleTeamIds.clear();
        changed();
    });
    visibleAllChip_->setObjectName(QStringLiteral("visibleAll"));
    flow->addWidget(visibleAllChip_);
    for (const auto& group : subTeams_) {
        // The id is copied into the callback, so a press does not depend on the loop's reference.
        auto* chip = new BuilderChip(QString::fromStdString(group.name), false, [this, id = group.id] {
            auto& ids = config_.visibleTeamIds;
            // Adding at the end keeps the order of choosing: pressing b and then a stores b, a,
            // and the summary names them that way. Taking out the last id leaves an empty list,
            // which means visible to everyone.
            if (std::find(ids.begin(), ids.end(), id) == ids.end()) ids.push_back(id);
            else std::erase(ids, id);
            changed();
        });
        chip->setObjectName(QStringLiteral("visible-") + QString::fromStdString(group.id));
        flow->addWidget(chip);
        visibilityChips_.emplace_back(group.id, chip);
    }
    auto* summary = new QHBoxLayout();
    summary->setSpacing(6);
    summary->addWidget(new KavrelIcon(Lucide::eye, 13, KavrelColor::textSecondary), 0, Qt::AlignVCenter);
    visibilitySummary_ = new KavrelLabel(QString(), KavrelTextStyle::caption, KavrelColor::textSecondary);
    visibilitySummary_->setObjectName(QStringLiteral("builderVisibilitySummary"));
    visibilitySummary_->setWrapping(true);
    summary->addWidget(visibilitySummary_, 1);
    block->addLayout(summary);
}

// The chip for everyone is active exactly when no id is stored. A stored id without a chip
// therefore leaves all chips inactive, and only the summary shows that there is a restriction.
void TemplateBuilderSheet::fillVisibility() {
    const auto& ids = config_.visibleTeamIds;
    visibleAllChip_->setActive(ids.empty());
    for (const auto& [id, chip] : visibilityChips_) chip->setActive(std::find(ids.begin(), ids.end(), id) != ids.end());
    visibilitySummary_->setText(visibilityLabel());
}

// There are three outcomes: no ids gives the note for everyone, ids of which none is a known group
// give a general note, and otherwise the known names are joined in the order chosen. With b, x, a
// stored and x unknown, the line names b and a.
QString TemplateBuilderSheet::visibilityLabel() const {
    if (config_.visibleTeamIds.empty()) return KavrelCopy::shared().text("mac.tb_visible_all_note");
    QStringList names;
    for (const auto& id : config_.visibleTeamIds) {
        const auto group =
            std::find_if(subTeams_.begin(), subTeams_.end(), [&](const SubTeam& team) { return team.id == id; });
        if (group != subTeams_.end()) names << QString::fromStdString(group->name);
    }
    if (names.isEmpty()) return KavrelCopy::shared().text("mac.tb_visible_groups_note");
    return KavrelCopy::shared().text("mac.tb_visible_only_for", {{u"names", names.join(QStringLiteral(", "))}});
}

}  // namespace kavrel
