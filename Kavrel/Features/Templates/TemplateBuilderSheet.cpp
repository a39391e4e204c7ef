#include "Kavrel/Features/Templates/TemplateBuilderSheet.hpp"

#include "Kavrel/Copy/KavrelCopy.hpp"
#include "Kavrel/DesignSystem/FlowLayout.hpp"
#include "Kavrel/DesignSystem/KavrelButton.hpp"
#include "Kavrel/DesignSystem/KavrelButtonPresets.hpp"
#include "Kavrel/DesignSystem/KavrelColor.hpp"
#include "Kavrel/DesignSystem/KeyedWidgetList.hpp"
#include "Kavrel/DesignSystem/KavrelLabel.hpp"
#include "Kavrel/DesignSystem/KavrelLineEdit.hpp"
#include "Kavrel/DesignSystem/KavrelModalHost.hpp"
#include "Kavrel/DesignSystem/KavrelSurface.hpp"
#include "Kavrel/DesignSystem/KavrelTextField.hpp"
#include "Kavrel/Features/Shared/BackgroundCall.hpp"
#include "Kavrel/DesignSystem/PlainButton.hpp"
#include "Kavrel/Features/Templates/BuilderAddButton.hpp"
#include "Kavrel/Features/Templates/BuilderChip.hpp"
#include "Kavrel/Features/Templates/BuilderIconButtons.hpp"
#include "Kavrel/Features/Templates/BuilderSegmentRow.hpp"
#include "Kavrel/Features/Templates/EntryKeys.hpp"
#include "Kavrel/Features/Templates/TemplatePreviewPane.hpp"

#include <QApplication>
#include <QLineEdit>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPointer>
#include "Kavrel/DesignSystem/KavrelScrollArea.hpp"
#include <QVBoxLayout>
#include <algorithm>
#include <utility>

namespace kavrel {
namespace {

constexpr int paneHeight = 500;
// Both panes scroll: in a small window they give up height down to this, so the footer keeps
// its own place below them.
constexpr int shortestPaneHeight = 180;

// The editor and the preview side by side: 500 high where the window allows.
class BuilderPanes final : public QWidget {
public:
    QSize sizeHint() const override { return {QWidget::sizeHint().width(), paneHeight}; }
    QSize minimumSizeHint() const override { return {QWidget::minimumSizeHint().width(), shortestPaneHeight}; }
};

/// Trims spaces and tabs only: line breaks stay, as typed.
std::string trimSpacesAndTabs(const std::string& text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return {};
    const auto last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}



}  // namespace

TemplateBuilderSheet::TemplateBuilderSheet(std::shared_ptr<TemplateService> service,
                                           std::optional<PromptTemplate> existing,
                                           std::optional<std::string> organizationId, std::vector<SubTeam> subTeams,
                                           std::function<void(const QString&)> onSaved, std::function<void()> close,
                                           QWidget* parent)
    : QWidget(parent), service_(std::move(service)), existing_(std::move(existing)),
      organizationId_(std::move(organizationId)), subTeams_(std::move(subTeams)), onSaved_(std::move(onSaved)),
      close_(std::move(close)), config_(startConfig(existing_)) {
    setObjectName(QStringLiteral("templateBuilderSheet"));
    const KavrelCopy& copy = KavrelCopy::shared();

    auto* panes = new BuilderPanes();
    panes->setObjectName(QStringLiteral("builderPanes"));
    panes->setMinimumHeight(shortestPaneHeight);
    panes->setMaximumHeight(paneHeight);
    auto* row = new QHBoxLayout(panes);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    row->addWidget(buildEditor());
    auto* rule = new KavrelSurface(KavrelSurface::Look{KavrelColor::hairline, 0, std::nullopt, std::nullopt});
    rule->setFixedWidth(1);
    row->addWidget(rule);
    preview_ = new TemplatePreviewPane();
    preview_->setObjectName(QStringLiteral("builderPreview"));
    preview_->show(config_.buildPreview());
    row->addWidget(preview_, 1);

    KavrelModalHost::Options options;
    options.title = existing_ ? copy.text("mac.tb_edit_title") : copy.text("mac.tpl_new");
    options.description = copy.text("mac.tb_prompt_note");
    options.maxWidth = 960;
    options.dismissible = true;
    host_ = new KavrelModalHost(options, [this] {
        if (!saving_ && close_) close_();
    }, panes, {buildFooter()}, this);
    auto* fill = new QVBoxLayout(this);
    fill->setContentsMargins(0, 0, 0, 0);
    fill->addWidget(host_);
    // Laid over the whole window, like the card's own dimmed layer.
    if (parent) {
        parent->installEventFilter(this);
        setGeometry(parent->rect());
    }
    changed();
}

bool TemplateBuilderSheet::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parentWidget() && event->type() == QEvent::Resize) setGeometry(parentWidget()->rect());
    if (escapeInAddField(event)) return true;
    return QWidget::eventFilter(watched, event);
}

