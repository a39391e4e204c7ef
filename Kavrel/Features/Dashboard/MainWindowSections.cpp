/*
 * Builds the widgets that fill the main window. makeContent picks the screen for a sidebar section
 * and names it, using comingSoon where a section has only a placeholder card, and title supplies
 * the section's name from the shared copy. The recording flow is a separate overlay over the same
 * model.
 */
#include "Kavrel/Features/Dashboard/MainWindowSections.hpp"

#include "Kavrel/App/AppModel.hpp"
#include "Kavrel/App/KavrelCopy.hpp"
#include "Kavrel/DesignSystem/ComingSoonView.hpp"
#include "Kavrel/Features/Dashboard/DashboardView.hpp"
#include "Kavrel/Features/Recording/RecordingFlowOverlay.hpp"
#include "Kavrel/Features/Team/TeamSectionView.hpp"

#include <QVBoxLayout>

namespace kavrel::MainWindowSections {

namespace {

// A section whose screens are not here yet: its title on a coming-soon card.
QWidget* comingSoon(SidebarSection section, Lucide icon, QWidget* parent) {
    // The equal stretches above and below keep the card in the vertical middle; centred alignment
    // lets it keep its own width, up to 560, instead of filling the row.
    auto* page = new QWidget(parent);
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(40, 40, 40, 40);
    auto* card = new ComingSoonView(QString(), title(section), KavrelCopy::shared().text("mac.section_soon_body"), {},
                                    icon);
    card->setMaximumWidth(560);
    layout->addStretch();
    layout->addWidget(card, 0, Qt::AlignHCenter);
    layout->addStretch();
    return page;
}

}  // namespace

QString title(SidebarSection section) {
    const auto& copy = KavrelCopy::shared();
    // There is no default label, so a compiler that checks enum switches can point out a section
    // added without a title. A value outside the enum gets an empty string.
    switch (section) {
        case SidebarSection::home: return copy.text("mac.nav_home");
        case SidebarSection::team: return copy.text("mac.nav_team");
        case SidebarSection::settings: return copy.text("dashboard.menu_settings");
    }
    return {};
}

QWidget* makeContent(SidebarSection section, AppModel& model, KavrelModalRouter& modals, const MainWindowHooks& hooks,
                     QWidget* parent) {
    // Each section handled below must set this, since it is dereferenced right after the switch to
    // set the name; a new section needs its own case here.
    QWidget* content = nullptr;
    switch (section) {
        case SidebarSection::home: content = new DashboardView(model, hooks, parent); break;
        case SidebarSection::team: content = new TeamSectionView(model, modals, parent); break;
        case SidebarSection::settings: content = comingSoon(section, Lucide::settings, parent); break;
    }
    (void)modals;
    const auto name = toString(section);
    // The name is passed with its length, so it needs no terminating zero. Setting it here gives
    // every section a name of the same form, whichever class built it.
    content->setObjectName(QStringLiteral("section-") + QString::fromUtf8(name.data(), qsizetype(name.size())));
    return content;
}

QWidget* makeRecordingFlow(AppModel& model, KavrelModalRouter& modals, QWidget* parent) {
    (void)modals;
    return new RecordingFlowOverlay(model, parent);
}

QWidget* makeWhatsNew(const std::vector<ReleaseNote>& notes) {
    (void)notes;
    return nullptr;
}

}  // namespace kavrel::MainWindowSections
