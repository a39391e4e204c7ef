/*
 * Builds the organisation settings page and fills it in two stages: first the workspace, from the
 * shared team snapshot, then the branding, from the team service. Showing the page starts a load,
 * and a sequence number ties each answer to the load that asked for it. Event handlers and answers
 * change member state, and render turns that state into visible, enabled and labelled widgets.
 * Saving and logo changes send their own updates; a save and a logo upload run on the model, so
 * they can outlive the page, while loads and logo removal are tied to the page itself.
 */
#include "Kavrel/Features/Team/WorkspaceSettingsView.hpp"

#include "Kavrel/Model/AppEnvironment.hpp"
#include "Kavrel/Model/AppModel.hpp"
#include "Kavrel/Copy/KavrelCopy.hpp"
#include "Kavrel/DesignSystem/InlineMessage.hpp"
#include "Kavrel/DesignSystem/KavrelButton.hpp"
#include "Kavrel/DesignSystem/KavrelButtonPresets.hpp"
#include "Kavrel/DesignSystem/KavrelCard.hpp"
#include "Kavrel/DesignSystem/KavrelColor.hpp"
#include "Kavrel/DesignSystem/KavrelIcon.hpp"
#include "Kavrel/DesignSystem/KavrelLabel.hpp"
#include "Kavrel/DesignSystem/KavrelLineEdit.hpp"
#include "Kavrel/DesignSystem/KavrelLoadingDots.hpp"
#include "Kavrel/DesignSystem/KavrelSwitchToggle.hpp"
#include "Kavrel/DesignSystem/KavrelTextField.hpp"
#include "Kavrel/DesignSystem/PillTag.hpp"
#include "Kavrel/DesignSystem/SettingRow.hpp"
#include "Kavrel/DesignSystem/V7Hairline.hpp"
#include "Kavrel/Features/Shared/BackgroundCall.hpp"
#include "Kavrel/DesignSystem/PlainButton.hpp"
#include "Kavrel/Features/Team/BrandColorSwatches.hpp"
#include "Kavrel/DesignSystem/LayoutContent.hpp"
#include "Kavrel/Features/Team/LogoTileButton.hpp"
#include "Kavrel/Features/Team/TeamLogoLoader.hpp"
#include "KavrelCore/Support/UnicodeText.hpp"
#include "KavrelCore/Team/TeamCenter.hpp"
#include "KavrelCore/Team/TeamWorkspaceService.hpp"

#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QMenu>
#include <QPointer>
#include <QShowEvent>
#include <QUrl>
#include <QVBoxLayout>