bool TemplateBuilderSheet::escapeInAddField(QEvent* event) {
    const bool key = event->type() == QEvent::ShortcutOverride || event->type() == QEvent::KeyPress;
    if (!key || !addKind_ || static_cast<QKeyEvent*>(event)->key() != Qt::Key_Escape) return false;
    const QWidget* focused = QApplication::focusWidget();
    if (!focused || focused != inlineAdds_[*addKind_].field->lineEdit()) return false;
    // Escape in the open add field gives up that field only; the card and its other edits stay.
    if (event->type() == QEvent::ShortcutOverride) {
        event->accept();
    } else {
        cancelAdd();
    }
    return true;
}

TemplateBuilderSheet::~TemplateBuilderSheet() {
    if (qApp) qApp->removeEventFilter(this);
}

void TemplateBuilderSheet::keyPressEvent(QKeyEvent* event) {
    // Save is the card's default action. A line edit passes its Return on after handling it
    // itself (the name field saves, an inline add field adds), so it is not handled twice here.
    const bool handled = std::exchange(returnHandled_, false);
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && !handled) {
        save();
        return;
    }
    QWidget::keyPressEvent(event);
}

TemplateBuilderConfig TemplateBuilderSheet::startConfig(const std::optional<PromptTemplate>& existing) {
    TemplateBuilderConfig config =
        !existing ? TemplateBuilderConfig::makeDefault("", TemplateScope::organization, std::nullopt)
        : existing->builderConfig ? *existing->builderConfig
                                  : TemplateBuilderConfig::makeDefault(existing->name, existing->scope, existing->teamId);
    // Older stored terms carry no id; without one, removing a term would remove all of them.
    for (auto& term : config.terms)
        if (!term.id || term.id->empty()) term.id = TemplateBuilderConfig::uid("term");
    return config;
}

QString TemplateBuilderSheet::validationText(TemplateBuilderConfig::ValidationError error) {
    return QString::fromUtf8(dutchText(error).data(), qsizetype(dutchText(error).size()));
}

QWidget* TemplateBuilderSheet::buildEditor() {
    auto* scroll = new KavrelScrollArea();
    scroll->setObjectName(QStringLiteral("builderEditor"));
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setFixedWidth(editorWidth);
    scroll->setMinimumHeight(0);
    auto* content = new QWidget();
    auto* editor = new QVBoxLayout(content);
    editor->setContentsMargins(0, 2, editorTrailingInset, 2);
    editor->setSpacing(22);
    nameSection(editor);
    titleFormatSection(editor);
    typeSection(editor);
    goalsSection(editor);
    lengthSection(editor);
    sectionsSection(editor);
    quotesSection(editor);
    styleSection(editor);
    termsSection(editor);
    contextSection(editor);
    visibilitySection(editor);
    editor->addStretch(1);
    scroll->setContent(content);
    return scroll;
}

QWidget* TemplateBuilderSheet::buildFooter() {
    const KavrelCopy& copy = KavrelCopy::shared();
    auto* footer = new QWidget();
    footer->setObjectName(QStringLiteral("builderFooter"));
    footer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto* row = new QHBoxLayout(footer);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    footerMessage_ = new KavrelLabel(QString(), KavrelTextStyle::caption, KavrelColor::textDanger);
    footerMessage_->setObjectName(QStringLiteral("builderMessage"));
    footerMessage_->setWrapping(true);
    footerMessage_->hide();
    row->addWidget(footerMessage_, 1);
    row->addStretch(0);
    closeButton_ = new KavrelButton(copy.text("onboarding.forgot_password.cta_back"),
                                    KavrelButtonStyle{KavrelButtonVariant::ghost, KavrelButtonSize::m, false});
    closeButton_->setObjectName(QStringLiteral("builderClose"));
    connect(closeButton_, &QAbstractButton::clicked, this, [this] {
        if (!saving_ && close_) close_();
    });
    row->addWidget(closeButton_);
    saveButton_ = new KavrelButton(copy.text("account.save"),
                                   KavrelButtonStyle{KavrelButtonVariant::primary, KavrelButtonSize::m, false});
    saveButton_->setObjectName(QStringLiteral("builderSave"));
    connect(saveButton_, &QAbstractButton::clicked, this, [this] { save(); });
    row->addWidget(saveButton_);
    return footer;
}

