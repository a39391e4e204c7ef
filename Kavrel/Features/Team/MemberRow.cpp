/*
 * Builds a member's row once, in the constructor, from copies of the member and of the viewer's
 * rights; a change to either needs a new row. The children let mouse events through, so the whole
 * row acts as one button and its clicked signal runs the callback. The manager flag controls the
 * chevron and the hover fill, but not whether a click is reported.
 */
#include "Kavrel/Features/Team/MemberRow.hpp"

#include "Kavrel/DesignSystem/KavrelColor.hpp"
#include "Kavrel/DesignSystem/KavrelIcon.hpp"
#include "Kavrel/DesignSystem/KavrelLabel.hpp"
#include "Kavrel/DesignSystem/PillTag.hpp"
#include "Kavrel/Features/Team/MemberAvatar.hpp"
#include "Kavrel/Features/Team/MemberDisplay.hpp"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace kavrel {

MemberRow::MemberRow(const TeamMember& member, OrgRole myRole, const std::vector<SubTeam>& subTeams,
                     std::function<void()> onTap, QWidget* parent)
    : KavrelPressable(parent), member_(member), manager_(isManager(myRole)) {
    const QString name = memberDisplayName(member);
    setObjectName(QStringLiteral("memberRow-") + QString::fromStdString(member.id));
    setAccessibleName(name);
    setMinimumHeight(52);
    setFocusPolicy(Qt::NoFocus);

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(4, 9, 4, 9);
    row->setSpacing(12);

    avatar_ = new MemberAvatar(memberInitial(name), 28, 11, this);
    row->addWidget(avatar_, 0, Qt::AlignVCenter);

    auto* column = new QVBoxLayout;
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    name_ = new KavrelLabel(name, KavrelTextStyle::subtext, KavrelColor::textPrimary, this);
    auto* email = new KavrelLabel(QString::fromStdString(member.email), KavrelTextStyle::caption,
                                  KavrelColor::textSecondary, this);
    // The ignored horizontal size hint keeps a long name or address from widening the row; both
    // labels take the width the stretch leaves them. Mouse events pass through them to the row.
    for (auto* label : {name_, email}) {
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
        label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        column->addWidget(label);
    }
    row->addLayout(column, 1);

    if (member.teamId) {
        // A group id that matches no entry leaves groupTag_ null and the row without a group tag.
        const auto group = std::ranges::find(subTeams, *member.teamId, &SubTeam::id);
        if (group != subTeams.end()) {
            groupTag_ = new PillTag(QString::fromStdString(group->name), KavrelColor::controlAccent, false, this);
            groupTag_->setObjectName(QStringLiteral("memberGroupTag"));
            row->addWidget(groupTag_, 0, Qt::AlignVCenter);
        }
    }
    auto* roleTag = new PillTag(roleTitle(member.role), KavrelColor::controlAccent, member.role == OrgRole::owner, this);
    roleTag->setObjectName(QStringLiteral("memberRoleTag"));
    row->addWidget(roleTag, 0, Qt::AlignVCenter);
    // The group tag may be null here, hence the check in the loop.
    for (QWidget* tag : {groupTag_, static_cast<QWidget*>(roleTag)})
        if (tag) tag->setAttribute(Qt::WA_TransparentForMouseEvents);

    if (manager_) {
        chevron_ = new KavrelIcon(Lucide::chevronRight, 14, KavrelColor::textTertiary, this);
        chevron_->setAttribute(Qt::WA_TransparentForMouseEvents);
        row->addWidget(chevron_, 0, Qt::AlignVCenter);
    }
    // The row never checks the role itself: the list decides what a click does.
    connect(this, &QAbstractButton::clicked, this, [onTap = std::move(onTap)] {
        if (onTap) onTap();
    });
}

// The layout's hint already includes the 9-point margins above and below. Content 28 high gives 46
// and is raised to 52, while content 40 high gives 58 and is kept.
QSize MemberRow::sizeHint() const {
    const QSize content = layout() ? layout()->sizeHint() : QSize(200, 52);
    return {content.width(), std::max(52, content.height())};
}

void MemberRow::paintEvent(QPaintEvent*) {
    // Other viewers get no hover fill, matching the absent chevron. Hover changes request a
    // repaint, so the fill appears and goes with the pointer.
    if (!(hovering() && manager_)) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), 8, 8);
    painter.fillPath(shape, KavrelColor::pressed.color());
}

}  // namespace kavrel
