/*
 * Lays out the templates page and puts the manager view into it once the team data has been asked
 * for. Each show calls load, which uses the snapshot the team centre already holds and also asks
 * for a refresh in the background. apply copies the workspace, groups and members; finishLoading
 * then swaps the loading dots for the manager view or passes the new context to the existing one.
 */
#include "Kavrel/Features/Templates/TemplatesSectionView.hpp"

#include "Kavrel/Copy/KavrelCopy.hpp"
#include "Kavrel/DesignSystem/KavrelLoadingDots.hpp"
#include "Kavrel/DesignSystem/V7Title.hpp"
#include "Kavrel/Features/Shared/BackgroundCall.hpp"
#include "Kavrel/Features/Templates/TemplatesManagerView.hpp"
#include "Kavrel/Model/AppEnvironment.hpp"
#include "Kavrel/Model/AppModel.hpp"
#include "KavrelCore/Auth/SessionManager.hpp"
#include "KavrelCore/Team/OrgRole.hpp"
#include "KavrelCore/Team/TeamCenter.hpp"

#include <QHBoxLayout>
#include "Kavrel/DesignSystem/KavrelScrollArea.hpp"
#include <QVBoxLayout>

namespace kavrel {

TemplatesSectionView::TemplatesSectionView(AppModel& model, KavrelModalRouter& modals, bool embedded, QWidget* parent)
    : QWidget(parent), model_(model), modals_(modals), embedded_(embedded) {
    setObjectName(QStringLiteral("templatesSection"));

    auto* page = new QWidget();
    auto* row = new QHBoxLayout(page);
    const int inset = embedded_ ? 0 : 24;
    row->setContentsMargins(inset, inset, inset, inset);
    auto* holder = new QWidget();
    holder->setMaximumWidth(680);
    holder->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    column_ = new QVBoxLayout(holder);
    column_->setContentsMargins(0, 0, 0, 0);
    column_->setSpacing(16);
    row->addWidget(holder, 1, Qt::AlignTop);
    row->addStretch(0);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    if (embedded_) {
        // Inside the team section the page scrolls with the section: a scroll area of its own
        // would get only a sliver of the section's column.
        outer->addWidget(page);
    } else {
        auto* scroll = new KavrelScrollArea(this);
        scroll->setObjectName(QStringLiteral("templatesScroll"));
        scroll->setContent(page);
        outer->addWidget(scroll);
    }

    if (!embedded_) {
        column_->addWidget(new V7Title(KavrelCopy::shared().text("mac.team_tab_templates"), QString(), std::nullopt, 28,
                                       false, 20));
    }
    auto* progress = new QWidget();
    progress->setObjectName(QStringLiteral("templatesLoading"));
    auto* centre = new QHBoxLayout(progress);
    centre->setContentsMargins(40, 40, 40, 40);
    centre->addWidget(new KavrelLoadingDots(), 0, Qt::AlignCenter);
    progress_ = progress;
    column_->addWidget(progress_);
    column_->addStretch(1);
}

bool TemplatesSectionView::canManage(const std::vector<TeamMember>& members, std::string_view userId) {
    // ownRole reads a whole snapshot, so the members are wrapped in one that is otherwise left at
    // its defaults.
    TeamSnapshot snapshot;
    snapshot.members = members;
    return isManager(ownRole(snapshot, userId));
}

bool TemplatesSectionView::canManage() const {
    const auto session = model_.env().sessionManager()->session();
    // Without a session nobody can manage, and members_ is not consulted.
    return session && canManage(members_, session->user.id);
}

void TemplatesSectionView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    load();
}

void TemplatesSectionView::load() {
    // Showing the page again while a refresh is running does not start a second one.
    if (loading_) return;
    const auto center = model_.env().teamCenter();
    // A held snapshot fills the page at once. The refresh below runs all the same, and its answer
    // is applied on top.
    if (const auto snapshot = center->snapshot()) {
        apply(*snapshot);
        finishLoading();
    }
    loading_ = true;
    BackgroundCall::start<std::optional<TeamSnapshot>>(
        this, [center] { return center->refresh(false); },
        [this](std::optional<TeamSnapshot> snapshot) {
            loading_ = false;
            // No snapshot: the page keeps what it has.
            if (snapshot) apply(*snapshot);
            // Called even when no snapshot came, so the loading dots do not stay for ever.
            finishLoading();
        });
}

void TemplatesSectionView::apply(const TeamSnapshot& snapshot) {
    workspace_ = snapshot.workspace;
    subTeams_ = snapshot.subTeams;
    members_ = snapshot.members;
}

void TemplatesSectionView::finishLoading() {
    loaded_ = true;
    // The manager view is created once. Later snapshots only change its context, which keeps its
    // list, banners and open menus.
    if (manager_) {
        manager_->setContext(workspace_, canManage(), subTeams_);
        return;
    }
    progress_->hide();
    manager_ = new TemplatesManagerView(model_, modals_, model_.env().templateService(), workspace_, canManage(),
                                        subTeams_);
    // Takes the place of the hidden dots: with the title at 0 and the dots at 1 it goes in at 1,
    // above the dots and the stretch.
    column_->insertWidget(column_->indexOf(progress_), manager_);
    // On a visible page this shows it at once, and its show event starts the first listing.
    // Otherwise both wait until the page is shown.
    if (isVisible()) manager_->show();
}

}  // namespace kavrel
