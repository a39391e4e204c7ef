#include "Kavrel/App/ApplicationMain.hpp"

#include "Kavrel/App/KavrelApp.hpp"
#include "Kavrel/DesignSystem/ComponentGalleryView.hpp"
#include "Kavrel/DesignSystem/KavrelReducedMotion.hpp"
#include "Kavrel/Native/DesktopReducedMotion.hpp"
#include "Kavrel/Native/DesktopSession.hpp"
#include "Platform/SystemLog.hpp"

#include <QApplication>
#include <QSystemTrayIcon>
#include <QVBoxLayout>

#include <string>
#include <vector>

namespace kavrel {

namespace {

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
    if (const auto note = session.launchNote(QGuiApplication::platformName().toStdString(), {argv, argv + argc},
                                             QSystemTrayIcon::isSystemTrayAvailable())) {
        SystemLog("core").write(LogLevel::info, *note);
    }
    QApplication::setApplicationName(QStringLiteral("Kavrey"));
    QApplication::setDesktopFileName(QStringLiteral("kavrey"));
    // Closing the window keeps the app (and a recording) running in the tray.
    QApplication::setQuitOnLastWindowClosed(false);

    // The interface's motion follows the desktop's reduced-motion wish for as long as it runs.
    DesktopReducedMotion reducedMotion(QDBusConnection::sessionBus(), KavrelReducedMotion::shared());

    // The component gallery stands in for the application while the variable is set.
    const QByteArray demo = qgetenv("KAVREL_DEMO_COMPONENTS");
    if (!demo.isEmpty()) {
        return runGallery(demo);
    }

    KavrelApp application;
    if (const auto status = application.launch()) {
        return *status;
    }
    if (launched) launched(application);
    return QApplication::exec();
}

}  // namespace kavrel