QVBoxLayout* TemplateBuilderSheet::newBlock(QVBoxLayout* editor) {
    auto* block = new QVBoxLayout();
    block->setSpacing(8);
    editor->addLayout(block);
    return block;
}

KavrelLabel* TemplateBuilderSheet::builderLabel(const QString& title, bool required) const {
    auto* label = new KavrelLabel(title, KavrelTextFormat::inter(13, 600), KavrelColor::textPrimary);
    if (required) label->setRuns({{title, KavrelColor::textPrimary}, {QStringLiteral(" *"), KavrelColor::textDanger}});
    label->setWrapping(true);
    return label;
}

QWidget* TemplateBuilderSheet::mutedNote(const QString& text) const {
    auto* note = new KavrelLabel(text, KavrelTextStyle::caption, KavrelColor::textSecondary);
    note->setWrapping(true);
    return note;
}

QWidget* TemplateBuilderSheet::infoButton(std::function<void()> action) const {
    return BuilderIconButtons::info(std::move(action));
}

QWidget* TemplateBuilderSheet::helpNote(const QString& text) const {
    auto* box = new KavrelSurface(KavrelSurface::Look{KavrelColor::grouped, 8, std::nullopt, std::nullopt});
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(10, 8, 10, 8);
    auto* label = new KavrelLabel(text, KavrelTextStyle::caption, KavrelColor::textSecondary);
    label->setWrapping(true);
    layout->addWidget(label);
    return box;
}

QWidget* TemplateBuilderSheet::listHolder(QVBoxLayout* block) {
    auto* holder = new QWidget();
    auto* layout = new QVBoxLayout(holder);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    block->addWidget(holder);
    return holder;
}

std::unique_ptr<KeyedWidgetList> TemplateBuilderSheet::chipFlow(QWidget* holder) {
    auto* area = new QWidget();
    auto* flow = new FlowLayout(6, area);
    holder->layout()->addWidget(area);
    return std::make_unique<KeyedWidgetList>(flow);
}

QWidget* TemplateBuilderSheet::inlineAdd(AddKind kind) {
    const KavrelCopy& copy = KavrelCopy::shared();
    auto* row = new QWidget();
    row->setObjectName(QStringLiteral("inlineAdd-") + QString::number(int(kind)));
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    auto* field = new KavrelTextField(kind == AddKind::term ? copy.text("mac.tb_term_ph") : copy.text("mac.tb_enter_value"));
    field->setObjectName(QStringLiteral("inlineAddField"));
    connect(field->lineEdit(), &QLineEdit::returnPressed, this, [this] {
        returnHandled_ = true;
        commitAdd();
    });
    layout->addWidget(field, 1);
    auto* add = new KavrelButton(copy.text("mac.tb_add"), SecondaryButtonStyle{});
    add->setObjectName(QStringLiteral("inlineAddCommit"));
    connect(add, &QAbstractButton::clicked, this, [this] { commitAdd(); });
    layout->addWidget(add);
    auto* cancel = new PlainButton(copy.text("mac.tb_cancel"), [this] { cancelAdd(); });
    cancel->setObjectName(QStringLiteral("inlineAddCancel"));
    auto* cancelLayout = new QHBoxLayout(cancel);
    cancelLayout->setContentsMargins(4, 4, 4, 4);
    cancelLayout->addWidget(new KavrelLabel(copy.text("mac.tb_cancel"), KavrelTextStyle::caption, KavrelColor::textSecondary));
    layout->addWidget(cancel);
    row->hide();
    inlineAdds_[kind] = InlineAdd{row, field};
    return row;
}

void TemplateBuilderSheet::beginAdd(AddKind kind) {
    // One field at a time: opening another drops what the open one held.
    for (auto& [other, add] : inlineAdds_) {
        add.field->setText(QString());
        add.row->setVisible(other == kind);
    }
    addKind_ = kind;
    inlineAdds_[kind].field->lineEdit()->setFocus(Qt::OtherFocusReason);
    // Ahead of the card's own claim on Escape, which was installed when the card appeared.
    qApp->installEventFilter(this);
}

