/*
 * Shows a team's members under a toolbar with search, sort, group filter and count, and below them
 * a hint, a revocation error and the open invitations. The toolbar is built once in the
 * constructor, so the search field keeps its text and focus while the parts beneath it are
 * replaced. Search and sort change one field and call rebuildList(), which renews the count and
 * the list. New data, another filter or a revocation error go through rebuild(), which also renews
 * the filter button and the lower part. Inviting, opening a member and revoking are handed to the
 * callbacks in Actions.
 */
#include "Kavrel/Features/Team/TeamMembersTab.hpp"

#include "Kavrel/DesignSystem/LayoutContent.hpp"
#include "Kavrel/Copy/KavrelCopy.hpp"
#include "Kavrel/DesignSystem/InlineMessage.hpp"
#include "Kavrel/DesignSystem/KavrelButton.hpp"
#include "Kavrel/DesignSystem/KavrelIcon.hpp"
#include "Kavrel/DesignSystem/KavrelLabel.hpp"
#include "Kavrel/DesignSystem/KavrelLineEdit.hpp"
#include "Kavrel/DesignSystem/KavrelSurface.hpp"
#include "Kavrel/DesignSystem/PillTag.hpp"
#include "Kavrel/DesignSystem/V7Hairline.hpp"
#include "Kavrel/Features/Team/MemberRow.hpp"
#include "Kavrel/Features/Team/OutlinedRoundedRect.hpp"
#include "Kavrel/Features/Team/TeamPlainButton.hpp"

#include <QHBoxLayout>
#include <QMenu>
#include <QPainter>
#include <QVBoxLayout>
#include <algorithm>

namespace kavrel {

namespace {

// The capsule around the search field.
class SearchCapsule final : public QWidget {
    Q_OBJECT
public:
    explicit SearchCapsule(QWidget* parent = nullptr) : QWidget(parent) {}

protected:
    // The radius follows the current height at each paint: at the toolbar's height of 36 it is (36
    // - 1) / 2 = 17.5.
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        // Round ends: half the height of the half-point inset shape.
        paintOutlinedRoundedRect(painter, rect(), (height() - 1) / 2.0, KavrelColor::canvas.color(),
                                 KavrelColor::borderControl.color());
    }
};

// Makes a rounded card and hands its inner column back through `column` for the caller to fill.
// The column has no spacing and no margin above or below, so rows bring their own height and
// dividers sit flush between them. The card has no parent until the caller adds it to a layout,
// which then takes it over.
KavrelSurface* listCard(double horizontalPadding, QVBoxLayout*& column) {
    auto* card = new KavrelSurface(KavrelSurface::Look{KavrelColor::card, 24, KavrelColor::hairline, std::nullopt});
    column = new QVBoxLayout(card);
    column->setContentsMargins(int(horizontalPadding), 0, int(horizontalPadding), 0);
    column->setSpacing(0);
    return card;
}

KavrelTextFormat semiboldCaption() { return KavrelTextFormat::of(KavrelTextStyle::caption).withWeight(600); }

}  // namespace

