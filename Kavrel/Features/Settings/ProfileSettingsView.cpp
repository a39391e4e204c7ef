/*
 * Builds the profile page from a name field, the address box with its actions, and the save button
 * with its feedback. The save button follows canSave, which compares the typed name with the last
 * stored one, and save passes the name to the model and finishes in finishSave. The address part
 * is rebuilt by refreshEmail when the pending address changes, showing either a change button or
 * the pending banner. The page owns the view model for the address change and attaches it only
 * after its own handlers are connected.
 */
#include "Kavrel/Features/Settings/ProfileSettingsView.hpp"

#include "Kavrel/Copy/KavrelCopy.hpp"
#include "Kavrel/DesignSystem/InlineMessage.hpp"
#include "Kavrel/DesignSystem/KavrelButton.hpp"
#include "Kavrel/DesignSystem/KavrelIcon.hpp"
#include "Kavrel/DesignSystem/KavrelLabel.hpp"
#include "Kavrel/DesignSystem/KavrelLineEdit.hpp"
#include "Kavrel/DesignSystem/KavrelModalRouter.hpp"
#include "Kavrel/DesignSystem/KavrelSurface.hpp"
#include "Kavrel/DesignSystem/KavrelTextField.hpp"
#include "Kavrel/DesignSystem/LayoutContent.hpp"
#include "Kavrel/Features/Settings/ChangeEmailModal.hpp"
#include "Kavrel/Features/Settings/EmailChangePendingBanner.hpp"
#include "Kavrel/Features/Settings/EmailChangeViewModel.hpp"
#include "Kavrel/Features/Settings/SettingsLinkButton.hpp"
#include "Kavrel/Model/AppEnvironment.hpp"
#include "Kavrel/Model/AppModel.hpp"
#include "KavrelCore/Account/ProfileService.hpp"
#include "KavrelCore/Support/UnicodeText.hpp"

#include <QHBoxLayout>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>

