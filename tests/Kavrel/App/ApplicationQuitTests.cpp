// Quitting the whole application while a recording runs: whatever windows and panels are shown,
// and whichever way the quit comes, a confirmed quit ends the event loop with the recording
// paused, capture stopped and the recovery record kept for the next start.

#include "DesktopFolders.hpp"

#include "Kavrel/App/KavrelApp.hpp"
#include "Kavrel/App/MainWindow.hpp"
#include "Kavrel/App/ShellDialog.hpp"
#include "Kavrel/Copy/KavrelCopy.hpp"
#include "Kavrel/DesignSystem/KavrelButton.hpp"
#include "Kavrel/Features/MenuBar/MenuBarTrayItem.hpp"
#include "Kavrel/Model/AppModel.hpp"
#include "KavrelCore/Mocks/MockAuthService.hpp"
#include "KavrelCore/Mocks/MockBackendSettings.hpp"
#include "KavrelCore/Recording/NativeRecorder.hpp"
#include "KavrelCore/Recording/RecordingCoordinator.hpp"
#include "tests/support/HangGuard.hpp"

#include <QApplication>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <optional>

using namespace kavrel;
using namespace kavrel::test;

namespace {

enum class Route { shortcut, tray, signal, toolkit };

struct QuitCase {
    const char* name;
    bool indicator;
    bool windowShown;
    Route route;
    /// One more window that stays when asked to close, as the main window does.
    bool windowThatStays = false;
};

/// Clicks the answer of the quit question once it is on screen.
void confirmQuit() {
    QApplication::processEvents();
    KavrelModalHost* dialog = ShellDialog::current();
    ASSERT_NE(dialog, nullptr) << "a quit while recording asks first";
    auto* quit = dialog->findChild<KavrelButton*>(QStringLiteral("quitConfirmQuit"));
    ASSERT_NE(quit, nullptr);
    QTest::mouseClick(quit, Qt::LeftButton);
}

void quitBy(Route route, KavrelApp& application) {
    switch (route) {
    case Route::shortcut:
        QTest::keyClick(&application.mainWindow(), Qt::Key_Q, Qt::ControlModifier);
        confirmQuit();
        break;
    case Route::tray: {
        // The tray comes right after the window's first frame.
        QTRY_VERIFY_WITH_TIMEOUT(application.trayItem() != nullptr, hangGuardMs);
        MenuBarTrayItem* tray = application.trayItem();
        tray->togglePopover(QPoint(600, 10));
        ASSERT_NE(tray->popover(), nullptr);
        auto* row = tray->popover()->findChild<QAbstractButton*>(QStringLiteral("menuBarQuit"));
        ASSERT_NE(row, nullptr);
        QTest::mouseClick(row, Qt::LeftButton);
        confirmQuit();
        break;
    }
    case Route::signal:
        // What a desktop logout sends: no question, the same ordered end.
        ::raise(SIGTERM);
        break;
    case Route::toolkit:
        // The toolkit's own quit, which the session manager's end of the session also sends
        // (the application's Quit event): no question either.
        QCoreApplication::quit();
        break;
    }
}

bool indicatorOnScreen() {
    return std::ranges::any_of(QApplication::topLevelWidgets(), [](const QWidget* window) {
        return window->objectName() == QLatin1String("liveIndicatorPanel") && window->isVisible();
    });
}

QJsonObject recoveryRecord(const std::filesystem::path& dataHome) {
    QFile file(QString::fromStdString((dataHome / "Kavrey" / "Mock" / "active_recording.json").string()));
    if (!file.open(QIODevice::ReadOnly)) return {};
    return QJsonDocument::fromJson(file.readAll()).object();
}

}  // namespace