void TemplateBuilderSheet::cancelAdd() {
    if (addKind_) {
        auto& add = inlineAdds_[*addKind_];
        add.field->setText(QString());
        add.row->hide();
    }
    addKind_.reset();
    qApp->removeEventFilter(this);
}

void TemplateBuilderSheet::commitAdd() {
    if (!addKind_) return;
    const AddKind kind = *addKind_;
    const std::string typed = inlineAdds_[kind].field->text().toStdString();
    const std::string value = trimSpacesAndTabs(typed);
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
            if (!config_.addTerm(typed)) {
                // The field stays open with its text for correction.
                setValidationError(KavrelCopy::shared().text("mac.tb_terms_sub"));
                return;
            }
            setValidationError(std::nullopt);
            break;
    }
    cancelAdd();
    changed();
}

void TemplateBuilderSheet::nameSection(QVBoxLayout* editor) {
    QVBoxLayout* block = newBlock(editor);
    block->addWidget(builderLabel(KavrelCopy::shared().text("mac.tb_name"), true));
    auto* field = new KavrelTextField(KavrelCopy::shared().text("mac.tb_name_ph"));
    field->setObjectName(QStringLiteral("builderName"));
    field->setText(QString::fromStdString(config_.templateName));
    field->lineEdit()->setCursorPosition(0);
    connect(field->lineEdit(), &QLineEdit::textEdited, this, [this](const QString& text) {
        config_.templateName = text.toStdString();
        // Only the preview shows the name.
        preview_->show(config_.buildPreview());
    });
    connect(field->lineEdit(), &QLineEdit::returnPressed, this, [this] {
        returnHandled_ = true;
        save();
    });
    block->addWidget(field);
}

void TemplateBuilderSheet::titleFormatSection(QVBoxLayout* editor) {
    const KavrelCopy& copy = KavrelCopy::shared();
    QVBoxLayout* block = newBlock(editor);
    block->addWidget(builderLabel(copy.text("mac.tb_title_format"), false));
    titleFormat_ = segmentRow(block,
                              {{"name", copy.text("mac.tb_name_only"), std::nullopt},
                               {"name_type", copy.text("mac.tb_name_type"), std::nullopt}},
                              &TemplateBuilderConfig::titleFormat, false);
    titleFormat_->parentWidget()->setObjectName(QStringLiteral("builderTitleFormat"));
}

BuilderSegmentRow* TemplateBuilderSheet::segmentRow(QVBoxLayout* block, std::vector<SegmentOption> options,
                                                    std::string TemplateBuilderConfig::*field, bool tall) {
    QWidget* holder = listHolder(block);
    auto* row = new BuilderSegmentRow(std::move(options), config_.*field, tall, [this, field](const std::string& value) {
        config_.*field = value;
        changed();
    });
    holder->layout()->addWidget(row);
    return row;
}

void TemplateBuilderSheet::typeSection(QVBoxLayout* editor) {
    QVBoxLayout* block = newBlock(editor);
    auto* header = new QHBoxLayout();
    header->setSpacing(6);
    auto* label = builderLabel(KavrelCopy::shared().text("mac.tb_type"), false);
    label->setWrapping(false);
    header->addWidget(label);
    header->addWidget(infoButton([this] {
        showTypeInfo_ = !showTypeInfo_;
        typeHelp_->setVisible(showTypeInfo_);
    }));
    header->addStretch(1);
    block->addLayout(header);
    typeHelp_ = helpNote(KavrelCopy::shared().text("mac.tb_type_help"));
    typeHelp_->setObjectName(QStringLiteral("typeHelp"));
    typeHelp_->hide();
    block->addWidget(typeHelp_);
    QWidget* types = listHolder(block);
    types->setObjectName(QStringLiteral("builderTypes"));
    typeChips_ = chipFlow(types);
    addTypeChip_ = new BuilderAddButton(BuilderAddButton::Form::chip, KavrelCopy::shared().text("mac.tb_own"),
                                        [this] { beginAdd(AddKind::type); });
    addTypeChip_->setObjectName(QStringLiteral("addType"));
    block->addWidget(inlineAdd(AddKind::type));
}