namespace kavrel {
namespace {

// The backend writes "" for a value it cleared: that is no value.
std::optional<QString> present(const std::optional<std::string>& value) {
    // Folding the empty string into no value lets the rest of the page test has_value alone, for
    // instance to decide whether a logo can be removed.
    if (!value || value->empty()) return std::nullopt;
    return QString::fromStdString(*value);
}

KavrelLabel* eyebrow(const QString& text) {
    KavrelTextFormat format = KavrelTextFormat::inter(11, 700, false, 1.21);
    format.upperCase = true;
    return new KavrelLabel(text, format, KavrelColor::textSecondary);
}

// The parts may come without a parent: the layout is already installed on the holder, so adding a
// part hands it to the holder, which then deletes it. Callers may add further widgets through the
// holder's layout.
QWidget* column(QWidget* parent, int spacing, std::initializer_list<QWidget*> parts) {
    auto* holder = new QWidget(parent);
    auto* layout = new QVBoxLayout(holder);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    for (QWidget* part : parts) layout->addWidget(part);
    return holder;
}

// Spaces and tabs off both ends, as the backend receives it.
std::string trimmedBlanks(const QString& text) {
    return UnicodeText::trimmed(text.toStdString(), UnicodeText::TrimSet::whitespace);
}

}  // namespace

// A null service falls back to the model's own. The widgets are all built here, but no
// organisation data is requested until the page is first shown.
WorkspaceSettingsView::WorkspaceSettingsView(AppModel& model, QWidget* parent,
                                             std::shared_ptr<TeamWorkspaceService> service)
    : QWidget(parent), model_(model), service_(service ? std::move(service) : model.env().teamService()), openLink_(desktopExternalLinkOpener()),
      logos_(TeamLogoLoader::forModel(model)) {
    setObjectName(QStringLiteral("workspaceSettingsView"));
    // Kept as a callable so that uploadOrgLogo doesn't depend on how a file is chosen; an empty
    // result ends the upload before any state has changed.
    pickLogo_ = [this] { return pickLogoFile(window()); };

    auto* page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(16);

    // The loading area, the unavailable message and the cards share one layout, and render shows
    // exactly one of the three at a time.
    loading_ = new QWidget(this);
    loading_->setObjectName(QStringLiteral("workspaceLoading"));
    auto* loadingLayout = new QHBoxLayout(loading_);
    loadingLayout->setContentsMargins(40, 40, 40, 40);
    loadingLayout->addWidget(new KavrelLoadingDots(), 0, Qt::AlignCenter);
    page->addWidget(loading_);

    // Only when the organisation can no longer be read: say so and offer another try.
    unavailable_ = new InlineMessage(InlineMessage::Variant::error, copy("common.toast_error_title"),
                                     copy("mac.org_unavailable"), copy("mac.retry"), [this] { load(); }, this);
    unavailable_->setObjectName(QStringLiteral("workspaceUnavailable"));
    page->addWidget(unavailable_);

    cards_ = new QWidget(this);
    auto* cardsLayout = new QVBoxLayout(cards_);
    cardsLayout->setContentsMargins(0, 0, 0, 0);
    cardsLayout->setSpacing(16);
    page->addWidget(cards_);
    // Takes up the spare height, so the cards stay at the top of a tall window.
    page->addStretch(1);

    // Card 1: the organisation.
    auto* organisation = new KavrelCard(20, cards_);
    organisation->contentLayout()->setSpacing(12);
    organisation->addContent(eyebrow(copy("mac.org_title")));
    auto* identity = new QWidget();
    auto* identityRow = new QHBoxLayout(identity);
    identityRow->setContentsMargins(0, 0, 0, 0);
    identityRow->setSpacing(16);
    logoTile_ = new LogoTileButton({56, 22, 22, 12, 6}, copy("mac.org_logo_a11y"));
    logoTile_->setObjectName(QStringLiteral("orgLogoTile"));
    connect(logoTile_, &QAbstractButton::clicked, this, [this] { uploadOrgLogo(); });
    identityRow->addWidget(logoTile_, 0, Qt::AlignVCenter);
    nameField_ = new KavrelTextField(copy("mac.org_name_ph"));
    nameField_->setObjectName(QStringLiteral("orgNameField"));
    nameField_->lineEdit()->setAccessibleName(copy("mac.org_name_ph"));
    // textEdited fires for typing but not for setText, so filling the field from a load doesn't
    // count as a user's edit. With textChanged, the workspace name set by applyWorkspace would
    // already block the branding name.
    connect(nameField_->lineEdit(), &QLineEdit::textEdited, this, [this] { edited_.name = true; });
    logoHint_ = new KavrelLabel(copy("mac.org_logo_hint"), KavrelTextStyle::caption, KavrelColor::textSecondary);
    logoHint_->setObjectName(QStringLiteral("orgLogoHint"));
    logoHint_->setWrapping(true);
    identityRow->addWidget(column(identity, 6, {nameField_, logoHint_}), 1, Qt::AlignVCenter);
    organisation->addContent(identity);
    removeLogo_ = new PlainButton(copy("mac.org_logo_remove"), [this] { removeLogo(); });
    removeLogo_->setObjectName(QStringLiteral("orgLogoRemove"));
    auto* removeRow = new QHBoxLayout(removeLogo_);
    removeRow->setContentsMargins(0, 0, 0, 0);
    removeRow->addWidget(new KavrelLabel(copy("mac.org_logo_remove"), KavrelTextStyle::caption, KavrelColor::textDanger));
    // Goes through the layout directly because the alignment has to be passed along: the button
    // keeps its own width at the left edge.
    organisation->contentLayout()->addWidget(removeLogo_, 0, Qt::AlignLeft);
    cardsLayout->addWidget(organisation);

    // Card 2: report branding.
    auto* branding = new KavrelCard(20, cards_);
    branding->contentLayout()->setSpacing(12);
    branding->addContent(eyebrow(copy("mac.org_branding_title")));
    auto* explanation = new KavrelLabel(copy("mac.org_branding_body"), KavrelTextStyle::subtext, KavrelColor::textSecondary);
    explanation->setWrapping(true);
    branding->addContent(explanation);
    brandNameField_ = new KavrelTextField(copy("mac.org_brand_name_ph"));
    brandNameField_->setObjectName(QStringLiteral("orgBrandNameField"));
    brandNameField_->lineEdit()->setAccessibleName(copy("mac.org_brand_name"));
    connect(brandNameField_->lineEdit(), &QLineEdit::textEdited, this, [this] { edited_.brandName = true; });
    branding->addContent(column(
        branding, 6,
        {new KavrelLabel(copy("mac.org_brand_name"), KavrelTextStyle::caption, KavrelColor::textPrimary), brandNameField_}));
    swatches_ = new BrandColorSwatches(std::nullopt);
    // The value is kept for the next save and the flag for a branding answer still on its way,
    // which must not replace a colour picked meanwhile.
    connect(swatches_, &BrandColorSwatches::selectionChanged, this, [this] {
        brandColor_ = swatches_->selection();
        edited_.brandColor = true;
    });
    branding->addContent(column(
        branding, 6, {new KavrelLabel(copy("mac.org_color"), KavrelTextStyle::caption, KavrelColor::textPrimary), swatches_}));

    fontButton_ = new PlainButton(copy("mac.org_font"));
    fontButton_->setObjectName(QStringLiteral("orgFontButton"));
    auto* fontRow = new QHBoxLayout(fontButton_);
    fontRow->setContentsMargins(0, 4, 0, 4);
    fontRow->setSpacing(6);
    fontLabel_ = new KavrelLabel(brandFont_, KavrelTextStyle::subtext, KavrelColor::textPrimary);
    fontRow->addWidget(fontLabel_);
    fontRow->addWidget(new KavrelIcon(Lucide::chevronsUpDown, 13, KavrelColor::textTertiary));
    fontMenu_ = new QMenu(this);
    fontMenu_->setObjectName(QStringLiteral("orgFontMenu"));
    for (const char* font : fonts) {
        const QString name = QString::fromUtf8(font);
        // Each action captures its own copy of the name, since the loop variable is gone by the
        // time the action is triggered. The label follows through render, which reads brandFont_.
        connect(fontMenu_->addAction(name), &QAction::triggered, this, [this, name] {
            brandFont_ = name;
            edited_.brandFont = true;
            render();
        });
    }
    // popup expects screen coordinates. The point (0, height) is the button's lower left corner,
    // so a button 24 pixels high opens its menu 24 pixels below its top edge.
    connect(fontButton_, &QAbstractButton::clicked, this,
            [this] { fontMenu_->popup(fontButton_->mapToGlobal(QPoint(0, fontButton_->height()))); });
    auto* fontColumn =
        column(branding, 6, {new KavrelLabel(copy("mac.org_font"), KavrelTextStyle::caption, KavrelColor::textPrimary)});
    // The cast holds because column installs a QVBoxLayout on each holder it makes. It is needed
    // for the alignment argument, which the QLayout base class doesn't offer.
    static_cast<QVBoxLayout*>(fontColumn->layout())->addWidget(fontButton_, 0, Qt::AlignLeft);
    branding->addContent(fontColumn);

    // Trying again runs the whole load, not just the branding request, so the workspace fields and
    // the edit flags start afresh too.
    brandingError_ = new InlineMessage(InlineMessage::Variant::error, copy("common.toast_error_title"),
                                       copy("mac.org_branding_load_failed"), copy("mac.retry"), [this] { load(); });
    brandingError_->setObjectName(QStringLiteral("orgBrandingError"));
    branding->addContent(brandingError_);

    auto* saveRow = new QWidget();
    auto* saveLayout = new QHBoxLayout(saveRow);
    saveLayout->setContentsMargins(0, 0, 0, 0);
    saveLayout->setSpacing(12);
    save_ = new KavrelButton(copy("account.save"), PrimaryButtonStyle{});
    save_->setObjectName(QStringLiteral("orgSaveButton"));
    connect(save_, &QAbstractButton::clicked, this, [this] { saveBranding(); });
    saveLayout->addWidget(save_);
    feedbackLabel_ = new KavrelLabel(QString(), KavrelTextStyle::caption, KavrelColor::textSecondary);
    feedbackLabel_->setObjectName(QStringLiteral("orgFeedback"));
    feedbackLabel_->setWrapping(true);
    saveLayout->addWidget(feedbackLabel_, 1, Qt::AlignVCenter);
    // Holds the button at the leading edge while no result line is shown.
    saveLayout->addStretch(0);
    branding->addContent(saveRow);
    cardsLayout->addWidget(branding);

    // Cards 3 and 4 read the organisation's settings: filled per load.
    accessCard_ = new KavrelCard(20, cards_);
    accessCard_->contentLayout()->setSpacing(12);
    accessCard_->addContent(eyebrow(copy("mac.org_access_title")));
    autoJoinHolder_ = new QWidget();
    // The row inside depends on the workspace, so the card holds an empty container that
    // applyWorkspace clears and refills without disturbing the invite link row below it.
    autoJoinHolder_->setLayout(new QVBoxLayout());
    autoJoinHolder_->layout()->setContentsMargins(0, 0, 0, 0);
    accessCard_->addContent(autoJoinHolder_);
    auto* copyLink = new KavrelButton(copy("mac.copy"), SecondaryButtonStyle{});
    copyLink->setObjectName(QStringLiteral("orgCopyLink"));
    connect(copyLink, &QAbstractButton::clicked, this, [this] { copyJoinLink(); });
    accessCard_->addContent(new SettingRow(copy("mac.org_invite_links"), copy("mac.org_invite_links_body"), copyLink));
    cardsLayout->addWidget(accessCard_);

    auto* ssoCard = new KavrelCard(20, cards_);
    ssoCard->contentLayout()->setSpacing(0);
    // Same arrangement as the auto-join holder: the sign-on row is replaced by applyWorkspace,
    // while the hairline and the directory row stay in place.
    ssoHolder_ = new QWidget();
    ssoHolder_->setLayout(new QVBoxLayout());
    ssoHolder_->layout()->setContentsMargins(0, 0, 0, 0);
    ssoCard->addContent(ssoHolder_);
    ssoCard->addContent(new V7Hairline());
    ssoCard->addContent(new SettingRow(copy("mac.org_directory_sync"), copy("mac.org_scim_body"),
                                       new PillTag(copy("settings.soon_badge"), KavrelColor::controlAccent, false)));
    cardsLayout->addWidget(ssoCard);

    // Has to come last, because render touches widgets from several cards and expects their
    // pointers to be set.
    render();
}

WorkspaceSettingsView::~WorkspaceSettingsView() = default;

void WorkspaceSettingsView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // A window restored from the task bar shows the page again by itself: that is no return to
    // the tab, and the edits under way stay.
    if (event->spontaneous()) return;
    // Runs on every non-spontaneous show, so coming back to the page picks up a newer snapshot and
    // asks for the branding again.
    load();
}

