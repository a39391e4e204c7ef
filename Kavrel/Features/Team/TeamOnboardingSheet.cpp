/*
 * Leads a user through creating an organisation in three steps: name and logo, invitations, and a
 * closing summary. An address from a personal mail domain gets a notice instead. The input lives
 * in fields of the sheet, while rebuild() throws the widgets away and makes new ones when the step
 * or the sign-in state changes. Within a step, refreshOrgStep() and refreshInvitesStep() bring
 * labels, buttons and errors up to date. submit() hands name, invitations and logo to the team
 * service in the background, and the answer leads to the summary, an error or straight to the end.
 */
#include "Kavrel/Features/Team/TeamOnboardingSheet.hpp"

#include "Kavrel/Model/AppEnvironment.hpp"
#include "Kavrel/Model/AppModel.hpp"
#include "Kavrel/Copy/KavrelCopy.hpp"
#include "Kavrel/DesignSystem/InitialSquare.hpp"
#include "Kavrel/DesignSystem/InlineMessage.hpp"
#include "Kavrel/DesignSystem/KavrelButton.hpp"
#include "Kavrel/DesignSystem/KavrelColor.hpp"
#include "Kavrel/DesignSystem/KavrelFittedScrollArea.hpp"
#include "Kavrel/DesignSystem/KavrelIcon.hpp"
#include "Kavrel/DesignSystem/KavrelLabel.hpp"
#include "Kavrel/DesignSystem/KavrelLineEdit.hpp"
#include "Kavrel/DesignSystem/KavrelModalHost.hpp"
#include "Kavrel/DesignSystem/KavrelSurface.hpp"
#include "Kavrel/DesignSystem/KavrelTextField.hpp"
#include "Kavrel/DesignSystem/PillTag.hpp"
#include "Kavrel/DesignSystem/V7StatusRow.hpp"
#include "Kavrel/Features/Shared/WorkspaceIdentity.hpp"
#include "Kavrel/Features/Shared/OnboardingTextButton.hpp"
#include "Kavrel/Features/Shared/BackgroundCall.hpp"
#include "Kavrel/DesignSystem/PlainButton.hpp"
#include "Kavrel/DesignSystem/LayoutContent.hpp"
#include "Kavrel/Features/Team/LogoTileButton.hpp"
#include "Kavrel/Features/Team/TeamLogoLoader.hpp"
#include "KavrelCore/Auth/SessionManager.hpp"
#include "KavrelCore/Support/EmailValidator.hpp"
#include "KavrelCore/Support/UnicodeText.hpp"
#include "KavrelCore/Team/EmailListParser.hpp"
#include "KavrelCore/Team/PersonalEmailDomains.hpp"
#include "KavrelCore/Team/TeamWorkspaceService.hpp"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>
#include <algorithm>

