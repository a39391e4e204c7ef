#include "Kavrel/App/ApplicationMain.hpp"

#include "Kavrel/App/KavrelApp.hpp"
#include "Kavrel/DesignSystem/ComponentGalleryView.hpp"
#include "Kavrel/DesignSystem/KavrelFont.hpp"
#include "Kavrel/DesignSystem/KavrelReducedMotion.hpp"
#include "Kavrel/Native/DesktopReducedMotion.hpp"
#include "Kavrel/Native/DesktopSession.hpp"
#include "Kavrel/Model/AppEnvironment.hpp"
#include "Kavrel/Model/LaunchConfiguration.hpp"
#include "Kavrel/Model/PropertyList.hpp"
#include "KavrelCore/Auth/BackgroundSessionStore.hpp"
#include "KavrelCore/Mocks/MockBackendSettings.hpp"
#include "Platform/SystemLog.hpp"

#include <QApplication>
#include <QSystemTrayIcon>
#include <QVBoxLayout>

#include <string>
#include <thread>
#include <vector>

namespace kavrel {

namespace {

/// The store of the session this start reads, with its read under way, and the bundled
/// property list it was chosen by (the application's host reads it again otherwise).
struct SessionReadAhead {
    PropertyList bundled;
    std::string service;
    std::shared_ptr<SessionStore> store;
};

/// Starts reading the stored session of the backend this start settles on, on the store's own
/// worker. Needs nothing of the toolkit: it runs before the application object exists.
SessionReadAhead readSessionAhead() {
    PropertyList plist = PropertyList::bundled();
    const auto mode = LaunchConfiguration::detectMode(plist, MockBackendSettings::processEnvironment);
    std::string service = LaunchConfiguration::resolve(mode, plist, {}).sessionService;
    auto store = AppEnvironment::Host::desktopSessionStore(service);
    store->preload({});
    return {std::move(plist), std::move(service), std::move(store)};
}

int runGallery(const QByteArray& demo) {
    QWidget window;
    window.setWindowTitle(QStringLiteral("Kavrey"));
    window.setMinimumSize(980, 660);
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new ComponentGalleryView(demo == "modal"));
    window.resize(1170, 900);
    window.show();
    return QApplication::exec();
}

}  // namespace

int runApplication(int argc, char* argv[], const std::function<void(KavrelApp&)>& launched) {
    // First, so that it overlaps the connections made below.
    const KavrelFont::SetUpAhead fonts;
    // The stored session is read before the window can show its content, and the Secret
    // Service's library, bus connection and encrypted session take that read longer than the
    // window takes to build: it starts at the first line, beside the toolkit's own start.
    SessionReadAhead sessionAhead = readSessionAhead();
    // The platform is chosen on the command line Qt reads rather than in the environment, so
    // programs started from here (the browser) keep the user's own.
    const auto session = DesktopSession::ofProcess();
    std::vector<char*> arguments(argv, argv + argc);
    std::string platformFlag = "-platform";
    std::string platform = session.platformToRequest({argv, argv + argc}).value_or("");
    if (!platform.empty()) {
        arguments.push_back(platformFlag.data());
        arguments.push_back(platform.data());
    }
    int count = static_cast<int>(arguments.size());
    arguments.push_back(nullptr);
    QApplication app(count, arguments.data());
    // The fonts' thread registers the embedded faces too, now that there is a font database.
    const KavrelFont::RegisterAhead fontFaces;
    // Connecting to the session bus waits on a few round trips with the bus daemon. Made on a
    // thread of its own, the connection is ready by the time the window's first user asks for it.
    const std::jthread sessionBus([] { QDBusConnection::sessionBus(); });
    const std::string platformName = QGuiApplication::platformName().toStdString();
    // Asking for the tray waits on the session bus and the display; only the note of a native
    // Wayland session says what it found, and the tray item, built after the first frame, asks.
    const bool trayAvailable =
        DesktopSession::panelsFloatOn(platformName) || QSystemTrayIcon::isSystemTrayAvailable();
    if (const auto note = session.launchNote(platformName, {argv, argv + argc}, trayAvailable)) {
        SystemLog("core").write(LogLevel::info, *note);
    }
    QApplication::setApplicationName(QStringLiteral("Kavrey"));
    QApplication::setDesktopFileName(QStringLiteral("kavrey"));
    // Closing the window keeps the app (and a recording) running in the tray.
    QApplication::setQuitOnLastWindowClosed(false);

    // The component gallery stands in for the application while the variable is set.
    const QByteArray demo = qgetenv("KAVREL_DEMO_COMPONENTS");
    if (!demo.isEmpty()) {
        DesktopReducedMotion reducedMotion(QDBusConnection::sessionBus(), KavrelReducedMotion::shared());
        return runGallery(demo);
    }

    AppEnvironment::Host host = AppEnvironment::Host::desktop(std::move(sessionAhead.bundled));
    host.sessionStore = [ahead = std::move(sessionAhead.service), store = std::move(sessionAhead.store),
                         desktop = std::move(host.sessionStore)](const std::string& service) {
        return service == ahead ? store : desktop(service);
    };
    KavrelApp application(std::move(host));
    if (const auto status = application.launch()) {
        return *status;
    }
    // The interface's motion follows the desktop's reduced-motion wish for as long as it runs.
    // The desktop's answer comes through the event loop, so asking after the window is built
    // changes nothing the window shows.
    DesktopReducedMotion reducedMotion(QDBusConnection::sessionBus(), KavrelReducedMotion::shared());
    if (launched) launched(application);
    return QApplication::exec();
}

}  // namespace kavrel
