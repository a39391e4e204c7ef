/*
 * Shows the builder form beside a live preview in a modal card and saves the result through the
 * template service. The form owns the settings: its `configChanged` redraws the preview, and
 * `save()` reads them through `config()`. Saving validates first, then locks the card with
 * `setSaving()`, runs the service call in the background and handles the answer on the UI thread.
 * Refused terms, validation problems and failed saves share the one footer message, set through
 * `setValidationError()`.
 */
#include "Kavrel/Features/Templates/TemplateBuilderSheet.hpp"

#include "Kavrel/Copy/KavrelCopy.hpp"
#include "Kavrel/DesignSystem/KavrelButton.hpp"
#include "Kavrel/DesignSystem/KavrelColor.hpp"
#include "Kavrel/DesignSystem/KavrelLabel.hpp"
#include "Kavrel/DesignSystem/KavrelModalHost.hpp"
#include "Kavrel/DesignSystem/KavrelScrollArea.hpp"
#include "Kavrel/DesignSystem/KavrelSurface.hpp"
#include "Kavrel/Features/Shared/BackgroundCall.hpp"
#include "Kavrel/Features/Templates/TemplateBuilderForm.hpp"
#include "Kavrel/Features/Templates/TemplatePreviewPane.hpp"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPointer>
#include <QVBoxLayout>
#include <utility>

namespace kavrel {
namespace {

constexpr int paneHeight = 500;
// Both panes scroll: in a small window they give up height down to this, so the footer keeps
// its own place below them.
constexpr int shortestPaneHeight = 180;

// The editor and the preview side by side: 500 high where the window allows.
class BuilderPanes final : public QWidget {
    Q_OBJECT
public:
    // The width follows the content, but the height does not: a layout that asks for 900 by 2000
    // still yields a hint of 900 by 500, because the panes scroll.
    QSize sizeHint() const override { return {QWidget::sizeHint().width(), paneHeight}; }
    QSize minimumSizeHint() const override { return {QWidget::minimumSizeHint().width(), shortestPaneHeight}; }
};

}  // namespace

// Builds the panes first, then the card around them together with the footer. The connections to
// the form may be made before the footer exists, because the signals that touch its message come
// from user input.
TemplateBuilderSheet::TemplateBuilderSheet(std::shared_ptr<TemplateService> service,
                                           std::optional<PromptTemplate> existing,
                                           std::optional<std::string> organizationId, std::vector<SubTeam> subTeams,
                                           std::function<void(const QString&)> onSaved, std::function<void()> close,
                                           QWidget* parent)
    : QWidget(parent), service_(std::move(service)), existing_(std::move(existing)),
      organizationId_(std::move(organizationId)), onSaved_(std::move(onSaved)), close_(std::move(close)) {
    setObjectName(QStringLiteral("templateBuilderSheet"));
    const KavrelCopy& copy = KavrelCopy::shared();

    auto* panes = new BuilderPanes();
    panes->setObjectName(QStringLiteral("builderPanes"));
    panes->setMinimumHeight(shortestPaneHeight);
    panes->setMaximumHeight(paneHeight);
    auto* row = new QHBoxLayout(panes);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    auto* editor = new KavrelScrollArea();
    editor->setObjectName(QStringLiteral("builderEditor"));
    editor->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    editor->setFixedWidth(TemplateBuilderForm::width);
    // Lets the scroll area shrink with the panes instead of imposing a minimum height of its own.
    editor->setMinimumHeight(0);
    form_ = new TemplateBuilderForm(startConfig(existing_), std::move(subTeams));
    editor->setContent(form_);
    row->addWidget(editor);
    auto* rule = new KavrelSurface(KavrelSurface::Look{KavrelColor::hairline, 0, std::nullopt, std::nullopt});
    rule->setFixedWidth(1);
    row->addWidget(rule);
    preview_ = new TemplatePreviewPane();
    preview_->setObjectName(QStringLiteral("builderPreview"));
    // The form's first `configChanged` fired inside its constructor, before the connection below,
    // so the initial preview is drawn by hand.
    preview_->show(form_->config().buildPreview());
    // The editor and the rule have fixed widths, so the preview takes whatever is left.
    row->addWidget(preview_, 1);
    connect(form_, &TemplateBuilderForm::configChanged, this, [this] { preview_->show(form_->config().buildPreview()); });
    connect(form_, &TemplateBuilderForm::termRefused, this, [this](const QString& reason) { setValidationError(reason); });
    // A term that is accepted clears the message a refused one left behind.
    connect(form_, &TemplateBuilderForm::termAdded, this, [this] { setValidationError(std::nullopt); });
    connect(form_, &TemplateBuilderForm::saveRequested, this, &TemplateBuilderSheet::save);

    KavrelModalHost::Options options;
    options.title = existing_ ? copy.text("mac.tb_edit_title") : copy.text("mac.tpl_new");
    options.description = copy.text("mac.tb_prompt_note");
    options.maxWidth = 960;
    options.dismissible = true;
    // Dismissing the card takes the same guard as the close button: nothing happens while a save
    // runs or when no close callback was given. `buildFooter()` also sets the button and message
    // pointers that `setSaving()` and `setValidationError()` use.
    host_ = new KavrelModalHost(options, [this] {
        if (!saving_ && close_) close_();
    }, panes, {buildFooter()}, this);
    auto* fill = new QVBoxLayout(this);
    fill->setContentsMargins(0, 0, 0, 0);
    fill->addWidget(host_);
    // Laid over the whole window, like the card's own dimmed layer.
    if (parent) {
        // Qt does not resize a child along with its parent unless a layout does so, hence the
        // filter that repeats `setGeometry()` on each resize.
        parent->installEventFilter(this);
        setGeometry(parent->rect());
    }
}

TemplateBuilderSheet::~TemplateBuilderSheet() = default;

// The sheet keeps no copy of the settings, so validation, preview and save read the same edits.
const TemplateBuilderConfig& TemplateBuilderSheet::config() const { return form_->config(); }

bool TemplateBuilderSheet::eventFilter(QObject* watched, QEvent* event) {
    // Only reacts and never consumes: the parent still handles its own resize.
    if (watched == parentWidget() && event->type() == QEvent::Resize) setGeometry(parentWidget()->rect());
    return QWidget::eventFilter(watched, event);
}

// Reached when no child accepted the key. A Return used in the name field or an add field is
// stopped by the form, so adding a goal does not save the template.
void TemplateBuilderSheet::keyPressEvent(QKeyEvent* event) {
    // Save is the card's default action.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        save();
        return;
    }
    QWidget::keyPressEvent(event);
}