namespace kavrel {
namespace {

// Goes through std::string because the shared text helpers work on that type. Blanks inside the
// text stay.
QString blanksTrimmed(const QString& text) {
    return QString::fromStdString(UnicodeText::trimmed(text.toStdString(), UnicodeText::TrimSet::whitespace));
}

// The layout is a QVBoxLayout in each case, which the static_casts in the build methods depend on.
// The holder has no parent until it is put into another layout.
QWidget* stack(int spacing, Qt::Alignment alignment = {}) {
    auto* holder = new QWidget();
    auto* layout = new QVBoxLayout(holder);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    layout->setAlignment(alignment);
    return holder;
}

KavrelLabel* wrapped(const QString& text, KavrelTextStyle style, KavrelColor color) {
    auto* label = new KavrelLabel(text, style, color);
    label->setWrapping(true);
    return label;
}

// The dashed circle with a plus in front of "add someone".
class DashedPlus final : public QWidget {
    Q_OBJECT
public:
    DashedPlus() { setFixedSize(22, 22); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // Qt counts dashes in pen widths, so 4 / 1.5 with a pen of 1.5 gives strokes and gaps 4
        // long. The circle is inset by half the pen, so its outer edge ends at 0.75 + 20.5 + 0.75
        // = 22 and is not cut off.
        QPen pen(KavrelColor::hairlineDashed.color(), 1.5);
        pen.setDashPattern({4 / 1.5, 4 / 1.5});
        painter.setPen(pen);
        painter.drawEllipse(QRectF(0.75, 0.75, 20.5, 20.5));
        KavrelIcon::paint(painter, QRectF(0, 0, 22, 22), Lucide::plus, 12, KavrelColor::textSecondary.color());
    }
};

// The check on a filled circle of the done step.
class DoneMark final : public QWidget {
    Q_OBJECT
public:
    DoneMark() { setFixedSize(36, 36); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // Without a pen the fill alone makes the circle, so it can use the full 36 with no inset.
        painter.setPen(Qt::NoPen);
        painter.setBrush(KavrelColor::controlAccent.color());
        painter.drawEllipse(QRectF(0, 0, 36, 36));
        KavrelIcon::paint(painter, QRectF(0, 0, 36, 36), Lucide::check, 16, KavrelColor::textOnAccent.color());
    }
};

// The sheet's content scrolls inside the card below this height (a small window, a long
// organisation name, many invitation rows): the card gives way there instead of squeezing the fields.
constexpr int shortestContentHeight = 120;

}  // namespace

// A service passed in takes the place of the model's own. The kind of account comes from the
// session, so a change of the sign-in state rebuilds the sheet and can switch it between the
// notice and the steps. The layout has to exist before rebuild(), which adds the host to it.
TeamOnboardingSheet::TeamOnboardingSheet(AppModel& model, std::function<void()> onCompleted,
                                         std::function<void()> close, QWidget* parent,
                                         std::shared_ptr<TeamWorkspaceService> service)
    : QWidget(parent), model_(model), service_(service ? std::move(service) : model.env().teamService()), onCompleted_(std::move(onCompleted)), close_(std::move(close)) {
    setObjectName(QStringLiteral("teamOnboardingSheet"));
    // The window is looked up at each call, so the dialog gets the one the sheet is in by then.
    pickLogo_ = [this] { return pickLogoFile(window()); };
    auto* fill = new QVBoxLayout(this);
    fill->setContentsMargins(0, 0, 0, 0);
    if (parent) setGeometry(parent->rect());
    connect(&model_, &AppModel::isSignedInChanged, this, [this] { rebuild(); });
    rebuild();
}

TeamOnboardingSheet::~TeamOnboardingSheet() = default;

// Empty without a session. The domain, the guessed name and the choice between notice and steps
// derive from this address.
QString TeamOnboardingSheet::userEmail() const {
    const auto session = model_.env().sessionManager()->session();
    return session ? QString::fromStdString(session->user.email) : QString();
}

// The address stands in until a profile with a full name is there, so the identity strip has
// something to show.
QString TeamOnboardingSheet::userName() const {
    const auto& profile = model_.profile();
    if (profile && profile->fullName) return QString::fromStdString(*profile->fullName);
    return userEmail();
}

bool TeamOnboardingSheet::isPersonalAccount() const {
    return PersonalEmailDomains::isPersonalEmail(userEmail().toStdString());
}

QString TeamOnboardingSheet::domain() const {
    return QString::fromStdString(PersonalEmailDomains::emailDomain(userEmail().toStdString()));
}

QString TeamOnboardingSheet::trimmedName() const { return blanksTrimmed(orgName_); }

// Derived anew from the session's address at each call, which lets refreshOrgStep() compare the
// typed name with it.
QString TeamOnboardingSheet::nameGuess() const {
    return QString::fromStdString(PersonalEmailDomains::guessOrgName(domain().toStdString()));
}

std::vector<QString> TeamOnboardingSheet::validInvites() const {
    std::vector<QString> valid;
    for (const QString& row : inviteRows_) {
        const std::string address = UnicodeText::lowercased(
            UnicodeText::trimmed(row.toStdString(), UnicodeText::TrimSet::whitespace));
        // One invitation per address, however often it was typed.
        const QString normalised = QString::fromStdString(address);
        if (EmailValidator::isValid(address) && std::ranges::find(valid, normalised) == valid.end())
            valid.push_back(normalised);
    }
    return valid;
}

// The guess is filled in at the first showing; later ones leave what the user has typed. The
// rebuild is needed because the constructor has already made the name field, before the guess was
// stored.
void TeamOnboardingSheet::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (prefilled_) return;
    prefilled_ = true;
    orgName_ = nameGuess();
    rebuild();
}