// Takes one of two paths. With a snapshot at hand the cards appear at once and the branding
// follows; without one, the first load keeps the loading area up until the refresh and then the
// branding have answered. loaded_ is not reset here, so a page that was already shown stays
// visible during a later load.
void WorkspaceSettingsView::load() {
    // Every load numbers itself: an answer of an earlier one is dropped.
    const auto sequence = ++loadSequence_;
    // Clearing this disables the save button until the new branding answer arrives, even if an
    // earlier load had succeeded.
    brandingLoaded_ = false;
    brandingFailed_ = false;
    // With no field marked as edited, the coming answer may fill them all; edits made from here on
    // set their flags again.
    edited_ = {};
    auto center = model_.env().teamCenter();
    if (const auto snapshot = center->snapshot()) {
        workspace_ = snapshot->workspace;
        loaded_ = true;
        applyWorkspace();
        // A snapshot without a workspace has no branding to ask for; render then shows the
        // unavailable message.
        if (workspace_) loadBranding(sequence);
        render();
        return;
    }
    render();
    // The work step uses only the captured center, and the members are touched in the answer step
    // alone.
    BackgroundCall::start<std::optional<TeamSnapshot>>(
        this, [center] { return center->refresh(false); },
        [this, sequence](std::optional<TeamSnapshot> result) {
            // Example: load 1 is still waiting when the page is shown again and load 2 starts. The
            // answer to load 1 carries 1 while loadSequence_ is 2, so it is dropped and cannot
            // overwrite the newer state.
            if (sequence != loadSequence_) return;
            // A refresh without a result and a snapshot without a workspace end the same way:
            // workspace_ is empty and the page offers a retry.
            workspace_ = result ? result->workspace : std::nullopt;
            applyWorkspace();
            if (workspace_) {
                loadBranding(sequence);
            } else {
                // No branding request follows here, so the loading state has to end now; on the
                // other branch loadBranding ends it.
                loaded_ = true;
                render();
            }
        });
}