// The slots made here stay for the life of the tab, while rebuild() and rebuildList() swap what
// lies in them. data_ is still default-made at this point; the real content comes with setData().
TeamMembersTab::TeamMembersTab(Actions actions, QWidget* parent) : QWidget(parent), actions_(std::move(actions)) {
    const auto& copy = KavrelCopy::shared();
    setObjectName(QStringLiteral("teamMembersTab"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);

    auto* toolbar = new QHBoxLayout;
    toolbar->setSpacing(8);
    auto* capsule = new SearchCapsule;
    capsule->setFixedHeight(36);
    capsule->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto* inside = new QHBoxLayout(capsule);
    inside->setContentsMargins(16, 0, 16, 0);
    inside->setSpacing(8);
    inside->addWidget(new KavrelIcon(Lucide::search, 15, KavrelColor::textSecondary));
    search_ = new KavrelLineEdit;
    search_->setObjectName(QStringLiteral("teamMemberSearch"));
    search_->setFont(KavrelTextFormat::of(KavrelTextStyle::subtext).font());
    search_->setPlaceholderText(copy.text("mac.team_search_ph"));
    search_->setAccessibleName(copy.text("mac.team_search_ph"));
    // The text is copied into memberSearch_ because the filtering reads that field, not the
    // widget. A keystroke rebuilds the list and its count and leaves the field being typed in
    // alone.
    connect(search_, &QLineEdit::textChanged, this, [this](const QString& text) {
        memberSearch_ = text;
        rebuildList();
    });
    inside->addWidget(search_, 1);
    // Wide enough for the whole placeholder, in either language.
    const int placeholder = search_->fontMetrics().horizontalAdvance(search_->placeholderText());
    const int lineEditSlack = 12;  // the line edit's own text margins and cursor
    // The sum follows the capsule from left to right: margin 16, icon 15, gap 8, placeholder,
    // slack, margin 16. It has to change together with the margins and icon size set above. A
    // placeholder 150 wide needs 217, so the capsule may span 217 to 260; one 220 wide needs 287,
    // and then both bounds are 287 and the width is fixed.
    const int needed = 16 + 15 + 8 + placeholder + lineEditSlack + 16;
    capsule->setMinimumWidth(std::max(200, needed));
    capsule->setMaximumWidth(std::max(260, needed));
    toolbar->addWidget(capsule, 3);

    sort_ = new TeamPlainButton(QStringLiteral("A–Z"), semiboldCaption(), KavrelColor::textSecondary,
                                Lucide::chevronsUpDown, 12);
    sort_->setObjectName(QStringLiteral("teamMemberSort"));
    sort_->setPadding(8, 7);
    sort_->setToolTip(copy.text("mac.team_sort_help"));
    // The label names the order in force, not the one a click would bring. It starts as "A–Z" to
    // match the initial value of membersAscending_.
    connect(sort_, &QAbstractButton::clicked, this, [this] {
        membersAscending_ = !membersAscending_;
        sort_->setText(membersAscending_ ? QStringLiteral("A–Z") : QStringLiteral("Z–A"));
        rebuildList();
    });
    toolbar->addWidget(sort_);

    // A holder of its own keeps the filter's place after the sort button while rebuild() replaces
    // the button inside it.
    filterSlot_ = new QWidget;
    auto* filterLayout = new QHBoxLayout(filterSlot_);
    filterLayout->setContentsMargins(0, 0, 0, 0);
    toolbar->addWidget(filterSlot_);
    toolbar->addStretch(1);

    count_ = new KavrelLabel(QString(), semiboldCaption(), KavrelColor::textSecondary);
    count_->setObjectName(QStringLiteral("teamMemberCount"));
    toolbar->addWidget(count_);

    auto* invite = new KavrelButton(copy.text("mac.team_invite"), {KavrelButtonVariant::secondary, KavrelButtonSize::s, false});
    invite->setObjectName(QStringLiteral("teamMembersInviteButton"));
    invite->setLeading(new KavrelIcon(Lucide::userPlus, 14, KavrelColor::textPrimary), 6);
    // An unset callback is skipped, because calling an empty std::function throws. The other two
    // actions are guarded the same way.
    connect(invite, &QAbstractButton::clicked, this, [this] {
        if (actions_.invite) actions_.invite();
    });
    inviteButton_ = invite;
    toolbar->addWidget(invite);
    column->addLayout(toolbar);

    listSlot_ = new QVBoxLayout;
    listSlot_->setContentsMargins(0, 0, 0, 0);
    column->addLayout(listSlot_);
    restSlot_ = new QVBoxLayout;
    restSlot_->setContentsMargins(0, 0, 0, 0);
    restSlot_->setSpacing(16);
    column->addLayout(restSlot_);
    // This comes last because rebuild() uses the invite button, the count and the slots without
    // checking them for null.
    rebuild();
}

void TeamMembersTab::setData(const TeamPageData& data) {
    data_ = data;
    // A revoke's failure belongs to the list it was made on.
    revokeError_.reset();
    // Done before rebuild(), which takes both the filter's label and the list from this field. A
    // filter of another kind names no group, so it survives a reload.
    if (memberTeamFilter_.kind == MemberTeamFilter::Kind::team &&
        std::ranges::find(data_.subTeams, memberTeamFilter_.teamId, &SubTeam::id) == data_.subTeams.end())
        memberTeamFilter_ = MemberTeamFilter::all();
    rebuild();
}

void TeamMembersTab::setRevokeError(std::optional<QString> text) {
    revokeError_ = std::move(text);
    rebuild();
}

// The group's id is not checked against the groups at hand; memberTeamFilterLabel() has a text for
// an unknown one. The full rebuild() is needed because the filter button carries the choice in its
// label.
void TeamMembersTab::setMemberTeamFilter(MemberTeamFilter filter) {
    memberTeamFilter_ = std::move(filter);
    rebuild();
}

// Worked out afresh from the data and the three settings at each call, so there is no cached list
// to keep in step with them.
std::vector<TeamMember> TeamMembersTab::visible() const {
    return visibleMembers(data_.members, memberSearch_, memberTeamFilter_, membersAscending_);
}

QString TeamMembersTab::memberTeamFilterLabel() const {
    const auto& copy = KavrelCopy::shared();
    switch (memberTeamFilter_.kind) {
        case MemberTeamFilter::Kind::all: return copy.text("mac.group_all");
        case MemberTeamFilter::Kind::withoutTeam: return copy.text("mac.group_without");
        case MemberTeamFilter::Kind::team: {
            const auto group = std::ranges::find(data_.subTeams, memberTeamFilter_.teamId, &SubTeam::id);
            return group == data_.subTeams.end() ? copy.text("mac.group") : QString::fromStdString(group->name);
        }
    }
    return {};
}

// A search decides the text even when a group filter is set as well, and the text quotes the
// search as typed.
QString TeamMembersTab::emptyMembersText() const {
    const auto& copy = KavrelCopy::shared();
    if (!memberSearch_.isEmpty()) return copy.text("mac.team_search_none", {{u"q", memberSearch_}});
    return copy.text(memberTeamFilter_.kind == MemberTeamFilter::Kind::all ? "mac.team_members_none"
                                                                           : "mac.group_no_members");
}

// Renews what depends on the data, the filter or the revocation error by emptying each slot and
// filling it again, not by updating widgets in place. Search and sort live in fields and carry
// over. The answer of canManage() governs the invite button, the hint and the revoke buttons
// alike.
void TeamMembersTab::rebuild() {
    const auto& copy = KavrelCopy::shared();
    inviteButton_->setVisible(data_.canManage());

    // The group filter, only with groups.
    auto* filterLayout = static_cast<QHBoxLayout*>(filterSlot_->layout());
    LayoutContent::clear(filterLayout);
    // The old button has just been cleared out, so the pointer is reset with it. It stays null
    // when there are no groups, which filterButton() promises its callers.
    filter_ = nullptr;
    if (!data_.subTeams.empty()) {
        filter_ = new TeamPlainButton(memberTeamFilterLabel(), semiboldCaption(), KavrelColor::textSecondary,
                                      Lucide::users, 12);
        filter_->setObjectName(QStringLiteral("teamMemberFilter"));
        filter_->setPadding(4, 7);
        filter_->setToolTip(copy.text("mac.group_filter_help"));
        // The menu is a child of the button and goes with it at the next rebuild.
        auto* menu = new QMenu(filter_);
        menu->setObjectName(QStringLiteral("teamMemberFilterMenu"));
        auto add = [this, menu](const QString& label, MemberTeamFilter value) {
            QAction* action = menu->addAction(label);
            // The choice is captured by value, since the action fires long after this loop's
            // variables are gone.
            connect(action, &QAction::triggered, this, [this, value] { setMemberTeamFilter(value); });
        };
        add(copy.text("mac.group_all"), MemberTeamFilter::all());
        add(copy.text("mac.group_without"), MemberTeamFilter::withoutTeam());
        menu->addSeparator();
        for (const auto& group : data_.subTeams) add(QString::fromStdString(group.name), MemberTeamFilter::team(group.id));
        // The handler holds the button itself and does not read filter_ later. The menu opens at
        // the button's lower left corner.
        connect(filter_, &QAbstractButton::clicked, menu,
                [menu, button = filter_] { menu->popup(button->mapToGlobal(QPoint(0, button->height()))); });
        filterLayout->addWidget(filter_);
    }
    // A hidden slot takes no spacing in the toolbar, whereas an empty visible one would leave a
    // double gap.
    filterSlot_->setVisible(filter_ != nullptr);

    rebuildList();

    LayoutContent::clear(restSlot_);
    if (data_.canManage()) {
        auto* hint = new KavrelLabel(copy.text("mac.team_members_hint"), KavrelTextStyle::caption, KavrelColor::textSecondary);
        hint->setObjectName(QStringLiteral("teamMembersHint"));
        hint->setWrapping(true);
        restSlot_->addWidget(hint);
    }
    if (revokeError_) {
        auto* error = new InlineMessage(InlineMessage::Variant::error, copy.text("common.toast_error_title"), *revokeError_);
        error->setObjectName(QStringLiteral("teamRevokeError"));
        restSlot_->addWidget(error);
    }
    if (!data_.invites.empty()) {
        auto* section = new QWidget;
        auto* sectionColumn = new QVBoxLayout(section);
        sectionColumn->setContentsMargins(0, 0, 0, 0);
        sectionColumn->setSpacing(8);
        KavrelTextFormat eyebrow = KavrelTextFormat::inter(11, 700, false, 1.21);
        eyebrow.upperCase = true;
        sectionColumn->addWidget(new KavrelLabel(copy.text("mac.team_invites_open"), eyebrow, KavrelColor::textSecondary));
        QVBoxLayout* rows = nullptr;
        auto* card = listCard(16, rows);
        card->setObjectName(QStringLiteral("teamInvitesCard"));
        for (const auto& invite : data_.invites) {
            auto* row = new QWidget;
            row->setObjectName(QStringLiteral("inviteRow-") + QString::fromStdString(invite.id));
            row->setMinimumHeight(52);
            auto* line = new QHBoxLayout(row);
            line->setContentsMargins(0, 8, 0, 8);
            line->setSpacing(8);
            line->addWidget(new KavrelIcon(Lucide::mail, 14, KavrelColor::textSecondary));
            auto* email = new KavrelLabel(QString::fromStdString(invite.email), KavrelTextStyle::subtext,
                                          KavrelColor::textPrimary);
            // Ignoring the label's own width lets the row be narrower than a long address, which
            // would otherwise widen the whole card. The stretch of 1 then gives it the room left
            // over.
            email->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
            line->addWidget(email, 1);
            line->addWidget(new PillTag(copy.text("mac.team_invited"), KavrelColor::controlAccent, false));
            if (data_.canManage()) {
                auto* revoke = new TeamPlainButton(copy.text("mac.team_revoke"), KavrelTextFormat::of(KavrelTextStyle::caption),
                                                   KavrelColor::textDanger);
                revoke->setObjectName(QStringLiteral("inviteRevokeButton"));
                // The invitation is copied into the handler, so a click hands over a complete
                // TeamInvite whatever has become of data_ since.
                connect(revoke, &QAbstractButton::clicked, this, [this, invite] {
                    if (actions_.revoke) actions_.revoke(invite);
                });
                line->addWidget(revoke);
            }
            rows->addWidget(row);
            // The last row is told by its id and gets no divider: three invitations have two lines
            // between them.
            if (invite.id != data_.invites.back().id) rows->addWidget(new V7Hairline);
        }
        sectionColumn->addWidget(card);
        restSlot_->addWidget(section);
    }
}

// Replaces the count and the list and leaves the rest of the tab as it is. The count sets what
// passes search and filter against the whole membership: 3 matches among 12 members give x = 3 and
// y = 12.
void TeamMembersTab::rebuildList() {
    const std::vector<TeamMember> shown = visible();
    count_->setText(KavrelCopy::shared().text(
        "mac.team_count_of",
        {{u"x", QString::number(shown.size())}, {u"y", QString::number(data_.members.size())}}));

    LayoutContent::clear(listSlot_);
    QVBoxLayout* rows = nullptr;
    auto* card = listCard(20, rows);
    card->setObjectName(QStringLiteral("teamMembersCard"));
    // Without a match the card stays and holds the explaining text. The loop below then has
    // nothing to run over, so shown.back() is not reached on an empty vector.
    if (shown.empty()) {
        auto* empty = new KavrelLabel(emptyMembersText(), KavrelTextStyle::subtext, KavrelColor::textSecondary);
        empty->setObjectName(QStringLiteral("teamMembersEmpty"));
        empty->setWrapping(true);
        auto* padded = new QWidget;
        auto* pad = new QVBoxLayout(padded);
        pad->setContentsMargins(0, 14, 0, 14);
        pad->addWidget(empty);
        rows->addWidget(padded);
    }
    for (const auto& member : shown) {
        // The right to manage is checked when the row is activated, against the data of that
        // moment, whereas the member is a copy from this build.
        auto* row = new MemberRow(member, data_.myRole, data_.subTeams, [this, member] {
            if (data_.canManage() && actions_.openMember) actions_.openMember(member);
        });
        rows->addWidget(row);
        if (member.id != shown.back().id) rows->addWidget(new V7Hairline);
    }
    listSlot_->addWidget(card);
    // Qt shows a child added to a visible parent only on a later pass of the event loop; this
    // shows it at once. It has to follow addWidget(), since a widget shown without a parent opens
    // as a window.
    card->show();
}

}  // namespace kavrel

#include "TeamMembersTab.moc"
