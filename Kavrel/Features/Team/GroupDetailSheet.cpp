/*
 * Shows one group in a modal dialog: its members, and for managers a form to edit or delete it.
 * Edits live in name_, color_ and logoUrl_ while team_ keeps the stored state, so save() can
 * compare the two. render() rebuilds the error and the buttons, renderLogo() the logo row; both
 * read the fields, so a field is set first and the redraw follows. Upload, save and deletion hand
 * copies to BackgroundCall and change fields in the result function. A deletion, or a save that
 * leaves no old file behind, ends in reportChangeAndClose(), after which the sheet may be gone.
 */
#include "Kavrel/Features/Team/GroupDetailSheet.hpp"

#include "Kavrel/Copy/KavrelCopy.hpp"
#include "Kavrel/DesignSystem/InlineMessage.hpp"
#include "Kavrel/DesignSystem/KavrelButton.hpp"
#include "Kavrel/DesignSystem/KavrelButtonPresets.hpp"
#include "Kavrel/DesignSystem/KavrelColor.hpp"
#include "Kavrel/DesignSystem/KavrelLabel.hpp"
#include "Kavrel/DesignSystem/KavrelLineEdit.hpp"
#include "Kavrel/DesignSystem/KavrelModalHost.hpp"
#include "Kavrel/DesignSystem/KavrelShapes.hpp"
#include "Kavrel/DesignSystem/KavrelTextField.hpp"
#include "Kavrel/DesignSystem/V7Hairline.hpp"
#include "Kavrel/Features/Shared/BackgroundCall.hpp"
#include "Kavrel/DesignSystem/PlainButton.hpp"
#include "Kavrel/Features/Team/BrandColorSwatches.hpp"
#include "Kavrel/DesignSystem/LayoutContent.hpp"
#include "Kavrel/Features/Team/MemberAvatar.hpp"
#include "Kavrel/Features/Team/MemberDisplay.hpp"
#include "Kavrel/Features/Team/TeamFailureText.hpp"
#include "Kavrel/Features/Team/TeamLogoLoader.hpp"
#include "KavrelCore/Support/UnicodeText.hpp"
#include "KavrelCore/Team/LogoUpload.hpp"
#include "KavrelCore/Team/TeamWorkspaceService.hpp"

#include <QCollator>
#include <QHBoxLayout>
#include <QPointer>
#include <QPainter>
#include <QUrl>
#include <QUuid>
#include <QVBoxLayout>

#include <algorithm>