// Requires workspace_ to hold a value, which both callers check first. The sequence is handed on
// from load, so a newer load also invalidates this second stage.
void WorkspaceSettingsView::loadBranding(std::uint64_t sequence) {
    auto service = service_;
    // Copied out because workspace_ may be replaced by another load while the request is running.
    const std::string id = workspace_->id;
    BackgroundCall::start<std::expected<OrgBranding, TeamFailure>>(
        this, [service, id] { return service->organizationBranding(id); },
        [this, sequence](std::expected<OrgBranding, TeamFailure> branding) {
            if (sequence != loadSequence_) return;
            if (branding) {
                // What the user already changed while the answer was on its way stays.
                if (!edited_.name && !branding->name.empty()) nameField_->setText(QString::fromStdString(branding->name));
                if (!edited_.brandName) brandNameField_->setText(QString::fromStdString(branding->brandName.value_or("")));
                if (!edited_.brandColor) {
                    brandColor_ = present(branding->brandColor);
                    swatches_->setSelection(brandColor_);
                }
                if (!edited_.brandFont) brandFont_ = QString::fromStdString(branding->brandFont.value_or("Calibri"));
                brandLogoUrl_ = present(branding->brandLogoUrl);
                // Set after the fields have been filled, which is what allows a save to send them.
                // On failure it stays false, so the error message appears and saving remains
                // disabled.
                brandingLoaded_ = true;
                showLogo();
            } else {
                brandingFailed_ = true;
            }
            // Set on success and on failure alike: the organisation itself is known, so the cards
            // can be shown even when the branding could not be read.
            loaded_ = true;
            render();
        });
}