namespace kavrel {

namespace {

// How long the saved note stays visible after a successful save.
constexpr int savedShownMs = 1500;

// Strips whitespace at both ends for comparing and counting; the field itself keeps what was
// typed.
QString trimmedName(const QString& name) {
    return QString::fromStdString(UnicodeText::trimmed(name.toStdString(), UnicodeText::TrimSet::whitespace));
}

// A missing profile and a profile without a name both give an empty string, so callers need no
// separate check.
QString profileName(const AppModel& model) {
    const auto& profile = model.profile();
    return profile && profile->fullName ? QString::fromStdString(*profile->fullName) : QString();
}

}  // namespace

ProfileSettingsView::ProfileSettingsView(AppModel& model, KavrelModalRouter& modals,
                                         std::shared_ptr<ProfileService> profiles, QWidget* parent)
    : QWidget(parent),
      model_(model),
      modals_(modals),
      profiles_(std::move(profiles)),
      emailChange_(new EmailChangeViewModel(this)) {
    setObjectName(QStringLiteral("profileSettingsView"));
    const auto& copy = KavrelCopy::shared();
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(24);

    // Name.
    auto* nameBlock = new QVBoxLayout;
    nameBlock->setSpacing(6);
    nameBlock->addWidget(new KavrelLabel(copy.text("account.name_label"), KavrelTextStyle::body, KavrelColor::textPrimary));
    name_ = new KavrelTextField(copy.text("account.name_placeholder"));
    name_->setObjectName(QStringLiteral("fullNameField"));
    name_->lineEdit()->setObjectName(QStringLiteral("fullNameEdit"));
    name_->lineEdit()->setAccessibleName(copy.text("account.name_label"));
    nameBlock->addWidget(name_);
    column->addLayout(nameBlock);

    // E-mail address.
    auto* emailBlock = new QVBoxLayout;
    emailBlock->setSpacing(6);
    emailBlock->addWidget(
        new KavrelLabel(copy.text("account.email_label"), KavrelTextStyle::body, KavrelColor::textPrimary));
    auto* box = new KavrelSurface(KavrelSurface::Look{KavrelColor::grouped, 16, KavrelColor::hairline, std::nullopt});
    box->setObjectName(QStringLiteral("emailBox"));
    box->setMinimumHeight(52);
    auto* boxRow = new QHBoxLayout(box);
    boxRow->setContentsMargins(16, 0, 16, 0);
    email_ = new KavrelLabel(QString(), KavrelTextStyle::body, KavrelColor::textPrimary);
    email_->setObjectName(QStringLiteral("emailValue"));
    boxRow->addWidget(email_, 1, Qt::AlignVCenter);
    emailBlock->addWidget(box);
    // Holds one content widget at a time, which refreshEmail swaps; the zero margins keep it
    // aligned with the box above.
    emailActions_ = new QVBoxLayout;
    emailActions_->setContentsMargins(0, 0, 0, 0);
    emailBlock->addLayout(emailActions_);
    column->addLayout(emailBlock);

    // Save.
    auto* saveBlock = new QVBoxLayout;
    saveBlock->setSpacing(8);
    save_ = new KavrelButton(copy.text("account.save"),
                             KavrelButtonStyle{KavrelButtonVariant::primary, KavrelButtonSize::xl, true});
    save_->setObjectName(QStringLiteral("saveProfileButton"));
    saveBlock->addWidget(save_);
    saved_ = new QWidget;
    saved_->setObjectName(QStringLiteral("profileSaved"));
    auto* savedRow = new QHBoxLayout(saved_);
    savedRow->setContentsMargins(0, 0, 0, 0);
    savedRow->setSpacing(6);
    savedRow->addStretch(1);
    savedRow->addWidget(new KavrelIcon(Lucide::check, 14, KavrelColor::textPrimary));
    savedRow->addWidget(new KavrelLabel(copy.text("mac.saved"), KavrelTextStyle::body, KavrelColor::textPrimary));
    savedRow->addStretch(1);
    // The saved note and the error both sit in the layout from the start and are only shown or
    // hidden, so a save creates no widgets.
    saved_->hide();
    saveBlock->addWidget(saved_);
    saveError_ = new InlineMessage(InlineMessage::Variant::error, copy.text("mac.profile_save_failed"));
    saveError_->setObjectName(QStringLiteral("profileSaveError"));
    saveError_->hide();
    saveBlock->addWidget(saveError_);
    column->addLayout(saveBlock);
    column->addStretch(1);

    // The page reads the profile once, when it is made.
    savedFullName_ = profileName(model_);
    name_->setText(savedFullName_);

    connect(name_->lineEdit(), &QLineEdit::textChanged, this, &ProfileSettingsView::refreshSave);
    connect(save_, &QAbstractButton::clicked, this, &ProfileSettingsView::save);
    // Both signals lead to the same refresh: a changed profile gives a new address to show, a
    // changed status may give a new pending address.
    connect(&model_, &AppModel::profileChanged, this, &ProfileSettingsView::refreshEmail);
    connect(emailChange_, &EmailChangeViewModel::statusChanged, this, &ProfileSettingsView::refreshEmail);
    // A confirmed change is the account's address from now on.
    AppModel* appModel = &model_;
    // Captures the model and not the page, since updating the account's address needs nothing from
    // the page.
    emailChange_->onConfirmed = [appModel](const std::string& address) {
        auto profile = appModel->profile();
        // Without a profile there is nothing to update, and an address that is already the same is
        // not set again.
        if (!profile || profile->email == address) return;
        // Works on a copy and hands it back through setProfile, so the change goes through the
        // model and not past it.
        profile->email = address;
        appModel->setProfile(std::move(profile));
    };
    // Comes after the connections and onConfirmed, so that the first status and any confirmation
    // find their handlers ready.
    emailChange_->attach(model_.env());
    refreshSave();
    // Builds the first address actions; no status has to arrive before the change button can be
    // used.
    refreshEmail();

    // With this environment variable set to email-change the dialog opens by itself 800 ms after
    // the page is made.
    if (model_.env().environmentValue("KAVREL_DEMO_MODAL") == std::optional<std::string>("email-change"))
        QTimer::singleShot(800, this, &ProfileSettingsView::presentEmailModal);
}

// The name needs at least two characters after trimming and must differ from the stored one. With
// Anna stored, typing Anna with a space after it changes nothing, a single A is too short, and
// Anna B can be saved. While a save is running the answer is no.
bool ProfileSettingsView::canSave() const {
    const QString typed = trimmedName(name_->text());
    if (UnicodeText::characterCount(typed.toStdString()) < 2) return false;
    if (typed == trimmedName(savedFullName_)) return false;
    return !saving_;
}

// Asks for the note's own hidden flag and not for isVisible, which would also be false whenever
// the page itself is not on screen.
bool ProfileSettingsView::showsSaved() const { return !saved_->isHidden(); }

QString ProfileSettingsView::shownEmail() const { return email_->text(); }

// Has to run after each change to the typed name, savedFullName_ or saving_, because the button's
// label and enabled state are worked out only here.
void ProfileSettingsView::refreshSave() {
    const auto& copy = KavrelCopy::shared();
    save_->setText(saving_ ? copy.text("account.saving") : copy.text("account.save"));
    // Screen readers get the same wording as the button, including while the save is running.
    save_->setAccessibleName(save_->text());
    save_->setEnabled(canSave());
}

void ProfileSettingsView::save() {
    // Checked again here, so a call that does not come through the enabled button cannot start a
    // second save or store a name that is too short.
    if (!canSave()) return;
    // Set before refreshSave, which then shows the saving text and disables the button until
    // finishSave.
    saving_ = true;
    saveError_->hide();
    refreshSave();
    // The save belongs to the model: it finishes and updates the profile even when the page has
    // gone by then.
    QPointer<ProfileSettingsView> self(this);
    model_.saveProfileName(profiles_, name_->text().toStdString(), [self](bool stored) {
        if (self) self->finishSave(stored);
    });
}

// Runs when the model has answered and the page still exists. After a success the stored name
// equals the typed one, so the button stays disabled until the next edit; after a failure the
// names still differ and the user can save again.
void ProfileSettingsView::finishSave(bool stored) {
    saving_ = false;
    if (stored) {
        const QString name = profileName(model_);
        // Takes the name as the model now has it, which may differ from the typed text; the typed
        // text is used only if the model has none.
        savedFullName_ = name.isEmpty() ? name_->text() : name;
        // The name is stored: the field is done with, and a long name shows its start again.
        if (name_->lineEdit()->hasFocus()) name_->lineEdit()->clearFocus();
        saved_->show();
        // The note is reached through a guarded pointer, so the timer does nothing once the widget
        // is gone.
        QPointer<QWidget> saved(saved_);
        QTimer::singleShot(savedShownMs, this, [saved] {
            if (saved) saved->hide();
        });
    } else {
        // The old name stays the account's name; the typed one stays in the field to retry.
        saveError_->show();
    }
    // Comes last because it depends on both saving_ and savedFullName_.
    refreshSave();
}

// The address label is updated on each call, but the part below it only when needed. A new profile
// with the same pending address changes the label and leaves the banner with its message alone.
void ProfileSettingsView::refreshEmail() {
    const auto& profile = model_.profile();
    email_->setText(profile ? QString::fromStdString(profile->email) : QString());

    // Rebuilt only when the pending address changes, so the banner keeps its message.
    const auto& pendingNow = emailChange_->status().pendingEmail;
    // On the first call there is no content yet, so it is built even though no address is pending
    // and the two values are equal.
    if (emailActionsContent_ && pendingNow == actionsFor_) return;
    // Records what the new content is built for, so the next call can compare against it.
    actionsFor_ = pendingNow;
    // The old block goes before the new one is added, so the change button and the banner never
    // stand together.
    LayoutContent::discard(emailActionsContent_);
    const auto& copy = KavrelCopy::shared();
    emailActionsContent_ = new QWidget;
    auto* content = new QVBoxLayout(emailActionsContent_);
    content->setContentsMargins(0, 0, 0, 0);
    content->setSpacing(8);
    if (const auto& pending = emailChange_->status().pendingEmail) {
        auto* hint = new KavrelLabel(copy.text("account.email_change.field_pending_hint"), KavrelTextStyle::body,
                                     KavrelColor::textSecondary);
        hint->setWrapping(true);
        content->addWidget(hint);
        // The banner gets the address as fixed text, which is why another pending address needs a
        // new one.
        content->addWidget(new EmailChangePendingBanner(QString::fromStdString(*pending), *emailChange_));
    } else {
        auto* row = new QHBoxLayout;
        row->setSpacing(12);
        auto* hint = new KavrelLabel(copy.text("account.email_change.field_hint"), KavrelTextStyle::body,
                                     KavrelColor::textSecondary);
        hint->setWrapping(true);
        row->addWidget(hint, 1, Qt::AlignTop);
        auto* change = new SettingsLinkButton(copy.text("account.email_change.change_action"),
                                              KavrelTextFormat::inter(16, 600), KavrelColor::textPrimary);
        change->setObjectName(QStringLiteral("changeEmailButton"));
        // The button is made anew with each rebuild, so it is connected here and not in the
        // constructor.
        connect(change, &QAbstractButton::clicked, this, &ProfileSettingsView::presentEmailModal);
        row->addWidget(change, 0, Qt::AlignTop);
        content->addLayout(row);
    }
    emailActions_->addWidget(emailActionsContent_);
    // After the first build the page may already be on screen, and a widget added then stays
    // hidden until it is shown.
    emailActionsContent_->show();
}

// Gives the dialog the current address and, if the account has one, the name of its main sign-in
// provider. Without a profile the address is empty and the provider is unset. The dialog works on
// the page's own view model, so a change sent from it shows up here through statusChanged.
void ProfileSettingsView::presentEmailModal() {
    const auto& profile = model_.profile();
    std::optional<QString> provider;
    if (profile) {
        if (auto name = profile->primaryOAuthProviderName()) provider = QString::fromStdString(*name);
    }
    ChangeEmailModal::present(modals_, *emailChange_, profile ? QString::fromStdString(profile->email) : QString(),
                              provider);
}

}  // namespace kavrel