namespace kavrel {
namespace {

// Gives a bare widget with a vertical layout and no margins. It has no parent yet; it gets one
// when it is added to the layout of another widget.
QWidget* stack(int spacing) {
    auto* holder = new QWidget();
    auto* layout = new QVBoxLayout(holder);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return holder;
}

void add(QWidget* holder, QWidget* part) {
    holder->layout()->addWidget(part);
    // A holder not yet on screen shows its children together with itself. One already visible
    // needs the new part shown here, so that it appears at once.
    if (holder->isVisible()) part->show();
}

KavrelLabel* caption(const QString& text) { return new KavrelLabel(text, KavrelTextStyle::caption, KavrelColor::textPrimary); }

// The group's logo in the form, 44 points, on a grey square until (or unless) it arrives.
class LogoPreview final : public QWidget {
    Q_OBJECT
public:
    LogoPreview() { setFixedSize(44, 44); }
    void setImage(QImage image) {
        image_ = std::move(image);
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        const QRectF tile(0, 0, 44, 44);
        const QPainterPath shape = KavrelShapes::continuousRect(tile, 8);
        if (image_.isNull()) {
            painter.fillPath(shape, KavrelColor::grouped.color());
            return;
        }
        // The clip must be set before the image is drawn, or its corners would stick out of the
        // rounded tile.
        painter.setClipPath(shape);
        // Fits the whole image into the tile and centres it: 200 by 100 becomes 44 by 22, drawn at
        // x 0 and y 11.
        const QSizeF fitted = QSizeF(image_.size()).scaled(tile.size(), Qt::KeepAspectRatio);
        painter.drawImage(QRectF((44 - fitted.width()) / 2, (44 - fitted.height()) / 2, fitted.width(), fitted.height()),
                          image_);
    }

private:
    QImage image_;
};

}  // namespace

GroupDetailSheet::GroupDetailSheet(SubTeam team, std::string organizationId, std::vector<TeamMember> members,
                                   bool canManage, std::function<void()> onChanged, std::function<void()> close,
                                   std::shared_ptr<TeamWorkspaceService> service,
                                   std::shared_ptr<const TeamLogoLoader> logos, QWidget* parent)
    : QWidget(parent), team_(std::move(team)), organizationId_(std::move(organizationId)), members_(std::move(members)),
      canManage_(canManage), onChanged_(std::move(onChanged)), close_(std::move(close)), service_(std::move(service)),
      logos_(std::move(logos)) {
    setObjectName(QStringLiteral("groupDetailSheet"));
    // window() is asked when the picker runs, not now, since the sheet may be placed in another
    // window after construction. setLogoPicker() replaces this function.
    pickLogo_ = [this] { return pickLogoFile(window()); };
    name_ = QString::fromStdString(team_.name);
    // An empty stored colour counts as none, so color_ starts out empty for it, just as the
    // swatches read it.
    if (team_.brandColor && !team_.brandColor->empty()) color_ = QString::fromStdString(*team_.brandColor);
    if (team_.brandLogoUrl) logoUrl_ = QString::fromStdString(*team_.brandLogoUrl);

    // Made before the host, which takes it as its row of actions, and before render(), which fills
    // it.
    actions_ = stack(8);
    actions_->setObjectName(QStringLiteral("groupActions"));
    actions_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    KavrelModalHost::Options options;
    options.title = copy("mac.group_manage");
    options.eyebrow = copy("mac.group");
    options.description = copy("mac.group_manage_desc");
    options.maxWidth = 408;
    host_ = new KavrelModalHost(
        options,
        [this] {
            // A request to close is ignored while a save or deletion runs, so its result still
            // finds the dialog open.
            if (!busy_ && close_) close_();
        },
        buildContent(), {actions_}, this);
    auto* fill = new QVBoxLayout(this);
    fill->setContentsMargins(0, 0, 0, 0);
    fill->addWidget(host_);
    if (parent) setGeometry(parent->rect());
    // Comes after the host and buildContent(), because it uses host_ and the holders made there.
    render();
    renderLogo();
}

GroupDetailSheet::~GroupDetailSheet() = default;

std::vector<TeamMember> GroupDetailSheet::groupMembers(const std::vector<TeamMember>& members,
                                                       const std::string& groupId) {
    std::vector<TeamMember> found;
    for (const auto& member : members) {
        // A member without a team id belongs to no group and is left out.
        if (member.teamId && *member.teamId == groupId) found.push_back(member);
    }
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    // The sort is stable, so members whose names compare equal, such as "anna" and "Anna", keep
    // the order they came in.
    std::stable_sort(found.begin(), found.end(), [&](const TeamMember& a, const TeamMember& b) {
        return collator.compare(memberDisplayName(a), memberDisplayName(b)) < 0;
    });
    return found;
}

// Cuts off everything up to and including the organisation's folder. For organisation "org1", a
// path ending in "/logos/org1/teams/g1/logo.png" leaves "teams/g1/logo.png", which must then pass
// isLogoPath(). save() uses the result to decide which file to remove, so none means that nothing
// is removed.
std::optional<std::string> GroupDetailSheet::storedLogoPath(const QString& address, const std::string& organizationId) {
    const QUrl url(address, QUrl::StrictMode);
    if (!url.isValid() || (url.scheme() != u"https" && url.scheme() != u"http")) return std::nullopt;
    const QString folder = QStringLiteral("/storage/v1/object/public/logos/") + QString::fromStdString(organizationId) +
                           QLatin1Char('/');
    // The path comes without query and fragment, so an address ending in "logo.png?v=2" still
    // yields "logo.png".
    const QString path = url.path(QUrl::FullyEncoded);
    const auto at = path.indexOf(folder);
    if (at < 0) return std::nullopt;
    const std::string subPath = path.mid(at + folder.size()).toStdString();
    if (!LogoUpload::isLogoPath(subPath)) return std::nullopt;
    return subPath;
}

QWidget* GroupDetailSheet::buildContent() {
    auto* content = stack(16);
    content->setObjectName(QStringLiteral("groupContent"));

    // Members, for everyone.
    const auto inGroup = groupMembers(members_, team_.id);
    auto* membersBlock = stack(6);
    auto* heading = new KavrelLabel(
        KavrelCopy::shared().text("mac.group_members_title", {{u"count", QString::number(inGroup.size())}}),
        KavrelTextStyle::caption, KavrelColor::textPrimary);
    heading->setObjectName(QStringLiteral("groupMembersHeading"));
    membersBlock->layout()->addWidget(heading);
    if (inGroup.empty()) {
        membersBlock->layout()->addWidget(
            new KavrelLabel(copy("mac.group_no_members"), KavrelTextStyle::subtext, KavrelColor::textSecondary));
    } else {
        auto* list = stack(0);
        list->setObjectName(QStringLiteral("groupMembersList"));
        for (std::size_t i = 0; i < inGroup.size(); ++i) {
            const auto& member = inGroup[i];
            auto* row = new QWidget();
            row->setObjectName(QStringLiteral("groupMember%1").arg(i));
            row->setAccessibleName(memberDisplayName(member));
            auto* line = new QHBoxLayout(row);
            line->setContentsMargins(0, 8, 0, 8);
            line->setSpacing(12);
            line->addWidget(new MemberAvatar(memberInitial(memberDisplayName(member)), 28, 11), 0, Qt::AlignVCenter);
            auto* names = stack(0);
            names->layout()->addWidget(new KavrelLabel(memberDisplayName(member), KavrelTextStyle::subtext, KavrelColor::textPrimary));
            if (member.fullName)
                names->layout()->addWidget(
                    new KavrelLabel(QString::fromStdString(member.email), KavrelTextStyle::caption, KavrelColor::textSecondary));
            line->addWidget(names, 1);
            list->layout()->addWidget(row);
            // Lines go between rows and not after the last: three members get two lines.
            if (i + 1 < inGroup.size()) list->layout()->addWidget(new V7Hairline());
        }
        membersBlock->layout()->addWidget(list);
    }
    content->layout()->addWidget(membersBlock);
    // Without the right to manage, the form is never built and logoRow_, warning_ and errorHolder_
    // stay null. render() and renderLogo() test for that before using them.
    if (!canManage_) return content;

    // The form, for owners and admins.
    nameField_ = new KavrelTextField(copy("mac.group_name_ph"));
    nameField_->setObjectName(QStringLiteral("groupNameField"));
    nameField_->lineEdit()->setAccessibleName(copy("account.name_label"));
    // Set before the signal is connected, so filling in the stored name does not run the handler
    // below.
    nameField_->setText(name_);
    connect(nameField_->lineEdit(), &QLineEdit::textChanged, this, [this](const QString& text) {
        name_ = text;
        // The save button depends on whether the name is blank, so the actions are rebuilt on each
        // edit. The rest of the dialog, including the field being typed in, is left alone.
        renderActions();
    });
    auto* nameBlock = stack(6);
    nameBlock->layout()->addWidget(caption(copy("account.name_label")));
    nameBlock->layout()->addWidget(nameField_);
    content->layout()->addWidget(nameBlock);

    auto* swatches = new BrandColorSwatches(color_);
    // Copies the choice into the sheet; nothing reaches the service until save().
    connect(swatches, &BrandColorSwatches::selectionChanged, this, [this, swatches] { color_ = swatches->selection(); });
    auto* colorBlock = stack(6);
    colorBlock->layout()->addWidget(caption(copy("mac.org_color")));
    colorBlock->layout()->addWidget(swatches);
    content->layout()->addWidget(colorBlock);

    auto* logoBlock = stack(6);
    logoBlock->layout()->addWidget(caption(copy("mac.group_logo")));
    logoRow_ = new QWidget();
    logoRow_->setObjectName(QStringLiteral("groupLogoRow"));
    auto* logoLine = new QHBoxLayout(logoRow_);
    logoLine->setContentsMargins(0, 0, 0, 0);
    logoLine->setSpacing(12);
    logoBlock->layout()->addWidget(logoRow_);
    content->layout()->addWidget(logoBlock);

    warning_ = new InlineMessage(InlineMessage::Variant::warning, copy("mac.group_delete_q"),
                                 copy("mac.group_delete_body"));
    warning_->setObjectName(QStringLiteral("groupDeleteWarning"));
    content->layout()->addWidget(warning_);
    errorHolder_ = stack(0);
    content->layout()->addWidget(errorHolder_);
    return content;
}

// Rebuilds the row from logoUrl_ and uploading_. render() does not touch this row, so code that
// changes either field has to call this as well.
void GroupDetailSheet::renderLogo() {
    if (!logoRow_) return;
    auto* line = static_cast<QHBoxLayout*>(logoRow_->layout());
    LayoutContent::clear(line);
    // An address needs a scheme to count: "logos/a.png" is a valid relative address but gets
    // neither preview nor remove button.
    const bool hasLogo = logoUrl_ && QUrl(*logoUrl_, QUrl::StrictMode).isValid() && !QUrl(*logoUrl_).scheme().isEmpty();
    if (hasLogo) {
        auto* preview = new LogoPreview();
        preview->setObjectName(QStringLiteral("groupLogoPreview"));
        line->addWidget(preview);
        if (logos_) {
            // The row may be rebuilt before the image arrives. The guard turns null once the
            // preview is deleted, and a late image is then dropped.
            QPointer<LogoPreview> guard(preview);
            logos_->load(*logoUrl_, preview, [guard](std::optional<QImage> image) {
                if (guard && image) guard->setImage(*image);
            });
        }
        auto* remove = new PlainButton(copy("mac.org_logo_remove"), [this] {
            // Clears the edited address only. The stored file stays until a save has gone through,
            // so leaving the dialog without saving keeps the group's logo.
            logoUrl_.reset();
            renderLogo();
        });
        remove->setObjectName(QStringLiteral("groupLogoRemove"));
        auto* removeLine = new QHBoxLayout(remove);
        removeLine->setContentsMargins(0, 0, 0, 0);
        removeLine->addWidget(new KavrelLabel(copy("mac.org_logo_remove"), KavrelTextStyle::caption, KavrelColor::textDanger));
        line->addWidget(remove);
    }
    auto* pick = new KavrelButton(uploading_ ? copy("mac.group_uploading") : copy("mac.org_logo_pick"), SecondaryButtonStyle{});
    pick->setObjectName(QStringLiteral("groupLogoPick"));
    pick->setEnabled(!uploading_);
    connect(pick, &QAbstractButton::clicked, this, [this] { uploadLogo(); });
    line->addWidget(pick);
    line->addStretch(1);
    for (int i = 0; i < line->count(); ++i) {
        // The stretch at the end is a layout item without a widget, hence the null test.
        if (QWidget* widget = line->itemAt(i)->widget(); widget && logoRow_->isVisible()) widget->show();
    }
}

// Brings the dialog in line with busy_, confirmDelete_ and errorText_. Call it after changing any
// of them, since nothing else watches these fields.
void GroupDetailSheet::render() {
    host_->setDismissible(!busy_);
    if (warning_) warning_->setVisible(confirmDelete_);
    if (errorHolder_) {
        LayoutContent::clear(errorHolder_->layout());
        if (errorText_) {
            auto* error = new InlineMessage(InlineMessage::Variant::error, copy("common.toast_error_title"), *errorText_);
            error->setObjectName(QStringLiteral("groupError"));
            add(errorHolder_, error);
        }
    }
    renderActions();
}

void GroupDetailSheet::renderActions() {
    // The old buttons are cleared first, as each of the three cases below fills the row anew:
    // close for viewers, the delete question, or save and delete.
    LayoutContent::clear(actions_->layout());
    if (!canManage_) {
        auto* closeButton = new KavrelButton(copy("common.close"), {KavrelButtonVariant::secondary, KavrelButtonSize::xl, true});
        closeButton->setObjectName(QStringLiteral("groupClose"));
        connect(closeButton, &QAbstractButton::clicked, this, [this] {
            if (close_) close_();
        });
        add(actions_, closeButton);
        return;
    }
    // While the question is open its two answers take the place of save, so the form cannot be
    // saved until the user chooses to keep the group. A running deletion disables both answers.
    if (confirmDelete_) {
        auto* yes = new KavrelButton(busy_ ? copy("mac.group_deleting") : copy("mac.group_delete_yes"),
                                     {KavrelButtonVariant::destructive, KavrelButtonSize::xl, true});
        yes->setObjectName(QStringLiteral("groupDeleteYes"));
        yes->setEnabled(!busy_);
        connect(yes, &QAbstractButton::clicked, this, [this] { deleteGroup(); });
        add(actions_, yes);
        auto* keep = new KavrelButton(copy("mac.group_delete_keep"), {KavrelButtonVariant::secondary, KavrelButtonSize::m, true});
        keep->setObjectName(QStringLiteral("groupDeleteKeep"));
        keep->setEnabled(!busy_);
        connect(keep, &QAbstractButton::clicked, this, [this] {
            confirmDelete_ = false;
            render();
        });
        add(actions_, keep);
        return;
    }
    // A name of blanks alone, such as "   ", disables the button. save() repeats the test because
    // it can also be called directly.
    const bool blankName =
        UnicodeText::trimmed(name_.toStdString(), UnicodeText::TrimSet::whitespace).empty();
    auto* save = new KavrelButton(copy(busy_ ? "account.saving" : "account.save"),
                                  {KavrelButtonVariant::primary, KavrelButtonSize::xl, true});
    save->setObjectName(QStringLiteral("groupSave"));
    save->setEnabled(!busy_ && !blankName);
    // The local variable save hides the method of that name, so the call needs this->.
    connect(save, &QAbstractButton::clicked, this, [this] { this->save(); });
    add(actions_, save);
    auto* remove = new PlainButton(copy("mac.group_delete"), [this] {
        if (busy_) return;
        confirmDelete_ = true;
        render();
    });
    remove->setObjectName(QStringLiteral("groupDelete"));
    remove->setEnabled(!busy_);
    auto* removeLine = new QHBoxLayout(remove);
    removeLine->setContentsMargins(0, 6, 0, 6);
    removeLine->addWidget(new KavrelLabel(copy("mac.group_delete"), KavrelTextFormat::inter(13, 600), KavrelColor::textDanger),
                          0, Qt::AlignHCenter);
    actions_->layout()->addWidget(remove);
    // Aligned before it is shown, which is why this button does not go through add().
    static_cast<QVBoxLayout*>(actions_->layout())->setAlignment(remove, Qt::AlignHCenter);
    if (actions_->isVisible()) remove->show();
}

void GroupDetailSheet::uploadLogo() {
    // One upload at a time: a second call returns until the first has delivered its result.
    if (uploading_ || !pickLogo_) return;
    auto picked = pickLogo_();
    // A cancelled choice leaves the dialog as it was, including an error still on show.
    if (!picked) return;
    uploading_ = true;
    errorText_.reset();
    render();
    renderLogo();
    // A name of its own: the group's live logo stays as it is until the save.
    const std::string version = QUuid::createUuid().toString(QUuid::Id128).left(12).toStdString();
    // The version is the first 12 of the 32 hexadecimal digits of a fresh id, giving for example
    // "teams/g1/logo-3f2a9c01b7de.png". The path reads picked->ext, so it must be built before the
    // file is moved into the call below.
    const std::string subPath = "teams/" + team_.id + "/logo-" + version + "." + picked->ext.toStdString();
    using Outcome = std::expected<std::string, TeamFailure>;
    // The first function works on its own copies and does not touch the sheet; the fields change
    // in the second, once the outcome is known.
    BackgroundCall::start<Outcome>(
        this,
        [service = service_, organization = organizationId_, subPath, logo = std::move(*picked)] {
            return service->uploadLogo(organization, subPath, logo.data, logo.contentType.toStdString());
        },
        [this, subPath](Outcome address) {
            uploading_ = false;
            if (address) {
                // An earlier upload of this dialog that is now replaced was never anyone's logo.
                if (pendingLogoPath_ && *pendingLogoPath_ != subPath) {
                    // Uploading A and then B without saving removes A here and leaves B pending.
                    // The result is ignored: a failed removal neither stops the new logo nor shows
                    // an error.
                    BackgroundCall::start(this, [service = service_, organization = organizationId_,
                                                 old = *pendingLogoPath_] { (void)service->removeLogo(organization, old); });
                }
                pendingLogoPath_ = subPath;
                // The new address goes into the form alone; team_ keeps the old one, which save()
                // needs to find the file to remove.
                logoUrl_ = QString::fromStdString(*address);
            } else {
                // On failure logoUrl_ and pendingLogoPath_ keep their values, so the previous logo
                // stays in the form.
                errorText_ = teamFailureText(address.error(), "mac.org_logo_failed", "mac.org_logo_failed");
            }
            render();
            renderLogo();
        });
}

void GroupDetailSheet::save() {
    if (busy_ || !canManage_) return;
    if (UnicodeText::trimmed(name_.toStdString(), UnicodeText::TrimSet::whitespace).empty()) return;
    busy_ = true;
    errorText_.reset();
    render();
    // A colour or logo that is not set is passed on as an empty optional, so clearing one is part
    // of the update too.
    const OptionalChange color = std::optional<std::string>(color_ ? std::optional(color_->toStdString()) : std::nullopt);
    const OptionalChange logo = std::optional<std::string>(logoUrl_ ? std::optional(logoUrl_->toStdString()) : std::nullopt);
    // The stored file of the logo this save replaces or clears, removed once the save went through.
    std::optional<std::string> replaced;
    // An unchanged address replaces nothing. A cleared or different one yields the old file's
    // path, unless the old address lies outside this organisation's logo folder; then replaced
    // stays empty.
    if (team_.brandLogoUrl && (!logoUrl_ || logoUrl_->toStdString() != *team_.brandLogoUrl)) {
        replaced = storedLogoPath(QString::fromStdString(*team_.brandLogoUrl), organizationId_);
    }
    struct Outcome {
        std::optional<TeamFailure> saveFailure;
        // Starts as true so that a save with no old file to remove counts as complete.
        bool removed = true;
    };
    BackgroundCall::start<Outcome>(
        this,
        [service = service_, organization = organizationId_, id = team_.id, name = name_.toStdString(), color, logo,
         replaced] {
            Outcome outcome;
            // The update comes first and a failure returns before the removal. The other way
            // round, a failed save would leave the group pointing at a deleted file.
            if (auto saved = service->updateSubTeam(id, name, color, logo); !saved) {
                outcome.saveFailure = saved.error();
                return outcome;
            }
            if (replaced) outcome.removed = service->removeLogo(organization, *replaced).has_value();
            return outcome;
        },
        [this](Outcome outcome) {
            if (outcome.saveFailure) {
                // The edits stay in the form, so the user can read the error and save again.
                errorText_ = teamFailureText(*outcome.saveFailure, "mac.group_admins_only_manage", "mac.group_update_failed");
                busy_ = false;
                render();
                return;
            }
            finishSave(outcome.removed);
        });
}

void GroupDetailSheet::finishSave(bool removedOldLogo) {
    // The uploaded file now belongs to the group. If it stayed pending, the next upload in this
    // dialog would delete it as an abandoned one.
    pendingLogoPath_.reset();
    if (removedOldLogo) {
        // True means close was called and the sheet may be deleted, so no member may be used after
        // it. The lines below run when there is no close function.
        if (reportChangeAndClose()) return;
        busy_ = false;
        render();
        return;
    }
    // Saved, but the old file stays in storage: said here rather than lost with the dialog.
    team_.name = name_.toStdString();
    // team_ takes over what was saved, since the dialog stays open. The next save then compares
    // against the new address instead of finding the old logo replaced once more.
    team_.brandColor = color_ ? std::optional(color_->toStdString()) : std::nullopt;
    team_.brandLogoUrl = logoUrl_ ? std::optional(logoUrl_->toStdString()) : std::nullopt;
    if (onChanged_) onChanged_();
    errorText_ = copy("mac.group_logo_remove_failed");
    busy_ = false;
    render();
}

bool GroupDetailSheet::reportChangeAndClose() {
    // Copies: closing may delete this sheet.
    auto changed = onChanged_;
    auto close = close_;
    // The change is told before closing. From here on only the local copies are used, including
    // for the return value.
    if (changed) changed();
    if (close) close();
    return bool(close);
}

// Runs from the "yes" button of the delete question. After a failure confirmDelete_ is still set,
// so the question stays open below the error and the user can try again or keep the group.
void GroupDetailSheet::deleteGroup() {
    if (busy_ || !canManage_) return;
    busy_ = true;
    errorText_.reset();
    render();
    using Outcome = std::expected<void, TeamFailure>;
    BackgroundCall::start<Outcome>(
        this, [service = service_, id = team_.id] { return service->deleteSubTeam(id); },
        [this](Outcome deleted) {
            if (deleted) {
                if (reportChangeAndClose()) return;
            } else {
                errorText_ = teamFailureText(deleted.error(), "mac.group_admins_only_delete", "mac.group_delete_failed");
            }
            // Reached after a failure, or after a deletion with no close function to call; either
            // way the buttons must work again.
            busy_ = false;
            render();
        });
}

}  // namespace kavrel

#include "GroupDetailSheet.moc"