// Fills everything that comes from the workspace rather than the branding. It doesn't render; load
// does that, or the branding answer does.
void WorkspaceSettingsView::applyWorkspace() {
    nameField_->setText(workspace_ ? QString::fromStdString(workspace_->name) : QString());
    // Both holders are emptied before the early return, so rows of an earlier workspace don't
    // survive when there is none now, and repeated loads don't stack up duplicate rows.
    LayoutContent::clear(autoJoinHolder_->layout());
    LayoutContent::clear(ssoHolder_->layout());
    if (!workspace_) return;

    // The presence of a domain is the whole setting: with one the switch is on and the text names
    // it, without one the switch is off and a fixed text is shown.
    const auto& domain = workspace_->autoJoinDomain;
    auto* autoJoin = new KavrelSwitchToggle(domain.has_value(), copy("mac.org_autojoin"));
    autoJoin->setObjectName(QStringLiteral("orgAutoJoinSwitch"));
    // Shown only: the setting is made in the portal; the switch draws itself as unavailable.
    autoJoin->setEnabled(false);
    autoJoinHolder_->layout()->addWidget(new SettingRow(
        copy("mac.org_autojoin"),
        domain ? KavrelCopy::shared().text("mac.org_autojoin_domain", {{u"domain", QString::fromStdString(*domain)}})
               : copy("mac.org_autojoin_none"),
        autoJoin));

    const bool sso = workspace_->ssoConfigured;
    auto* trailing = new QWidget();
    auto* row = new QHBoxLayout(trailing);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    row->addWidget(new PillTag(copy(sso ? "mac.org_sso_configured" : "mac.org_sso_not_configured"),
                               KavrelColor::controlAccent, sso));
    auto* portal = new KavrelButton(copy("mac.org_open_portal"), SecondaryButtonStyle{});
    portal->setObjectName(QStringLiteral("orgOpenPortal"));
    connect(portal, &QAbstractButton::clicked, this, [this] {
        // Calling an empty std::function throws, hence the check before the portal is opened.
        if (openLink_) openLink_(QUrl(QString::fromUtf8(AppEnvironment::webSiteURL) + QStringLiteral("/team")));
    });
    row->addWidget(portal);
    ssoHolder_->layout()->addWidget(new SettingRow(copy("mac.org_sso_title"),
                                                   copy(sso ? "mac.org_sso_on_body" : "mac.org_sso_off_body"), trailing));
}

