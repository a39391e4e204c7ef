/*
 * Lays out the builder's settings column and keeps its controls in step with `config_`. Most
 * controls write `config_` and end in `apply()`, which pushes the settings back into the blocks
 * and emits `configChanged`; the name and context handlers emit the signal directly. The
 * constructor creates the four add fields, `beginAdd()` opens one, and `commitAdd()` or
 * `cancelAdd()` closes it. `addKind_` names the open field, and while it is set the form filters
 * the whole application's events to catch Escape. `returnHandled_` links the line edits to
 * `keyPressEvent()`, so a Return they used goes no further.
 */
#include "Kavrel/Features/Templates/TemplateBuilderForm.hpp"

#include "Kavrel/Copy/KavrelCopy.hpp"
#include "Kavrel/DesignSystem/KavrelColor.hpp"
#include "Kavrel/DesignSystem/KavrelLabel.hpp"
#include "Kavrel/DesignSystem/KavrelLineEdit.hpp"
#include "Kavrel/DesignSystem/KavrelTextField.hpp"
#include "Kavrel/DesignSystem/PlainButton.hpp"
#include "Kavrel/DesignSystem/V7PillToggle.hpp"
#include "Kavrel/Features/Templates/BuilderBlock.hpp"
#include "Kavrel/Features/Templates/BuilderContextBlock.hpp"
#include "Kavrel/Features/Templates/BuilderGoalsBlock.hpp"
#include "Kavrel/Features/Templates/BuilderInlineAdd.hpp"
#include "Kavrel/Features/Templates/BuilderSectionsBlock.hpp"
#include "Kavrel/Features/Templates/BuilderSegmentRow.hpp"
#include "Kavrel/Features/Templates/BuilderTermsBlock.hpp"
#include "Kavrel/Features/Templates/BuilderTypesBlock.hpp"
#include "Kavrel/Features/Templates/BuilderVisibilityBlock.hpp"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QVBoxLayout>
#include <utility>

namespace kavrel {
namespace {

/// Trims spaces and tabs only: line breaks stay, as typed.
std::string trimSpacesAndTabs(const std::string& text) {
    // For "\t ab " the first kept index is 2 and the last is 3, so `substr(2, 2)` gives "ab".
    const auto first = text.find_first_not_of(" \t");
    // Text of nothing but spaces and tabs has no first index; `substr()` would throw on `npos`, so
    // this returns an empty string.
    if (first == std::string::npos) return {};
    const auto last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

// Qt reports the main Return key and the keypad's Enter as different keys.
bool isReturn(const QKeyEvent* event) { return event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter; }

}  // namespace

// The calls run in the order the blocks appear on screen. `config_` is filled before the body
// starts, because the blocks and the name field read their first values from it.
TemplateBuilderForm::TemplateBuilderForm(TemplateBuilderConfig config, std::vector<SubTeam> groups, QWidget* parent)
    : QWidget(parent), config_(std::move(config)) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 2, trailingInset, 2);
    column->setSpacing(22);
    nameBlock(column);
    titleFormatBlock(column);
    types_ = new BuilderTypesBlock(config_, makeAdd(AddKind::type));
    connect(types_, &BuilderTypesBlock::edited, this, &TemplateBuilderForm::apply);
    // The request goes through `beginAdd()` rather than straight to the field, so that opening one
    // list's field closes those of the other lists.
    connect(types_, &BuilderTypesBlock::addRequested, this, [this] { beginAdd(AddKind::type); });
    column->addWidget(types_);
    goals_ = new BuilderGoalsBlock(config_, makeAdd(AddKind::goal));
    connect(goals_, &BuilderGoalsBlock::edited, this, &TemplateBuilderForm::apply);
    connect(goals_, &BuilderGoalsBlock::addRequested, this, [this] { beginAdd(AddKind::goal); });
    column->addWidget(goals_);
    lengthBlock(column);
    sections_ = new BuilderSectionsBlock(config_, makeAdd(AddKind::section));
    connect(sections_, &BuilderSectionsBlock::edited, this, &TemplateBuilderForm::apply);
    connect(sections_, &BuilderSectionsBlock::addRequested, this, [this] { beginAdd(AddKind::section); });
    column->addWidget(sections_);
    quotesBlock(column);
    styleBlock(column);
    // The terms block is told the width that remains beside the trailing inset: 448 - 16 = 432.
    terms_ = new BuilderTermsBlock(config_, makeAdd(AddKind::term), width - trailingInset);
    connect(terms_, &BuilderTermsBlock::edited, this, &TemplateBuilderForm::apply);
    connect(terms_, &BuilderTermsBlock::addRequested, this, [this] { beginAdd(AddKind::term); });
    column->addWidget(terms_);
    context_ = new BuilderContextBlock(config_.context);
    // The signal's handler reads the context back from the block. It skips `apply()`, so the other
    // blocks are not refreshed for it.
    connect(context_, &BuilderContextBlock::contextChanged, this, [this] {
        config_.context = context_->context();
        // Only the preview shows the context.
        emit configChanged();
    });
    column->addWidget(context_);
    visibility_ = new BuilderVisibilityBlock(config_, std::move(groups));
    connect(visibility_, &BuilderVisibilityBlock::edited, this, &TemplateBuilderForm::apply);
    column->addWidget(visibility_);
    // Takes up spare height at the bottom, so the blocks stay together at the top.
    column->addStretch(1);
    // Has to come last: `apply()` dereferences the block and row pointers set above. Its
    // `configChanged` fires before an owner can connect, so the owner must read `config()` once
    // itself.
    apply();
}

