/*
 * Shows the groups and runs the creation of a new one. The state lives in the members, and two
 * methods bring the widgets in line with it: renderList() rebuilds the rows, render() updates
 * visibility, button, field and error. setContent() replaces the data and calls both, while
 * createSubTeam() changes only the creation state and calls render(). A new group therefore
 * appears in the list only once the page has reloaded and called setContent() again.
 */
#include "Kavrel/Features/Team/TeamGroupsTab.hpp"

#include "Kavrel/Copy/KavrelCopy.hpp"
#include "Kavrel/DesignSystem/InlineMessage.hpp"
#include "Kavrel/DesignSystem/KavrelButton.hpp"
#include "Kavrel/DesignSystem/KavrelButtonPresets.hpp"
#include "Kavrel/DesignSystem/KavrelCard.hpp"
#include "Kavrel/DesignSystem/KavrelColor.hpp"
#include "Kavrel/DesignSystem/KavrelIcon.hpp"
#include "Kavrel/DesignSystem/KavrelLabel.hpp"
#include "Kavrel/DesignSystem/KavrelLineEdit.hpp"
#include "Kavrel/DesignSystem/KavrelSurface.hpp"
#include "Kavrel/DesignSystem/KavrelTextField.hpp"
#include "Kavrel/DesignSystem/V7Hairline.hpp"
#include "Kavrel/Features/Shared/BackgroundCall.hpp"
#include "Kavrel/DesignSystem/PlainButton.hpp"
#include "Kavrel/DesignSystem/LayoutContent.hpp"
#include "Kavrel/Features/Team/GroupMark.hpp"
#include "Kavrel/Features/Team/TeamFailureText.hpp"
#include "KavrelCore/Support/UnicodeText.hpp"
#include "KavrelCore/Team/TeamWorkspaceService.hpp"

#include <QHBoxLayout>
#include <QPointer>
#include <QVBoxLayout>