// Brings the tile in line with brandLogoUrl_. Call it after each change of that member, since
// render updates only the remove button and not the picture.
void WorkspaceSettingsView::showLogo() {
    // The old picture goes first, so a removed or replaced logo isn't left standing while the new
    // one loads or if it fails to.
    logoTile_->setImage({});
    if (!brandLogoUrl_) {
        logoTile_->setEmpty(LogoTileButton::Empty::building);
        return;
    }
    const QUrl url(*brandLogoUrl_, QUrl::StrictMode);
    // Being valid is not enough: "logo.png" parses as a valid relative URL but has an empty
    // scheme, so it gets the building mark and no load is started.
    const bool formsAddress = url.isValid() && !url.scheme().isEmpty();
    logoTile_->setEmpty(formsAddress ? LogoTileButton::Empty::plain : LogoTileButton::Empty::building);
    if (!formsAddress) return;
    const QString address = *brandLogoUrl_;
    logos_->load(address, this, [this, address](std::optional<QImage> image) {
        // By the time the image arrives the logo may have been removed or replaced. Comparing with
        // the requested address discards the late picture; an empty brandLogoUrl_ compares unequal
        // to any address.
        if (image && brandLogoUrl_ == address) logoTile_->setImage(*image);
    });
}

// For a result line that changes on its own. Where a progress flag changes as well, feedback_ is
// set directly, so that one render covers both.
void WorkspaceSettingsView::setFeedback(std::optional<QString> text) {
    feedback_ = std::move(text);
    render();
}

