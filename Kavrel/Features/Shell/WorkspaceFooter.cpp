/*
 * Lays out the footer button: an initials badge, the user's name over the workspace name, and a
 * chevron. The name and initials come from the model's profile and are read again on each
 * profileChanged. The workspace name is pushed in from outside through setWorkspaceName(). The
 * children ignore the mouse, so the whole area acts as one button.
 */
#include "Kavrel/Features/Shell/WorkspaceFooter.hpp"

#include "Kavrel/Copy/KavrelCopy.hpp"
#include "Kavrel/DesignSystem/InitialSquare.hpp"
#include "Kavrel/DesignSystem/KavrelIcon.hpp"
#include "Kavrel/DesignSystem/KavrelLabel.hpp"
#include "Kavrel/Features/Shared/WorkspaceIdentity.hpp"
#include "Kavrel/Model/AppModel.hpp"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace kavrel {

WorkspaceFooter::WorkspaceFooter(AppModel& model, QWidget* parent) : KavrelPressable(parent), model_(model) {
    setObjectName(QStringLiteral("workspaceFooter"));
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto* row = new QHBoxLayout(this);
    // 8 outside the button, 10 inside its label.
    row->setContentsMargins(18, 18, 18, 18);
    row->setSpacing(8);
    badgeHolder_ = new QWidget;
    badgeHolder_->setFixedSize(28, 28);
    badgeHolder_->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* badgeLayout = new QVBoxLayout(badgeHolder_);
    badgeLayout->setContentsMargins(0, 0, 0, 0);
    row->addWidget(badgeHolder_, 0, Qt::AlignVCenter);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(1);
    name_ = new KavrelLabel(QString(), KavrelTextFormat::of(KavrelTextStyle::subtext).withWeight(600),
                            KavrelColor::textPrimary);
    name_->setObjectName(QStringLiteral("footerUserName"));
    // With the Ignored policy a long name does not ask for more width; the label takes what the
    // row has left. The workspace label does the same.
    name_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    workspace_ = new KavrelLabel(QString(), KavrelTextStyle::caption, KavrelColor::textSecondary);
    workspace_->setObjectName(QStringLiteral("footerWorkspaceName"));
    workspace_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    // Hidden until a name arrives, so the layout leaves no gap for it.
    workspace_->hide();
    texts->addWidget(name_);
    texts->addWidget(workspace_);
    row->addLayout(texts, 1);
    row->addSpacing(4);
    row->addWidget(new KavrelIcon(Lucide::chevronsUpDown, 13, KavrelColor::textSecondary), 0, Qt::AlignVCenter);
    // The badge does not exist yet at this point, which is why refresh() sets the same attribute
    // on it.
    for (auto* child : findChildren<QWidget*>()) child->setAttribute(Qt::WA_TransparentForMouseEvents);
    connect(&model_, &AppModel::profileChanged, this, &WorkspaceFooter::refresh);
    refresh();
}

QString WorkspaceFooter::initials() const { return WorkspaceIdentity::initials(model_.profile()); }

void WorkspaceFooter::setWorkspaceName(const std::optional<QString>& name) {
    workspace_->setText(name.value_or(QString()));
    workspace_->setVisible(name.has_value());
    // Showing or hiding the second line can change the height, so the parent layout is told to ask
    // for the size hint again.
    updateGeometry();
}

void WorkspaceFooter::refresh() {
    // The text for account.heading is passed along as the fallback for the display name.
    const QString shown =
        WorkspaceIdentity::displayName(model_.profile(), KavrelCopy::shared().text("account.heading"));
    name_->setText(shown);
    setAccessibleName(shown);
    // The badge is made anew only when its text changes.
    const QString text = initials();
    // The pointer is checked too, because empty initials would equal the initial empty string and
    // the first badge would not be made.
    if (badge_ && shownInitials_ == text) return;
    shownInitials_ = text;
    // Deleting the old badge also takes it out of the holder's layout. On the first run the
    // pointer is null and this does nothing.
    delete badge_;
    badge_ = new InitialSquare(text, 28, true, badgeHolder_);
    badge_->setObjectName(QStringLiteral("footerInitials"));
    badge_->setAttribute(Qt::WA_TransparentForMouseEvents);
    badgeHolder_->layout()->addWidget(badge_);
}

// The height follows the layout: 18 + 28 + 18 = 64 as long as the texts are no taller than the
// badge.
QSize WorkspaceFooter::sizeHint() const { return {200, layout()->sizeHint().height()}; }

}  // namespace kavrel

namespace kavrel {

// A plain button: its children draw everything.
void WorkspaceFooter::paintEvent(QPaintEvent*) {}

}  // namespace kavrel
