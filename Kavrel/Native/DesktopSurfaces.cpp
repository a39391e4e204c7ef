/*
 * Chooses each surface's form by platform name: where panels float the struct's defaults stand,
 * and on native Wayland all of them are replaced.
 */
#include "Kavrel/Native/DesktopSurfaces.hpp"

#include "Kavrel/Native/DesktopSession.hpp"

#include <QGuiApplication>

namespace kavrel {

DesktopSurfaces DesktopSurfaces::on(std::string_view platformName) {
    if (DesktopSession::panelsFloatOn(platformName)) return {};
    // The values go by position, so they have to keep the order of the struct's fields.
    return {MeetingPromptPanelController::Surface::desktopNotice, false, TrayClick::mainWindow,
            AuthOverlayPanelController::Surface::inMainWindow};
}

DesktopSurfaces DesktopSurfaces::ofThisProcess() { return on(QGuiApplication::platformName().toStdString()); }

}  // namespace kavrel
