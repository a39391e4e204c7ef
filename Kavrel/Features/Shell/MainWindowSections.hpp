#pragma once

#include "Kavrel/Features/Shared/MainWindowHooks.hpp"
#include "Kavrel/Model/SidebarSection.hpp"
#include "KavrelCore/Updates/ReleaseNote.hpp"

#include <QWidget>

#include <vector>

namespace kavrel {

class AppModel;
class KavrelModalRouter;

/// Which view the main window shows where: the content of each sidebar section, the recording
/// flow that covers the window, and the body of the what's-new dialog; each screen plugs in here.
namespace MainWindowSections {

/// The sidebar row of a section: its title.
QString title(SidebarSection section);
/// The content of a section, made fresh each time the section is selected.
QWidget* makeContent(SidebarSection section, AppModel& model, KavrelModalRouter& modals,
                     const MainWindowHooks& hooks, QWidget* parent);
/// What covers the whole window while a recording is in its flow.
QWidget* makeRecordingFlow(AppModel& model, KavrelModalRouter& modals, QWidget* parent);
/// The body of the what's-new dialog, its links opened with `openLink`; null for none.
QWidget* makeWhatsNew(const std::vector<ReleaseNote>& notes, ExternalLinkOpener openLink);

}  // namespace MainWindowSections

}  // namespace kavrel