// Three starting points: a new template gets defaults with an empty name and organization scope;
// one with a stored builder config continues from a copy of it; one without gets defaults that
// keep its name, scope and team.
TemplateBuilderConfig TemplateBuilderSheet::startConfig(const std::optional<PromptTemplate>& existing) {
    TemplateBuilderConfig config =
        !existing ? TemplateBuilderConfig::makeDefault("", TemplateScope::organization, std::nullopt)
        : existing->builderConfig ? *existing->builderConfig
                                  : TemplateBuilderConfig::makeDefault(existing->name, existing->scope, existing->teamId);
    // Older stored terms carry no id; without one, removing a term would remove all of them.
    for (auto& term : config.terms)
        if (!term.id || term.id->empty()) term.id = TemplateBuilderConfig::uid("term");
    // Fills in the copy; `existing` itself stays as it was, and the ids are kept once the template
    // is saved.
    return config;
}

QString TemplateBuilderSheet::validationText(TemplateBuilderConfig::ValidationError error) {
    // Passes the length explicitly, so the text needs no terminating null. The size counts UTF-8
    // bytes, not characters.
    return QString::fromUtf8(dutchText(error).data(), qsizetype(dutchText(error).size()));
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
    // While the message is hidden this spacer takes the free width and keeps the buttons on the
    // trailing side; once shown, the message claims that width through its stretch of 1.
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

// `validationError_` and the label change together here. `std::nullopt` empties and hides the
// label, a value shows it.
void TemplateBuilderSheet::setValidationError(std::optional<QString> text) {
    validationError_ = std::move(text);
    footerMessage_->setText(validationError_.value_or(QString()));
    footerMessage_->setVisible(validationError_.has_value());
}

// Locks and unlocks the ways out and the save button together. Each path that ends a save while
// the sheet exists must call this with false, or the card can neither be closed nor saved again.
void TemplateBuilderSheet::setSaving(bool saving) {
    saving_ = saving;
    saveButton_->setText(saving ? KavrelCopy::shared().text("account.saving") : KavrelCopy::shared().text("account.save"));
    saveButton_->setEnabled(!saving);
    closeButton_->setEnabled(!saving);
    host_->setDismissible(!saving);
}

void TemplateBuilderSheet::save() {
    // The button, Return on the card and Return in the name field all lead here; a second request
    // during a running save is dropped.
    if (saving_) return;
    setValidationError(std::nullopt);
    // Fails before `setSaving(true)`, so the card stays usable and the service is not called.
    if (const auto problem = config().validate()) {
        setValidationError(validationText(*problem));
        return;
    }
    setSaving(true);
    // An id from a partly successful save wins over the template being edited; with neither, the
    // service gets no id and the template counts as new.
    const std::optional<std::string> existingId = savedTemplateId_ ? savedTemplateId_
                                                  : existing_     ? std::optional(existing_->id)
                                                                  : std::nullopt;
    // Becomes null when the sheet is destroyed, which the completion callback checks. The shared
    // `result` starts out as a backend failure with an empty message, so an answer that was never
    // written reads as a failed save, not as a success.
    QPointer<TemplateBuilderSheet> self(this);
    // The answer is applied on the UI thread even when the sheet is gone by then: the caller
    // still hears of a save that went through.
    auto result = std::make_shared<std::expected<PromptTemplate, TemplateFailure>>(
        std::unexpected(TemplateFailure(TemplateSaveError::backend(""))));
    // The work captures copies of the config, ids and service pointer and not `this`, so it does
    // not depend on the sheet staying alive or on widgets that belong to the UI thread.
    BackgroundCall::start(
        QCoreApplication::instance(),
        [service = service_, config = config(), existingId, organizationId = organizationId_, result] {
            *result = service->saveTemplate(config, existingId, organizationId);
        },
        [self, result, onSaved = onSaved_, close = close_] {
            if (*result) {
                // The sheet is unlocked before the callbacks run and not touched afterwards, since
                // either callback may destroy it. Both are copies held by the lambda and need no
                // living sheet.
                if (self) self->setSaving(false);
                if (onSaved) onSaved(KavrelCopy::shared().text("mac.tb_saved_note"));
                if (close) close();
                return;
            }
            // A failure has nowhere to be shown once the sheet is gone, so it is dropped.
            if (!self) return;
            // Unlocks first, so the user can correct the settings and try again whatever the
            // failure was.
            self->setSaving(false);
            const TemplateFailure& failure = result->error();
            const auto* error = std::get_if<TemplateSaveError>(&failure);
            // `TemplateFailure` can hold something other than a `TemplateSaveError`; such a
            // failure gets the general message.
            if (!error) {
                self->setValidationError(KavrelCopy::shared().text("mac.tb_save_failed"));
                return;
            }
            switch (error->code) {
                case TemplateSaveError::Code::validation:
                    self->setValidationError(validationText(error->validationError));
                    break;
                case TemplateSaveError::Code::backend:
                    // A backend failure without text of its own falls back to the general message,
                    // which is also what the initial value of `result` leads to.
                    self->setValidationError(error->message.empty() ? KavrelCopy::shared().text("mac.tb_save_failed")
                                                                    : QString::fromStdString(error->message));
                    break;
                case TemplateSaveError::Code::notAllowed:
                    self->setValidationError(KavrelCopy::shared().text("mac.tb_edit_no_rights"));
                    break;
                // Example: a new template is stored under id "t1" but its access is not.
                // `savedTemplateId_` becomes "t1", and the next `save()` passes it as
                // `existingId`. Without a reported change the earlier id stays in force.
                case TemplateSaveError::Code::accessNotSaved:
                    // Stored already: the next save updates that template instead of adding one.
                    if (error->accessChange) self->savedTemplateId_ = error->accessChange->templateId;
                    self->setValidationError(QString::fromStdString(error->message));
                    break;
            }
        });
}

}  // namespace kavrel

#include "TemplateBuilderSheet.moc"