// The name, the invitation rows and the logo are kept in fields, so going back and forth between
// the steps loses none of them.
void TeamOnboardingSheet::setStep(Step step) {
    step_ = step;
    rebuild();
}

// Replaces the whole modal host with one for the current state. The build methods make the step's
// widgets and set the pointers that the refresh methods work on, so those pointers are valid until
// the next call.
void TeamOnboardingSheet::rebuild() {
    // The old host is hidden at once but deleted later, because this can run inside the click of
    // one of its own buttons.
    if (host_) {
        host_->disappear();
        host_->hide();
        host_->deleteLater();
    }
    // These point into the host that is on its way out. Null also tells the refresh methods and a
    // queued rebuildRows() that their part is not on show.
    fromWorkmail_ = nullptr;
    logoTile_ = nullptr;
    logoHint_ = nullptr;
    primary_ = nullptr;
    back_ = nullptr;
    rows_ = nullptr;
    error_ = nullptr;
    errorHolder_ = nullptr;

    const bool personal = isPersonalAccount();
    KavrelModalHost::Options options;
    options.maxWidth = 480;
    // This covers a host built during a submission; on a live host refreshInvitesStep() switches
    // it as the submission starts and ends.
    options.dismissible = !submitting_;
    options.titleMark = personal ? std::nullopt : std::optional(QStringLiteral("."));
    QWidget* content = nullptr;
    QList<QWidget*> actions;
    // A personal address outranks step_. primary_ and logoTile_ stay null in this branch, so both
    // refreshes at the end return early.
    if (personal) {
        options.title = copy("mac.tob_workmail_title");
        options.eyebrow = copy("mac.tob_workmail_needed");
        content = buildPersonalNotice();
        auto* closeButton = new KavrelButton(copy("mac.close"), {KavrelButtonVariant::ghost, KavrelButtonSize::m, true});
        closeButton->setObjectName(QStringLiteral("tobClose"));
        connect(closeButton, &QAbstractButton::clicked, this, [this] { close_(); });
        actions = {closeButton};
    } else if (step_ == Step::org) {
        options.title = copy("mac.tob_title_org");
        options.eyebrow = copy("mac.tob_step1");
        content = buildOrgStep();
        primary_ = new KavrelButton(copy("onboarding.referral.cta"), {KavrelButtonVariant::primary, KavrelButtonSize::xl, true});
        connect(primary_, &QAbstractButton::clicked, this, [this] {
            // The same rule enables the button in refreshOrgStep(). It counts the trimmed text, so
            // " A " is one character and does not pass.
            if (UnicodeText::characterCount(trimmedName().toStdString()) >= 2) setStep(Step::invites);
        });
        actions = {primary_};
    } else if (step_ == Step::invites) {
        options.title = KavrelCopy::shared().text("mac.tob_invite_title", {{u"org", trimmedName()}});
        options.eyebrow = copy("mac.tob_step2");
        content = buildInvitesStep();
        // Left without text here, because the label depends on the number of valid invitations and
        // is set by refreshInvitesStep() at the end.
        primary_ = new KavrelButton(QString(), {KavrelButtonVariant::primary, KavrelButtonSize::xl, true});
        connect(primary_, &QAbstractButton::clicked, this, [this] { submit(); });
        back_ = new OnboardingTextButton(copy("auth.back_from_forgot"));
        back_->setObjectName(QStringLiteral("tobBack"));
        connect(back_, &QAbstractButton::clicked, this, [this] {
            if (!submitting_) setStep(Step::org);
        });
        actions = {primary_, back_};
    } else {
        options.title = copy("mac.tob_title_done");
        options.eyebrow = copy("mac.tob_step3");
        content = buildDoneStep();
        primary_ = new KavrelButton(copy("mac.tob_to_team"), {KavrelButtonVariant::primary, KavrelButtonSize::xl, true});
        connect(primary_, &QAbstractButton::clicked, this, [this] {
            // Copies on the stack, since the first callback may take the sheet down and its
            // members with it; the second can still be called then.
            auto completed = onCompleted_;
            auto close = close_;
            if (completed) completed();
            if (close) close();
        });
        actions = {primary_};
    }
    if (primary_) primary_->setObjectName(QStringLiteral("tobPrimary"));
    if (content) content->setObjectName(QStringLiteral("tobContent"));

    host_ = new KavrelModalHost(options, [this] { close_(); }, content ? new KavrelFittedScrollArea(content, shortestContentHeight) : nullptr, actions, this);
    host_->setObjectName(QStringLiteral("tobHost"));
    layout()->addWidget(host_);
    // A host made while the sheet is on screen is shown here; one made earlier appears together
    // with the sheet.
    if (isVisible()) host_->show();
    // Both are called whatever the step, and each returns unless its own is current. They have to
    // come last: the refresh that buildInvitesStep() sets off through rebuildRows() finds primary_
    // still null and does nothing.
    refreshOrgStep();
    refreshInvitesStep();
}