// Derives the display from the members and changes none of them, so it can be called after any
// state change. Visibility is decided here and nowhere else in this class.
void WorkspaceSettingsView::render() {
    const bool shown = loaded_ && workspace_.has_value();
    loading_->setVisible(!loaded_);
    unavailable_->setVisible(loaded_ && !workspace_);
    cards_->setVisible(shown);
    logoTile_->setEnabled(!logoUploading_);
    logoHint_->setText(copy(logoUploading_ ? "mac.org_logo_uploading" : "mac.org_logo_hint"));
    removeLogo_->setVisible(brandLogoUrl_.has_value());
    fontLabel_->setText(brandFont_);
    brandingError_->setVisible(brandingFailed_);
    save_->setText(copy(saving_ ? "account.saving" : "account.save"));
    // Saving before the branding is known would write the start values over it.
    save_->setEnabled(!saving_ && brandingLoaded_);
    feedbackLabel_->setVisible(feedback_.has_value());
    feedbackLabel_->setText(feedback_.value_or(QString()));
}

void WorkspaceSettingsView::uploadOrgLogo() {
    // The logoUploading_ test keeps a second upload from starting while one is running, in step
    // with the tile that render disables.
    if (!workspace_ || logoUploading_ || !pickLogo_) return;
    auto picked = pickLogo_();
    if (!picked) return;
    logoUploading_ = true;
    feedback_.reset();
    render();
    auto service = service_;
    const std::string id = workspace_->id;
    // The upload and the storing of its address finish even when the page goes meanwhile; the
    // page, if still there, shows the outcome.
    QPointer<WorkspaceSettingsView> self(this);
    // The context is the model, not the page, so the answer step may run after the page is gone.
    // That is why it goes through the guarded pointer instead of capturing this.
    BackgroundCall::start<std::optional<std::string>>(
        &model_,
        [service, id, logo = std::move(*picked)]() -> std::optional<std::string> {
            // The stored name is fixed apart from the extension: a picked file with the extension
            // "png" is sent as "brand_logo.png", whatever it was called on disk.
            const auto address = service->uploadLogo(id, "brand_logo." + logo.ext.toStdString(), logo.data,
                                                     logo.contentType.toStdString());
            if (!address) return std::nullopt;
            // Uploading alone doesn't make the file the organisation's logo; its address has to be
            // stored as well. If either step fails the result is empty, and the page reports a
            // failed upload and keeps the logo it had.
            if (!service->updateOrgBranding(id, std::nullopt, std::nullopt, std::nullopt, std::nullopt, *address))
                return std::nullopt;
            return *address;
        },
        [self](std::optional<std::string> address) {
            if (self) self->finishLogoUpload(address);
        });
}

// The logo disappears from the page before the service has answered. The earlier address is kept
// in the answer step, so that a refusal can bring it back.
void WorkspaceSettingsView::removeLogo() {
    if (!workspace_ || !brandLogoUrl_) return;
    const auto previous = brandLogoUrl_;
    brandLogoUrl_.reset();
    showLogo();
    render();
    auto service = service_;
    const std::string id = workspace_->id;
    BackgroundCall::start<bool>(
        this,
        [service, id] {
            // The empty string in the logo position asks for the logo to be cleared, while nullopt
            // in the other positions supplies no value for those fields.
            return service->updateOrgBranding(id, std::nullopt, std::nullopt, std::nullopt, std::nullopt, "").has_value();
        },
        [this, previous](bool removed) {
            // Nothing is left to do on success, because the page has shown the logo as removed
            // since the click.
            if (removed) return;
            // The logo is still there: show it again and say so, unless another logo came meanwhile.
            if (!brandLogoUrl_) {
                brandLogoUrl_ = previous;
                showLogo();
            }
            setFeedback(copy("mac.org_logo_remove_failed"));
        });
}