namespace kavrel {
TeamGroupsTab::TeamGroupsTab(std::shared_ptr<TeamWorkspaceService> service, std::shared_ptr<const TeamLogoLoader> logos,
                             Reload reload, std::function<void(const SubTeam&)> openGroup, QWidget* parent)
    : QWidget(parent), service_(std::move(service)), logos_(std::move(logos)), reload_(std::move(reload)),
      openGroup_(std::move(openGroup)) {
    setObjectName(QStringLiteral("teamGroupsTab"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);

    auto* intro = new KavrelLabel(copy("mac.group_intro"), KavrelTextStyle::subtext, KavrelColor::textSecondary);
    intro->setWrapping(true);
    column->addWidget(intro);

    list_ = new KavrelSurface(KavrelSurface::Look{KavrelColor::card, 24, KavrelColor::hairline, std::nullopt});
    list_->setObjectName(QStringLiteral("groupList"));
    auto* rows = new QVBoxLayout(list_);
    rows->setContentsMargins(20, 0, 20, 0);
    rows->setSpacing(0);
    column->addWidget(list_);

    // New group (owners and admins).
    newGroup_ = new QWidget();
    auto* block = new QVBoxLayout(newGroup_);
    block->setContentsMargins(0, 0, 0, 0);
    block->setSpacing(8);
    auto* line = new QHBoxLayout();
    line->setSpacing(12);
    field_ = new KavrelTextField(copy("mac.group_new_ph"));
    field_->setObjectName(QStringLiteral("newGroupField"));
    field_->lineEdit()->setAccessibleName(copy("mac.group_new_ph"));
    // The typed text is mirrored into newSubTeamName_, which createSubTeam() reads; the field
    // itself is written only by render().
    connect(field_->lineEdit(), &QLineEdit::textChanged, this, [this](const QString& text) { newSubTeamName_ = text; });
    connect(field_->lineEdit(), &QLineEdit::returnPressed, this, [this] { createSubTeam(); });
    line->addWidget(field_, 1);
    create_ = new KavrelButton(copy("mac.group_create"), PrimaryButtonStyle{});
    create_->setObjectName(QStringLiteral("newGroupCreate"));
    connect(create_, &QAbstractButton::clicked, this, [this] { createSubTeam(); });
    line->addWidget(create_, 0, Qt::AlignVCenter);
    block->addLayout(line);
    // The error has a holder with its own layout, so render() can clear and refill it without
    // touching the field and button above.
    errorHolder_ = new QWidget();
    errorHolder_->setLayout(new QVBoxLayout());
    errorHolder_->layout()->setContentsMargins(0, 0, 0, 0);
    block->addWidget(errorHolder_);
    column->addWidget(newGroup_);

    auto* none = new KavrelCard(20);
    none->addContent(new KavrelLabel(copy("mac.group_none_yet"), KavrelTextStyle::subtext, KavrelColor::textSecondary));
    noneYet_ = none;
    noneYet_->setObjectName(QStringLiteral("groupNoneYet"));
    column->addWidget(noneYet_);

    auto* hint = new KavrelLabel(copy("mac.group_link_hint"), KavrelTextStyle::caption, KavrelColor::textSecondary);
    hint->setWrapping(true);
    column->addWidget(hint);
    column->addStretch(1);
    // With no content yet, this hides the list and the creation block and shows the "none yet"
    // card until setContent() is called.
    render();
}

void TeamGroupsTab::setContent(std::optional<Workspace> workspace, std::vector<SubTeam> groups, bool canManage) {
    workspace_ = std::move(workspace);
    groups_ = std::move(groups);
    canManage_ = canManage;
    // The rows are built first; if the list was hidden, render() then shows it together with them.
    renderList();
    render();
}

void TeamGroupsTab::renderList() {
    auto* rows = list_->layout();
    LayoutContent::clear(rows);
    for (std::size_t i = 0; i < groups_.size(); ++i) {
        // The click handler outlives this loop and setContent() may replace groups_, so it
        // captures its own copy of the group rather than a reference.
        const SubTeam group = groups_[i];
        auto* row = new PlainButton(QString::fromStdString(group.name), [this, group] {
            if (openGroup_) openGroup_(group);
        });
        row->setObjectName(QStringLiteral("groupRow-%1").arg(QString::fromStdString(group.id)));
        row->setMinimumHeight(52);
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 10, 0, 10);
        line->setSpacing(12);
        line->addWidget(new GroupMark(group, logos_), 0, Qt::AlignVCenter);
        line->addWidget(new KavrelLabel(QString::fromStdString(group.name), KavrelTextStyle::subtext, KavrelColor::textPrimary),
                        1, Qt::AlignVCenter);
        // The chevron depends on the right to manage, but the click handler is the same for
        // everyone: what opens is up to openGroup_.
        if (canManage_) line->addWidget(new KavrelIcon(Lucide::chevronRight, 16, KavrelColor::textTertiary), 0, Qt::AlignVCenter);
        rows->addWidget(row);
        // Hairlines go between rows only: three groups with distinct ids give two, none after the
        // last.
        if (group.id != groups_.back().id) rows->addWidget(new V7Hairline());
    }
    // Qt does not show a child added to a parent that is already visible, so new rows are shown
    // explicitly. In a hidden list they appear when the list does.
    for (int i = 0; i < rows->count(); ++i) {
        if (QWidget* widget = rows->itemAt(i)->widget(); widget && list_->isVisible()) widget->show();
    }
}

// Can be called at any time, since it derives everything from the members. It leaves the rows
// alone, so a change to groups_ or canManage_ needs renderList() as well.
void TeamGroupsTab::render() {
    list_->setVisible(!groups_.empty());
    newGroup_->setVisible(canManage_);
    noneYet_->setVisible(!canManage_ && groups_.empty());
    create_->setText(creatingSubTeam_ ? copy("mac.group_creating") : copy("mac.group_create"));
    create_->setEnabled(!creatingSubTeam_);
    // Writing only on a difference keeps the cursor in place while the user types. After a
    // creation has cleared the name, this is what empties the field.
    if (field_->text() != newSubTeamName_) field_->setText(newSubTeamName_);
    auto* errors = errorHolder_->layout();
    LayoutContent::clear(errors);
    if (subTeamError_) {
        auto* message = new InlineMessage(InlineMessage::Variant::error, copy("common.toast_error_title"), *subTeamError_);
        message->setObjectName(QStringLiteral("newGroupError"));
        errors->addWidget(message);
        // As with the rows, a message added to a visible holder has to be shown explicitly.
        if (errorHolder_->isVisible()) message->show();
    }
}

// Without a workspace, or while a creation runs, the call returns before touching the state, so an
// error already on display stays. Otherwise the old error goes first and each attempt starts
// without one.
void TeamGroupsTab::createSubTeam() {
    // One creation at a time, whether from the button or from Return.
    if (!workspace_ || creatingSubTeam_) return;
    subTeamError_.reset();
    // The trimmed text serves only this check: a name of two spaces becomes empty and is refused
    // without a call to the service.
    if (UnicodeText::trimmed(newSubTeamName_.toStdString(), UnicodeText::TrimSet::whitespace).empty()) {
        subTeamError_ = copy("mac.group_name_required");
        render();
        return;
    }
    // Set before the call starts, so a second Return is ignored and render() disables the button.
    creatingSubTeam_ = true;
    render();
    using Outcome = std::expected<SubTeam, TeamFailure>;
    // The work captures the service, the name and the organisation id by value and never the tab,
    // so later typing or new content cannot change a request under way. Only the result handler
    // touches members and widgets.
    BackgroundCall::start<Outcome>(
        this,
        [service = service_, name = newSubTeamName_.toStdString(), organization = workspace_->id] {
            return service->createSubTeam(name, organization);
        },
        [this](Outcome created) {
            if (!created) {
                // On failure the typed name is kept, so the user can try again without retyping
                // it.
                subTeamError_ = teamFailureText(created.error(), "mac.group_admins_only_create", "mac.group_create_failed");
                creatingSubTeam_ = false;
                render();
                return;
            }
            // The name is cleared at once, but creatingSubTeam_ stays true until the reload is
            // done, so no second creation can start while the list still lacks the new group.
            newSubTeamName_.clear();
            render();
            // The page holds this continuation for as long as its reload takes and the tab may be
            // destroyed meanwhile; the guarded pointer then makes it do nothing.
            auto finish = [guard = QPointer<TeamGroupsTab>(this)] {
                if (!guard) return;
                guard->creatingSubTeam_ = false;
                guard->render();
            };
            // Without a reload callback the continuation runs directly, otherwise the button would
            // stay disabled.
            if (reload_) reload_(finish);
            else finish();
        });
}

}  // namespace kavrel