TEST(ApplicationQuit, AConfirmedQuitEndsTheAppWithTheRecordingPausedAndItsRecordKept) {
    QApplication::setQuitOnLastWindowClosed(false);
    const QuitCase cases[] = {
        {"shortcut, indicator on", true, true, Route::shortcut},
        {"shortcut, indicator off", false, true, Route::shortcut},
        {"tray, indicator on, window shown", true, true, Route::tray},
        {"tray, indicator on, window closed", true, false, Route::tray},
        {"tray, indicator off, window shown", false, true, Route::tray},
        {"tray, indicator off, window closed", false, false, Route::tray},
        {"SIGTERM, indicator on, window shown", true, true, Route::signal},
        {"SIGTERM, indicator on, window closed", true, false, Route::signal},
        {"SIGTERM, indicator off, window shown", false, true, Route::signal},
        {"SIGTERM, indicator off, window closed", false, false, Route::signal},
        {"toolkit quit, indicator on, window shown", true, true, Route::toolkit},
        {"toolkit quit, indicator off, window closed", false, false, Route::toolkit},
        // On its own the toolkit asks every window to close and gives up when one is still shown
        // after it stopped at one that refused: with the main window and the indicator that hangs
        // on the order it asks them in, which changes from run to run. With two windows that stay
        // it always gives up, so these rows see a quit that is left to the toolkit.
        {"toolkit quit, indicator on, window shown, one more window that stays", true, true, Route::toolkit, true},
        {"tray, indicator on, window shown, one more window that stays", true, true, Route::tray, true},
    };
    for (const QuitCase& c : cases) {
        SCOPED_TRACE(c.name);
        DesktopFolders folders;
        TestHost testHost;
        testHost.variables["KAVREL_BACKEND"] = "mock";
        testHost.variables["KAVREL_RECORDER"] = "mock";
        auto host = testHost.host();
        if (!c.indicator) host.userDefaults->setBool(false, "kavrel_live_indicator");
        const std::filesystem::path dataHome = host.dataHome;

        auto application = std::make_unique<KavrelApp>(std::move(host));
        ASSERT_EQ(application->launch(), std::nullopt);
        ASSERT_TRUE(application->isReady());
        AppModel& model = application->model();
        std::optional<AppModel::SignInResult> signedIn;
        model.signInWithPassword(MockAuthService::demoEmail, MockBackendSettings{}.demoPassword,
                                 [&](AppModel::SignInResult result) { signedIn = result; });
        QTRY_VERIFY_WITH_TIMEOUT(signedIn.has_value(), hangGuardMs);
        ASSERT_TRUE(signedIn->has_value());
        QTRY_VERIFY_WITH_TIMEOUT(model.phase() == RecordingPhase::idle, hangGuardMs);
        model.startRecording();
        QTRY_VERIFY_WITH_TIMEOUT(isCapturing(model.phase()), hangGuardMs);
        QTRY_COMPARE_WITH_TIMEOUT(model.indicatorVisible(), c.indicator, hangGuardMs);
        // The indicator is on screen when the quit comes: the toolkit's own quit gives up while a
        // window stays shown.
        QTRY_COMPARE_WITH_TIMEOUT(indicatorOnScreen(), c.indicator, 5000);
        if (!c.windowShown) {
            application->mainWindow().close();
        } else {
            application->mainWindow().present();
        }
        QTRY_COMPARE_WITH_TIMEOUT(application->mainWindow().isVisible(), c.windowShown, 5000);
        if (c.windowShown) {
            QTRY_VERIFY_WITH_TIMEOUT(application->mainWindow().isActiveWindow(), 5000);
        }
        std::optional<MainWindow> stays;
        if (c.windowThatStays) {
            stays.emplace(KavrelCopy::shared(), MainWindow::ContentFactory{}, false);
            stays->show();
            QTRY_VERIFY_WITH_TIMEOUT(stays->isVisible(), 5000);
            application->mainWindow().present();
            QTRY_VERIFY_WITH_TIMEOUT(application->mainWindow().isActiveWindow(), 5000);
        }

        // The quit happens inside the running event loop, as it does for a user. A loop that does
        // not end within the limit is the fault this guards against.
        constexpr int notEnded = 99;
        QTimer watchdog;
        watchdog.setSingleShot(true);
        QObject::connect(&watchdog, &QTimer::timeout, [] { QCoreApplication::exit(notEnded); });
        watchdog.start(hangGuardMs);
        QTimer::singleShot(0, application.get(), [&] { quitBy(c.route, *application); });
        const int status = QApplication::exec();
        watchdog.stop();
        EXPECT_EQ(status, 0) << "the application kept running after the quit";

        // The environment's shutdown ran: capture is paused and stays so once everything of the
        // app has ended, and the record says paused.
        const auto recorder = application->environment().recorder();
        EXPECT_TRUE(recorder->runtimeState().userPaused);
        const auto chunksAtQuit = recorder->runtimeState().lastSequence;
        application.reset();
        EXPECT_TRUE(recorder->runtimeState().userPaused);
        EXPECT_EQ(recorder->runtimeState().lastSequence, chunksAtQuit);

        const QJsonObject record = recoveryRecord(dataHome);
        EXPECT_FALSE(record.value(QStringLiteral("recordingId")).toString().isEmpty());
        EXPECT_TRUE(record.contains(QStringLiteral("pausedAt")));
    }
}