TemplateBuilderForm::~TemplateBuilderForm() {
    // The application object may already be gone when the form is destroyed, hence the check.
    // Removing a filter that is not installed does nothing.
    if (qApp) qApp->removeEventFilter(this);
}

void TemplateBuilderForm::nameBlock(QVBoxLayout* column) {
    const KavrelCopy& copy = KavrelCopy::shared();
    QVBoxLayout* block = BuilderBlock::addTo(column);
    block->addWidget(BuilderBlock::label(copy.text("mac.tb_name"), true));
    auto* field = new KavrelTextField(copy.text("mac.tb_name_ph"));
    field->setObjectName(QStringLiteral("builderName"));
    field->setText(QString::fromStdString(config_.templateName));
    // Setting the text leaves the cursor at its end; moving it back shows a long name from its
    // beginning.
    field->lineEdit()->setCursorPosition(0);
    // `textEdited` fires for the user's typing and not for `setText()`, so filling in the stored
    // name announces no change.
    connect(field->lineEdit(), &QLineEdit::textEdited, this, [this](const QString& text) {
        config_.templateName = text.toStdString();
        // Only the preview shows the name.
        emit configChanged();
    });
    connect(field->lineEdit(), &QLineEdit::returnPressed, this, [this] {
        // Set before the key event climbs from the line edit to this form, where `keyPressEvent()`
        // consumes the flag. Without it, the same Return would reach the sheet and ask for a
        // second save.
        returnHandled_ = true;
        emit saveRequested();
    });
    block->addWidget(field);
}

// Takes a pointer to a string member of the config, so one helper serves the title format, length,
// tone and participant rows. The callback captures that pointer by value and writes through it
// later, long after this call has returned.
BuilderSegmentRow* TemplateBuilderForm::segmentRow(QVBoxLayout* block, std::vector<SegmentOption> options,
                                                   std::string TemplateBuilderConfig::*field, bool tall) {
    QWidget* holder = BuilderBlock::listHolder(block);
    auto* row = new BuilderSegmentRow(std::move(options), config_.*field, tall, [this, field](const std::string& value) {
        config_.*field = value;
        apply();
    });
    // Adding the row to the holder's own layout makes the holder its parent. The callers rely on
    // this when they name `parentWidget()`.
    holder->layout()->addWidget(row);
    return row;
}

void TemplateBuilderForm::titleFormatBlock(QVBoxLayout* column) {
    const KavrelCopy& copy = KavrelCopy::shared();
    QVBoxLayout* block = BuilderBlock::addTo(column);
    block->addWidget(BuilderBlock::label(copy.text("mac.tb_title_format"), false));
    // The leading string of an option is the value kept in the config, the second is the text from
    // the copy. Changing a leading string would leave stored settings without a matching option.
    titleFormat_ = segmentRow(block,
                              {{"name", copy.text("mac.tb_name_only"), std::nullopt},
                               {"name_type", copy.text("mac.tb_name_type"), std::nullopt}},
                              &TemplateBuilderConfig::titleFormat, false);
    titleFormat_->parentWidget()->setObjectName(QStringLiteral("builderTitleFormat"));
}

void TemplateBuilderForm::lengthBlock(QVBoxLayout* column) {
    const KavrelCopy& copy = KavrelCopy::shared();
    QVBoxLayout* block = BuilderBlock::addTo(column);
    block->addWidget(BuilderBlock::label(copy.text("mac.tb_length"), false));
    block->addWidget(BuilderBlock::mutedNote(copy.text("mac.tb_length_sub")));
    // The length options also carry a second line of text, and this row asks for the tall form;
    // the other segment rows pass `std::nullopt` and `false`.
    length_ = segmentRow(block,
                         {{"beknopt", copy.text("mac.tb_len_short"), copy.text("mac.tb_len_short_sub")},
                          {"gemiddeld", copy.text("mac.tb_len_mid"), copy.text("mac.tb_explainer")},
                          {"uitgebreid", copy.text("mac.tb_len_long"), copy.text("mac.tb_len_long_sub")}},
                         &TemplateBuilderConfig::reportLength, true);
    length_->parentWidget()->setObjectName(QStringLiteral("builderLength"));
}