QWidget* TeamOnboardingSheet::buildPersonalNotice() {
    auto* content = stack(16);
    content->layout()->addWidget(wrapped(KavrelCopy::shared().text("mac.tob_workmail_body", {{u"email", userEmail()}}),
                                         KavrelTextStyle::subtext, KavrelColor::textSecondary));
    return content;
}

QWidget* TeamOnboardingSheet::buildIdentityStrip() {
    auto* strip = new KavrelSurface(KavrelSurface::Look{KavrelColor::grouped, 16, std::nullopt, std::nullopt});
    strip->setObjectName(QStringLiteral("tobIdentity"));
    auto* row = new QHBoxLayout(strip);
    row->setContentsMargins(16, 16, 16, 16);
    row->setSpacing(8);
    // The same initials as the sidebar's footer shows for this user; before the profile has
    // come, those of the session's address.
    UserProfile who = model_.profile().value_or(UserProfile{});
    if (who.email.empty()) who.email = userEmail().toStdString();
    auto* initials = new InitialSquare(WorkspaceIdentity::initials(who), 36, true);
    initials->setAccessibleName(userName());
    row->addWidget(initials);
    auto* names = stack(1);
    names->layout()->addWidget(new KavrelLabel(userName(), KavrelTextFormat::of(KavrelTextStyle::subtext).withWeight(600),
                                               KavrelColor::textPrimary));
    names->layout()->addWidget(new KavrelLabel(userEmail(), KavrelTextStyle::caption, KavrelColor::textSecondary));
    row->addWidget(names, 1);
    return strip;
}