void WorkspaceSettingsView::saveBranding() {
    // The same conditions that disable the button are checked again, so the rule also holds for a
    // call that doesn't come from a click.
    if (!workspace_ || saving_ || !brandingLoaded_) return;
    const std::string name = trimmedBlanks(nameField_->text());
    // Checked before saving_ is set, so a refused name leaves the button usable. A field holding "
    // Acme " is sent as "Acme"; one holding just spaces trims to nothing and is refused.
    if (name.empty()) {
        setFeedback(copy("mac.org_name_required"));
        return;
    }
    saving_ = true;
    feedback_.reset();
    render();
    auto service = service_;
    auto center = model_.env().teamCenter();
    const std::string id = workspace_->id;
    // An empty brand name is allowed, unlike the organisation name, and is sent as an empty
    // string.
    const std::string brandName = trimmedBlanks(brandNameField_->text());
    // Inherit is sent as an empty colour, which clears it.
    const std::string color = brandColor_.value_or(QString()).toStdString();
    const std::string font = brandFont_.toStdString();
    // The save and the refresh of the shared team snapshot after it run to their end even when
    // the page goes meanwhile; the page, if still there, follows them.
    QPointer<WorkspaceSettingsView> self(this);
    QObject* model = &model_;
    BackgroundCall::start<std::expected<void, TeamFailure>>(
        model, [service, id, name, brandName, color, font] {
            // The logo position stays without a value: uploading and removing store the logo
            // through their own calls, and a save doesn't repeat it.
            return service->updateOrgBranding(id, name, brandName, color, font, std::nullopt);
        },
        [self, model, center](std::expected<void, TeamFailure> saved) {
            if (!saved) {
                // A failed save changed nothing that the shared snapshot would have to pick up, so
                // it ends here without a refresh.
                if (self) self->finishSave(saved.error());
                return;
            }
            if (self) self->setFeedback(copy("mac.saved"));
            // The success text is already visible, but saving_ stays true until the refresh ends,
            // so a second save cannot start in between. The refresh is forced because the cached
            // snapshot still holds the values from before the save.
            BackgroundCall::start(model, [center] { center->refresh(true); }, [self] {
                if (self) self->finishSave(std::nullopt);
            });
        });
}

// The last step of an upload. A failure leaves brandLogoUrl_ alone, so the previous logo stays on
// display beside the error text.
void WorkspaceSettingsView::finishLogoUpload(const std::optional<std::string>& address) {
    if (address) {
        brandLogoUrl_ = QString::fromStdString(*address);
        feedback_ = copy("mac.org_logo_updated");
        showLogo();
    } else {
        feedback_ = copy("mac.org_logo_failed");
    }
    // Cleared on both outcomes, before render, which enables the tile again and puts the usual
    // hint back.
    logoUploading_ = false;
    render();
}

// Ends the saving state for either outcome. Without a failure the feedback is left as it is, so
// the success text set before the refresh remains.
void WorkspaceSettingsView::finishSave(const std::optional<TeamFailure>& failure) {
    if (failure) {
        // get_if yields null when the failure holds another alternative than TeamError. Just the
        // notAuthorized code selects the text about admins; every other failure gets the general
        // one.
        const auto* error = std::get_if<TeamError>(&*failure);
        const bool refused = error && error->code == TeamError::Code::notAuthorized;
        feedback_ = copy(refused ? "mac.group_admins_only_edit" : "mac.org_save_failed");
    }
    saving_ = false;
    render();
}

// Needs neither the workspace nor a finished load, and changes no page state. If the service
// returns a failure, the clipboard keeps what it held.
void WorkspaceSettingsView::copyJoinLink() {
    auto service = service_;
    BackgroundCall::start<std::expected<std::string, TeamFailure>>(
        this, [service] { return service->inviteLink(); },
        [](std::expected<std::string, TeamFailure> link) {
            if (link) QGuiApplication::clipboard()->setText(QString::fromStdString(*link));
        });
}

}  // namespace kavrel