void TemplateBuilderForm::quotesBlock(QVBoxLayout* column) {
    const KavrelCopy& copy = KavrelCopy::shared();
    QVBoxLayout* block = BuilderBlock::addTo(column);
    block->addWidget(BuilderBlock::label(copy.text("record.template_section_label"), false));
    auto* row = new QHBoxLayout();
    row->setSpacing(12);
    auto* text = new QVBoxLayout();
    text->setSpacing(1);
    auto* title = new KavrelLabel(copy.text("mac.tb_quotes"), KavrelTextFormat::of(KavrelTextStyle::subtext).withWeight(600),
                                  KavrelColor::textPrimary);
    title->setWrapping(true);
    text->addWidget(title);
    auto* sub = new KavrelLabel(copy.text("mac.tb_quotes_sub"), KavrelTextStyle::caption, KavrelColor::textSecondary);
    sub->setWrapping(true);
    text->addWidget(sub);
    row->addLayout(text, 1);
    // The click changes the setting, not the pill: with `literalQuotes` false, it becomes true and
    // `apply()` then calls `setOn(true)` on the pill.
    auto* toggle = new PlainButton(copy.text("mac.tb_quotes"), [this] {
        config_.literalQuotes = !config_.literalQuotes;
        apply();
    });
    toggle->setObjectName(QStringLiteral("builderQuotes"));
    // A layout installed on the button makes the pill a child of the button, which is where
    // `apply()` looks for it.
    auto* face = new QHBoxLayout(toggle);
    face->setContentsMargins(0, 0, 0, 0);
    face->addWidget(new V7PillToggle(config_.literalQuotes));
    quotesToggle_ = toggle;
    row->addWidget(toggle, 0, Qt::AlignVCenter);
    block->addLayout(row);
}

void TemplateBuilderForm::styleBlock(QVBoxLayout* column) {
    const KavrelCopy& copy = KavrelCopy::shared();
    QVBoxLayout* block = BuilderBlock::addTo(column);
    block->addWidget(BuilderBlock::label(copy.text("mac.tb_style"), false));
    block->addWidget(BuilderBlock::subLabel(copy.text("mac.tb_tone")));
    tone_ = segmentRow(block,
                       {{"zakelijk", copy.text("mac.tb_tone_business"), std::nullopt},
                        {"neutraal", copy.text("mac.tb_tone_neutral"), std::nullopt},
                        {"informeel", copy.text("mac.tb_tone_informal"), std::nullopt}},
                       &TemplateBuilderConfig::tone, false);
    tone_->parentWidget()->setObjectName(QStringLiteral("builderTone"));
    block->addSpacing(6);
    block->addWidget(BuilderBlock::subLabel(copy.text("mac.tb_participants")));
    participants_ = segmentRow(block,
                               {{"naam", copy.text("mac.tb_by_name"), std::nullopt},
                                {"wij", copy.text("mac.tb_style_we"), std::nullopt},
                                {"anoniem", copy.text("mac.tb_style_anon"), std::nullopt}},
                               &TemplateBuilderConfig::participantReference, false);
    participants_->parentWidget()->setObjectName(QStringLiteral("builderParticipants"));
}

// Called once per kind while the constructor runs, so `adds_` has an entry for each of the four
// kinds before one can be opened. The field still has no place on screen; the block that receives
// it sees to that.
BuilderInlineAdd* TemplateBuilderForm::makeAdd(AddKind kind) {
    const KavrelCopy& copy = KavrelCopy::shared();
    auto* add = new BuilderInlineAdd(kind == AddKind::term ? copy.text("mac.tb_term_ph") : copy.text("mac.tb_enter_value"));
    // The number is the enum's position: type is 0 and term is 3, giving "inlineAdd-0" to
    // "inlineAdd-3". Reordering `AddKind` would change these names.
    add->setObjectName(QStringLiteral("inlineAdd-") + QString::number(int(kind)));
    // Listens to the line edit itself, so the flag is set whether the value is then added, found
    // empty or refused. In none of these cases may the Return go on to save the template.
    connect(add->lineEdit(), &QLineEdit::returnPressed, this, [this] { returnHandled_ = true; });
    // The signal does not say which field sent it; `commitAdd()` takes the kind from `addKind_`.
    connect(add, &BuilderInlineAdd::addRequested, this, &TemplateBuilderForm::commitAdd);
    connect(add, &BuilderInlineAdd::cancelRequested, this, &TemplateBuilderForm::cancelAdd);
    adds_[kind] = add;
    return add;
}