QWidget* TeamOnboardingSheet::buildOrgStep() {
    auto* content = stack(16);
    content->layout()->addWidget(buildIdentityStrip());

    auto* nameBlock = stack(8);
    auto* labelRow = new QHBoxLayout();
    labelRow->setSpacing(6);
    KavrelTextFormat eyebrow = KavrelTextFormat::inter(11, 700, false, 1.21);
    eyebrow.upperCase = true;
    labelRow->addWidget(new KavrelLabel(copy("mac.tob_org_name"), eyebrow, KavrelColor::textSecondary));
    fromWorkmail_ = new PillTag(copy("mac.tob_from_workmail"), KavrelColor::controlAccent, false);
    fromWorkmail_->setObjectName(QStringLiteral("tobFromWorkmail"));
    labelRow->addWidget(fromWorkmail_);
    labelRow->addStretch(1);
    static_cast<QVBoxLayout*>(nameBlock->layout())->addLayout(labelRow);

    auto* fieldRow = new QHBoxLayout();
    fieldRow->setSpacing(12);
    logoTile_ = new LogoTileButton({52, 20, 20, 11, 5}, copy("mac.tob_logo_a11y"));
    logoTile_->setObjectName(QStringLiteral("tobLogoTile"));
    connect(logoTile_, &QAbstractButton::clicked, this, [this] { pickLogo(); });
    fieldRow->addWidget(logoTile_, 0, Qt::AlignVCenter);
    auto* field = new KavrelTextField(copy("mac.tob_org_ph"));
    field->setObjectName(QStringLiteral("tobOrgName"));
    field->lineEdit()->setAccessibleName(copy("mac.tob_org_name"));
    // The stored name goes in before the signal is connected. Otherwise setText() would call
    // refreshOrgStep() while logoHint_ is still null, and that method tests logoTile_ alone before
    // using both.
    field->setText(orgName_);
    connect(field->lineEdit(), &QLineEdit::textChanged, this, [this](const QString& text) {
        orgName_ = text;
        refreshOrgStep();
    });
    fieldRow->addWidget(field, 1);
    static_cast<QVBoxLayout*>(nameBlock->layout())->addLayout(fieldRow);
    logoHint_ = wrapped(QString(), KavrelTextStyle::caption, KavrelColor::textSecondary);
    logoHint_->setObjectName(QStringLiteral("tobLogoHint"));
    nameBlock->layout()->addWidget(logoHint_);
    content->layout()->addWidget(nameBlock);
    return content;
}

// Brings the first step in line with orgName_ and pickedLogo_. It runs after an edit of the name,
// a logo choice and a rebuild.
void TeamOnboardingSheet::refreshOrgStep() {
    if (step_ != Step::org || !logoTile_) return;
    // The tag stands while the name equals the guess exactly: with a guess of "Acme", typing "Acme
    // " hides it and deleting the blank brings it back.
    fromWorkmail_->setVisible(!orgName_.isEmpty() && orgName_ == nameGuess());
    QImage image;
    // Decoded for the preview only. Bytes that do not decode give the tile a null image, and
    // submit() passes on the chosen bytes, not this picture.
    if (pickedLogo_) {
        image = TeamLogoLoader::decode(QByteArray(reinterpret_cast<const char*>(pickedLogo_->data.data()),
                                                  qsizetype(pickedLogo_->data.size())))
                    .value_or(QImage());
    }
    logoTile_->setImage(image);
    logoHint_->setText(copy(pickedLogo_ ? "mac.tob_logo_chosen" : "mac.tob_logo_hint"));
    if (primary_) primary_->setEnabled(UnicodeText::characterCount(trimmedName().toStdString()) >= 2);
}

void TeamOnboardingSheet::pickLogo() {
    if (!pickLogo_) return;
    // Cancelling clears an earlier choice: the tile shows what the dialog answered.
    pickedLogo_ = pickLogo_();
    refreshOrgStep();
}