void TemplateBuilderSheet::goalsSection(QVBoxLayout* editor) {
    QVBoxLayout* block = newBlock(editor);
    block->addWidget(builderLabel(KavrelCopy::shared().text("mac.tb_goal"), false));
    block->addWidget(mutedNote(KavrelCopy::shared().text("mac.tb_goal_sub")));
    QWidget* goals = listHolder(block);
    goals->setObjectName(QStringLiteral("builderGoals"));
    goalChips_ = chipFlow(goals);
    addGoalChip_ = new BuilderAddButton(BuilderAddButton::Form::chip, KavrelCopy::shared().text("mac.tb_own"),
                                        [this] { beginAdd(AddKind::goal); });
    addGoalChip_->setObjectName(QStringLiteral("addGoal"));
    block->addWidget(inlineAdd(AddKind::goal));
}

void TemplateBuilderSheet::lengthSection(QVBoxLayout* editor) {
    const KavrelCopy& copy = KavrelCopy::shared();
    QVBoxLayout* block = newBlock(editor);
    block->addWidget(builderLabel(copy.text("mac.tb_length"), false));
    block->addWidget(mutedNote(copy.text("mac.tb_length_sub")));
    length_ = segmentRow(block,
                         {{"beknopt", copy.text("mac.tb_len_short"), copy.text("mac.tb_len_short_sub")},
                          {"gemiddeld", copy.text("mac.tb_len_mid"), copy.text("mac.tb_explainer")},
                          {"uitgebreid", copy.text("mac.tb_len_long"), copy.text("mac.tb_len_long_sub")}},
                         &TemplateBuilderConfig::reportLength, true);
    length_->parentWidget()->setObjectName(QStringLiteral("builderLength"));
}

BuilderChip* TemplateBuilderSheet::makeTypeChip(const TemplateBuilderConfig::IdLabel& type, const std::string& key,
                                               bool removable) {
    std::function<void()> onRemove;
    if (removable) onRemove = [this, key] { removeType(key); };
    auto* chip = new BuilderChip(QString::fromStdString(type.label), false,
                                 [this, key] {
                                     const auto index = EntryKeys::find(typeKeys(), key);
                                     if (!index) return;
                                     config_.selectedTypeId = config_.conversationTypes[*index].id;
                                     changed();
                                 },
                                 std::move(onRemove));
    chip->setObjectName(QStringLiteral("type-") + QString::fromStdString(type.id));
    return chip;
}

bool TemplateBuilderSheet::typeRemovable(const TemplateBuilderConfig::IdLabel& type) const {
    // The last type cannot be removed.
    return type.custom.value_or(false) && config_.conversationTypes.size() > 1;
}

std::vector<std::string> TemplateBuilderSheet::typeKeys() const {
    // A chip's x is made with it, so a type that gains or loses its x gets a chip of its own.
    std::vector<std::vector<std::string>> entries;
    for (const auto& type : config_.conversationTypes)
        entries.push_back({type.id, type.label, typeRemovable(type) ? "removable" : ""});
    return EntryKeys::of(entries);
}

void TemplateBuilderSheet::fillTypes() {
    const auto& types = config_.conversationTypes;
    const std::vector<std::string> keys = typeKeys();
    const std::vector<QWidget*> chips = typeChips_->sync(
        keys,
        [&](const std::string& key) {
            const auto& type = types[*EntryKeys::find(keys, key)];
            return makeTypeChip(type, key, typeRemovable(type));
        },
        {addTypeChip_});
    for (std::size_t i = 0; i < types.size(); ++i)
        static_cast<BuilderChip*>(chips[i])->setActive(types[i].id == config_.selectedTypeId);
}

void TemplateBuilderSheet::removeType(const std::string& key) {
    const auto index = EntryKeys::find(typeKeys(), key);
    if (!index) return;
    auto& types = config_.conversationTypes;
    const std::string id = types[*index].id;
    types.erase(types.begin() + std::ptrdiff_t(*index));
    const bool stillThere = std::any_of(types.begin(), types.end(), [&](const auto& type) { return type.id == id; });
    if (config_.selectedTypeId == id && !stillThere) config_.selectedTypeId = types.empty() ? std::string() : types.front().id;
    changed();
}

std::vector<std::string> TemplateBuilderSheet::goalKeys() const {
    std::vector<std::vector<std::string>> entries;
    for (const auto& goal : config_.goals) entries.push_back({goal.id, goal.label, goal.custom.value_or(false) ? "own" : ""});
    return EntryKeys::of(entries);
}

