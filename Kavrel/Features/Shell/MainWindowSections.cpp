/*
 * Turns a sidebar section into its title and a newly built screen, and builds the recording flow
 * and the body of the what's-new dialog. Nothing is kept between calls, so removing an old screen
 * is up to the caller. The model, router and hooks are passed on to the screens that need them.
 */
#include "Kavrel/Features/Shell/MainWindowSections.hpp"

#include "Kavrel/Copy/KavrelCopy.hpp"
#include "Kavrel/Features/Dashboard/DashboardView.hpp"
#include "Kavrel/Features/Recording/RecordingFlowOverlay.hpp"
#include "Kavrel/Features/Settings/SettingsRootView.hpp"
#include "Kavrel/Features/Settings/WhatsNewSheet.hpp"
#include "Kavrel/Features/Team/TeamSectionView.hpp"
#include "Kavrel/Features/Templates/TemplatesSectionView.hpp"
#include "Kavrel/Model/AppModel.hpp"

#include <QVBoxLayout>

namespace kavrel::MainWindowSections {

QString title(SidebarSection section) {
    const auto& copy = KavrelCopy::shared();
    switch (section) {
        case SidebarSection::home: return copy.text("mac.nav_home");
        case SidebarSection::team: return copy.text("mac.nav_team");
        case SidebarSection::settings: return copy.text("dashboard.menu_settings");
    }
    // Reached just for a value that has no case above; the title is then empty.
    return {};
}

QWidget* makeContent(SidebarSection section, AppModel& model, KavrelModalRouter& modals, const MainWindowHooks& hooks,
                     QWidget* parent) {
    QWidget* content = nullptr;
    switch (section) {
        case SidebarSection::home: content = new DashboardView(model, hooks, parent); break;
        case SidebarSection::team:
            // The team screen gets a factory for the templates view. Its lambda holds the model
            // and router by reference, so both must outlive the screen.
            content = new TeamSectionView(
                model, modals, [&model, &modals] { return new TemplatesSectionView(model, modals, true); }, parent);
            break;
        case SidebarSection::settings: content = new SettingsRootView(model, modals, hooks, parent); break;
    }
    (void)modals;
    const auto name = toString(section);
    // A new section needs its own case above, because the pointer is used here unchecked.
    content->setObjectName(QStringLiteral("section-") + QString::fromUtf8(name.data(), qsizetype(name.size())));
    return content;
}

QWidget* makeRecordingFlow(AppModel& model, KavrelModalRouter& modals, QWidget* parent) {
    (void)modals;
    return new RecordingFlowOverlay(model, parent);
}

QWidget* makeWhatsNew(const std::vector<ReleaseNote>& notes, ExternalLinkOpener openLink) {
    if (notes.empty()) return nullptr;
    return new WhatsNewSheet(notes, std::move(openLink));
}

}  // namespace kavrel::MainWindowSections