QWidget* TeamOnboardingSheet::buildInvitesStep() {
    auto* content = stack(16);
    const QString domainText = domain();
    content->layout()->addWidget(wrapped(KavrelCopy::shared().text("mac.tob_invite_body", {{u"domain", domainText}}),
                                         KavrelTextStyle::subtext, KavrelColor::textSecondary));
    rows_ = stack(8);
    rows_->setObjectName(QStringLiteral("tobRows"));
    content->layout()->addWidget(rows_);
    // rows_ has to be set by now, since rebuildRows() fills it and returns at once when it is
    // null.
    rebuildRows();

    // This can rebuild directly, because the button lies outside rows_ and survives the clearing.
    // The handlers inside the rows have to queue it.
    auto* add = new PlainButton(copy("mac.tob_add_more"), [this] {
        inviteRows_.push_back(QString());
        rebuildRows();
    });
    add->setObjectName(QStringLiteral("tobAddRow"));
    auto* addRow = new QHBoxLayout(add);
    addRow->setContentsMargins(0, 0, 0, 0);
    addRow->setSpacing(8);
    addRow->addWidget(new DashedPlus());
    addRow->addWidget(new KavrelLabel(copy("mac.tob_add_more"),
                                      KavrelTextFormat::of(KavrelTextStyle::subtext).withWeight(600),
                                      KavrelColor::textSecondary));
    addRow->addStretch(1);
    content->layout()->addWidget(add);
    content->layout()->addWidget(wrapped(copy("mac.tob_invite_paste"), KavrelTextStyle::caption, KavrelColor::textSecondary));
    // Stays empty until refreshInvitesStep() puts a message into it.
    errorHolder_ = stack(0);
    content->layout()->addWidget(errorHolder_);
    return content;
}

// Makes a field and a remove button for each entry of inviteRows_. Their handlers carry the row's
// index, which fits only until an entry is inserted or erased, so such a change has to be followed
// by a call here.
void TeamOnboardingSheet::rebuildRows() {
    // A queued call can arrive after the step has changed, when the rows are gone.
    if (!rows_) return;
    QLayout* layout = rows_->layout();
    LayoutContent::clear(layout);
    const QString domainText = domain();
    for (int i = 0; i < int(inviteRows_.size()); ++i) {
        auto* row = new QWidget();
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(8);
        auto* field = new KavrelTextField(
            KavrelCopy::shared().text(i == 0 ? "mac.tob_invite_ph" : "mac.tob_invite_ph_more", {{u"domain", domainText}}));
        field->setObjectName(QStringLiteral("tobInvite%1").arg(i));
        field->setText(inviteRows_[i]);
        // textEdited reports typing and pasting but not setText(), so text set by the program does
        // not come back as an edit.
        connect(field->lineEdit(), &QLineEdit::textEdited, this, [this, i](const QString& text) { setRowText(i, text); });
        line->addWidget(field, 1);
        auto* remove = PlainButton::icon(Lucide::x, 14, KavrelColor::textSecondary, 24, copy("mac.tob_remove_row"),
                                         [this, i] { removeRow(i); });
        remove->setObjectName(QStringLiteral("tobRemove%1").arg(i));
        line->addWidget(remove);
        layout->addWidget(row);
        if (rows_->isVisible()) row->show();
    }
    refreshInvitesStep();
}

// Stores the row's text, or splits a pasted list into rows. With fewer than two pieces the text is
// kept exactly as typed, so a half-written address is left alone. Otherwise the pieces take the
// row's place: three pasted into the second of two rows give 2 - 1 + 3 = 4 rows. The range check
// covers an index that has gone stale before a queued rebuild.
void TeamOnboardingSheet::setRowText(int row, const QString& text) {
    if (row < 0 || row >= int(inviteRows_.size())) return;
    const auto pieces = EmailListParser::parse(text.toStdString());
    if (pieces.size() < 2) {
        inviteRows_[row] = text;
        refreshInvitesStep();
        return;
    }
    inviteRows_.erase(inviteRows_.begin() + row);
    std::vector<QString> inserted;
    for (const auto& piece : pieces) inserted.push_back(QString::fromStdString(piece));
    inviteRows_.insert(inviteRows_.begin() + row, inserted.begin(), inserted.end());
    // Rebuilt after the editing field's signal has returned.
    QMetaObject::invokeMethod(this, [this] { rebuildRows(); }, Qt::QueuedConnection);
    // The button's count comes from inviteRows_, so it is up to date at once, ahead of the queued
    // rebuild.
    refreshInvitesStep();
}