void TemplateBuilderSheet::fillGoals() {
    const auto& goals = config_.goals;
    const std::vector<std::string> keys = goalKeys();
    const std::vector<QWidget*> chips = goalChips_->sync(
        keys,
        [&](const std::string& key) {
            const auto& goal = goals[*EntryKeys::find(keys, key)];
            std::function<void()> onRemove;
            if (goal.custom.value_or(false)) {
                onRemove = [this, key] {
                    if (const auto index = EntryKeys::find(goalKeys(), key)) {
                        config_.goals.erase(config_.goals.begin() + std::ptrdiff_t(*index));
                        changed();
                    }
                };
            }
            auto* chip = new BuilderChip(QString::fromStdString(goal.label), false,
                                         [this, key] {
                                             if (const auto index = EntryKeys::find(goalKeys(), key)) {
                                                 config_.goals[*index].on = !config_.goals[*index].on;
                                                 changed();
                                             }
                                         },
                                         std::move(onRemove));
            chip->setObjectName(QStringLiteral("goal-") + QString::fromStdString(goal.id));
            return chip;
        },
        {addGoalChip_});
    for (std::size_t i = 0; i < goals.size(); ++i) static_cast<BuilderChip*>(chips[i])->setActive(goals[i].on);
}

void TemplateBuilderSheet::fillSegments() {
    titleFormat_->setSelection(config_.titleFormat);
    length_->setSelection(config_.reportLength);
    tone_->setSelection(config_.tone);
    participants_->setSelection(config_.participantReference);
}

void TemplateBuilderSheet::changed() {
    fillTypes();
    fillGoals();
    fillSegments();
    fillSections();
    fillQuotes();
    fillTerms();
    fillVisibility();
    preview_->show(config_.buildPreview());
}

void TemplateBuilderSheet::setValidationError(std::optional<QString> text) {
    validationError_ = std::move(text);
    footerMessage_->setText(validationError_.value_or(QString()));
    footerMessage_->setVisible(validationError_.has_value());
}

void TemplateBuilderSheet::setSaving(bool saving) {
    saving_ = saving;
    saveButton_->setText(saving ? KavrelCopy::shared().text("account.saving") : KavrelCopy::shared().text("account.save"));
    saveButton_->setEnabled(!saving);
    closeButton_->setEnabled(!saving);
    host_->setDismissible(!saving);
}

void TemplateBuilderSheet::save() {
    if (saving_) return;
    setValidationError(std::nullopt);
    if (const auto problem = config_.validate()) {
        setValidationError(validationText(*problem));
        return;
    }
    setSaving(true);
    const std::optional<std::string> existingId = savedTemplateId_ ? savedTemplateId_
                                                  : existing_     ? std::optional(existing_->id)
                                                                  : std::nullopt;
    QPointer<TemplateBuilderSheet> self(this);
    // The answer is applied on the UI thread even when the sheet is gone by then: the caller
    // still hears of a save that went through.
    auto result = std::make_shared<std::expected<PromptTemplate, TemplateFailure>>(
        std::unexpected(TemplateFailure(TemplateSaveError::backend(""))));
    BackgroundCall::start(
        QCoreApplication::instance(),
        [service = service_, config = config_, existingId, organizationId = organizationId_, result] {
            *result = service->saveTemplate(config, existingId, organizationId);
        },
        [self, result, onSaved = onSaved_, close = close_] {
            if (*result) {
                if (self) self->setSaving(false);
                if (onSaved) onSaved(KavrelCopy::shared().text("mac.tb_saved_note"));
                if (close) close();
                return;
            }
            if (!self) return;
            self->setSaving(false);
            const TemplateFailure& failure = result->error();
            const auto* error = std::get_if<TemplateSaveError>(&failure);
            if (!error) {
                self->setValidationError(KavrelCopy::shared().text("mac.tb_save_failed"));
                return;
            }
            switch (error->code) {
                case TemplateSaveError::Code::validation:
                    self->setValidationError(validationText(error->validationError));
                    break;
                case TemplateSaveError::Code::backend:
                    self->setValidationError(error->message.empty() ? KavrelCopy::shared().text("mac.tb_save_failed")
                                                                    : QString::fromStdString(error->message));
                    break;
                case TemplateSaveError::Code::notAllowed:
                    self->setValidationError(KavrelCopy::shared().text("mac.tb_edit_no_rights"));
                    break;
                case TemplateSaveError::Code::accessNotSaved:
                    // Stored already: the next save updates that template instead of adding one.
                    if (error->accessChange) self->savedTemplateId_ = error->accessChange->templateId;
                    self->setValidationError(QString::fromStdString(error->message));
                    break;
            }
        });
}

}  // namespace kavrel