// Calling this again for the field that is already open does not close it first. The filter does
// not pile up either: Qt moves one that is installed again to the front, and the most recently
// installed filter runs first.
void TemplateBuilderForm::beginAdd(AddKind kind) {
    // One field at a time: opening another drops what the open one held.
    for (auto& [other, add] : adds_)
        if (other != kind) add->close();
    addKind_ = kind;
    // `operator[]` would insert a null pointer for an unknown kind, so a new `AddKind` needs its
    // own `makeAdd()` call in the constructor.
    adds_[kind]->open();
    // Ahead of the card's own claim on Escape, which was installed when the card appeared.
    qApp->installEventFilter(this);
}

// The shared way out for Escape, an empty value and a successful add. With no field open it closes
// nothing, and repeating it is harmless.
void TemplateBuilderForm::cancelAdd() {
    if (addKind_) adds_[*addKind_]->close();
    addKind_.reset();
    // The filter sees the events of the whole application, so it stays installed just while a
    // field is open.
    qApp->removeEventFilter(this);
}

void TemplateBuilderForm::commitAdd() {
    if (!addKind_) return;
    const AddKind kind = *addKind_;
    const std::string typed = adds_[kind]->text().toStdString();
    const std::string value = trimSpacesAndTabs(typed);
    // Typing three spaces and pressing Return ends here: the field closes, the config is untouched
    // and `configChanged` is not emitted.
    if (value.empty()) {
        cancelAdd();
        return;
    }
    switch (kind) {
        case AddKind::type:
            config_.addCustomType(value);
            break;
        case AddKind::goal:
            config_.addCustomGoal(value);
            break;
        case AddKind::section:
            config_.addCustomSection(value);
            break;
        case AddKind::term:
            // `addTerm()` receives the text exactly as typed; the trimmed value served to tell
            // that there was something to add. The other kinds get the trimmed value.
            if (!config_.addTerm(typed)) {
                // The field stays open with its text for correction.
                emit termRefused(KavrelCopy::shared().text("mac.tb_terms_sub"));
                // Returning before `cancelAdd()` leaves `addKind_` set and the filter installed,
                // so Escape still gives up the refused term.
                return;
            }
            // Lets the owner clear the message of an earlier refusal.
            emit termAdded();
            break;
    }
    cancelAdd();
    apply();
}

// Copies in one direction, from `config_` to the controls. The name field and the context block
// are left out: they already show what was typed into them. The setters called here must not
// report back as user edits, since the rows' callbacks call `apply()` and would recurse.
void TemplateBuilderForm::apply() {
    types_->refresh();
    goals_->refresh();
    titleFormat_->setSelection(config_.titleFormat);
    length_->setSelection(config_.reportLength);
    tone_->setSelection(config_.tone);
    participants_->setSelection(config_.participantReference);
    sections_->refresh();
    if (auto* pill = quotesToggle_->findChild<V7PillToggle*>()) pill->setOn(config_.literalQuotes);
    terms_->refresh();
    visibility_->refresh();
    // Emitted last, so listeners find the controls and `config_` in agreement.
    emit configChanged();
}

// The key is tested before the flag, so another key passing through does not clear it.
// `std::exchange` reads and resets in one step: one handled Return swallows one key event, and the
// next unhandled one passes on.
void TemplateBuilderForm::keyPressEvent(QKeyEvent* event) {
    // A line edit passes its Return on after acting on it itself (the name asks to save, an add
    // field adds): the builder's default action, further up, must not follow.
    if (isReturn(event) && std::exchange(returnHandled_, false)) {
        event->accept();
        return;
    }
    // The base class ignores the event, which lets Qt offer it to the parent widgets.
    QWidget::keyPressEvent(event);
}

bool TemplateBuilderForm::eventFilter(QObject* watched, QEvent* event) {
    const bool key = event->type() == QEvent::ShortcutOverride || event->type() == QEvent::KeyPress;
    // The order of the tests matters: the event type makes the cast valid, and `addKind_` must be
    // set before it is dereferenced. As an application filter this sees events for many objects,
    // so it asks which widget has the focus instead of comparing `watched`.
    if (key && addKind_ && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape &&
        QApplication::focusWidget() == adds_[*addKind_]->lineEdit()) {
        // Escape in the open add field gives up that field only; the card and its other edits stay.
        if (event->type() == QEvent::ShortcutOverride) {
            // Qt sends `ShortcutOverride` ahead of the key press. Accepting it keeps a shortcut
            // from taking Escape, and the key then arrives as a `KeyPress`, which closes the
            // field.
            event->accept();
        } else {
            cancelAdd();
        }
        // Stops the event here, so neither the line edit nor the card gets to act on this Escape.
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

}  // namespace kavrel