void TeamOnboardingSheet::removeRow(int row) {
    if (row < 0 || row >= int(inviteRows_.size())) return;
    inviteRows_.erase(inviteRows_.begin() + row);
    // Removing the sole row leaves a blank one, so there is still a field to type in.
    if (inviteRows_.empty()) inviteRows_.push_back(QString());
    // Queued because the click comes from a button inside the rows that the rebuild clears. The
    // rebuild also renews the label of the main button.
    QMetaObject::invokeMethod(this, [this] { rebuildRows(); }, Qt::QueuedConnection);
}

// Derives the main button's text, the locks during a submission and the error message from the
// fields. No valid address is no obstacle: the label then offers to skip the invitations, and the
// button stays enabled.
void TeamOnboardingSheet::refreshInvitesStep() {
    if (step_ != Step::invites || !primary_) return;
    const auto count = validInvites().size();
    QString label;
    if (submitting_) label = copy("common.busy");
    else if (count == 0) label = copy("mac.tob_skip_invites");
    else if (count == 1) label = copy("mac.tob_send_one");
    else label = KavrelCopy::shared().text("mac.tob_send_many", {{u"n", QString::number(count)}});
    primary_->setText(label);
    primary_->setEnabled(!submitting_);
    // Going back and dismissing the sheet are barred until the answer is in, as is a second
    // submission.
    if (back_) back_->setEnabled(!submitting_);
    if (host_) host_->setDismissible(!submitting_);
    // The message is made again at each refresh. errorText_ carries it through edits of the rows
    // until the next submit() clears it. The old widget is hidden first, because its deletion
    // waits for the event loop.
    if (errorHolder_) {
        if (error_) {
            error_->hide();
            error_->deleteLater();
            error_ = nullptr;
        }
        if (errorText_) {
            error_ = new InlineMessage(InlineMessage::Variant::error, copy("common.toast_error_title"), *errorText_);
            error_->setObjectName(QStringLiteral("tobError"));
            errorHolder_->layout()->addWidget(error_);
            if (errorHolder_->isVisible()) error_->show();
        }
    }
}

QWidget* TeamOnboardingSheet::buildDoneStep() {
    auto* content = stack(16);
    auto* top = new QHBoxLayout();
    top->setSpacing(12);
    auto* mark = new DoneMark();
    mark->setObjectName(QStringLiteral("tobDoneMark"));
    top->addWidget(mark, 0, Qt::AlignVCenter);
    top->addWidget(wrapped(copy("mac.tob_done_body"), KavrelTextStyle::subtext, KavrelColor::textSecondary), 1,
                   Qt::AlignVCenter);
    static_cast<QVBoxLayout*>(content->layout())->addLayout(top);

    // This is the number the service reported, not the number of rows filled in. Without a result
    // it counts as none.
    const int sent = result_ ? result_->invitesSent : 0;
    QString invitations;
    if (sent < 1) invitations = copy("mac.tob_no_invites");
    else if (sent == 1) invitations = copy("mac.tob_sent_one");
    else invitations = KavrelCopy::shared().text("mac.tob_sent_many", {{u"n", QString::number(sent)}});
    auto* rows = stack(0);
    auto* organisation = new V7StatusRow(QString(), copy("mac.tob_org_created"), trimmedName(), false, Lucide::building2);
    organisation->setObjectName(QStringLiteral("tobDoneOrg"));
    rows->layout()->addWidget(organisation);
    auto* invited = new V7StatusRow(QString(), invitations, copy(sent > 0 ? "mac.tob_mail_today" : "mac.tob_invite_later"),
                                    false, Lucide::users);
    invited->setObjectName(QStringLiteral("tobDoneInvites"));
    invited->setAccessibleName(invitations);
    rows->layout()->addWidget(invited);
    content->layout()->addWidget(rows);
    auto* reminder = wrapped(KavrelCopy::shared().text("mac.tob_owner_reminder", {{u"org", trimmedName()}}),
                             KavrelTextStyle::caption, KavrelColor::textSecondary);
    reminder->setObjectName(QStringLiteral("tobReminder"));
    content->layout()->addWidget(reminder);
    return content;
}

// The guard turns away a second call while one is running, which could otherwise ask for the
// organisation twice.
void TeamOnboardingSheet::submit() {
    if (submitting_ || step_ != Step::invites) return;
    // Cleared before the refresh, so the message of the last attempt goes as the new one starts.
    errorText_.reset();
    submitting_ = true;
    refreshInvitesStep();

    // The background work gets copies of what it needs and does not capture the sheet, so it reads
    // no fields that the user interface may change meanwhile. The shared pointer keeps the service
    // alive for as long as the work holds it.
    auto service = service_;
    const std::string name = orgName_.toStdString();
    std::vector<std::string> invites;
    for (const QString& address : validInvites()) invites.push_back(address.toStdString());
    using Outcome = std::expected<TeamCreationResult, TeamFailure>;
    BackgroundCall::start<Outcome>(
        this,
        [service, name, invites, logo = pickedLogo_]() -> Outcome {
            // The outcome is settled here: what follows concerns the logo, and each path returns
            // this same result.
            auto created = service->createTeamOrganization(name, invites);
            if (!created || !logo) return created;
            // The logo is a bonus: none of its failures undoes or holds up the organisation.
            const auto workspace = service->currentWorkspace();
            // The answer has two layers: the call may fail, or succeed and hold no workspace.
            // Either ends the logo part, since the upload needs the workspace's id.
            if (!workspace || !*workspace) return created;
            const std::string id = (*workspace)->id;
            const auto address = service->uploadLogo(id, "brand_logo." + logo->ext.toStdString(), logo->data,
                                                     logo->contentType.toStdString());
            // The upload yields just an address; this call passes it on for the organisation's
            // branding, and its result is dropped.
            if (address) (void)service->updateOrgBranding(id, std::nullopt, std::nullopt, std::nullopt, std::nullopt, *address);
            return created;
        },
        [this](Outcome outcome) {
            // Reset before the branches, because setStep() and refreshInvitesStep() read it to
            // unlock the buttons and the dismissal.
            submitting_ = false;
            if (outcome) {
                // Stored before the step changes, because buildDoneStep() reads the number of
                // invitations from it.
                result_ = *outcome;
                setStep(Step::done);
                return;
            }
            // Null when the failure is of another kind than TeamError; that case ends in the
            // general message below.
            const auto* error = std::get_if<TeamError>(&outcome.error());
            // Someone already in an organisation has none to create here, so this failure finishes
            // the sheet as a success would, but without the summary. The callbacks are copied for
            // the same reason as in the last step.
            if (error && error->code == TeamError::Code::alreadyInOrganization) {
                auto completed = onCompleted_;
                auto close = close_;
                if (completed) completed();
                if (close) close();
                return;
            }
            // A backend message is shown as it came, provided it has text; an empty one falls
            // through to the general message.
            if (error && error->code == TeamError::Code::backend && !error->text.empty())
                errorText_ = QString::fromStdString(error->text);
            else if (error && error->code == TeamError::Code::notAuthorized)
                errorText_ = copy("mac.tob_session_expired");
            else
                errorText_ = copy("mac.tob_create_failed");
            // The step and its rows are still in place, so the user can change them and send
            // again.
            refreshInvitesStep();
        });
}

}  // namespace kavrel

#include "TeamOnboardingSheet.moc"
