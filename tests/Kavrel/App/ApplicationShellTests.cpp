// The application's own behaviour around its main window, with the real application on the mock
// services: the check when the window comes back to the front, launch at login as the desktop
// has it, and the update command.

#include "DesktopFolders.hpp"

#include "Kavrel/Model/AppModel.hpp"
#include "Kavrel/App/KavrelApp.hpp"
#include "Kavrel/App/MainWindow.hpp"
#include "Kavrel/App/DemoMarker.hpp"
#include "Kavrel/App/ShellDialog.hpp"
#include "Kavrel/DesignSystem/KavrelSwitchToggle.hpp"
#include "Kavrel/Features/Settings/PreferencesView.hpp"
#include "Kavrel/Features/Settings/SettingsSwitchRow.hpp"
#include "KavrelCore/Mocks/MockAuthService.hpp"
#include "KavrelCore/Mocks/MockBackendSettings.hpp"
#include "KavrelCore/Support/Clock.hpp"
#include "tests/appsupport/ModelHarness.hpp"
#include "tests/appsupport/ScreenRender.hpp"
#include "tests/support/HangGuard.hpp"

#include <QAbstractButton>
#include <QApplication>
#include <QTest>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <unistd.h>

using namespace kavrel;
using namespace kavrel::test;

namespace {

/// Another window of the desktop taking the focus away from the app.
void focusElsewhere(QWidget& other) {
    other.show();
    other.activateWindow();
    QTRY_VERIFY_WITH_TIMEOUT(other.isActiveWindow(), 5000);
}

/// What this process writes to its standard error (the system log's stand-in without a
/// journal) while it lives.
class StandardErrorCapture {
public:
    StandardErrorCapture() : file_(std::tmpfile()) {
        std::fflush(stderr);
        saved_ = ::dup(STDERR_FILENO);
        ::dup2(::fileno(file_), STDERR_FILENO);
    }
    ~StandardErrorCapture() {
        std::fflush(stderr);
        ::dup2(saved_, STDERR_FILENO);
        ::close(saved_);
        std::fclose(file_);
    }
    std::string text() {
        std::fflush(stderr);
        std::rewind(file_);
        std::string all;
        char buffer[4096];
        while (const std::size_t read = std::fread(buffer, 1, sizeof buffer, file_)) all.append(buffer, read);
        return all;
    }

private:
    std::FILE* file_;
    int saved_;
};

std::size_t occurrences(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
    return count;
}

/// Time that passes only while the app waits on it (by as long as it waited) or when `shift`
/// moves it on: how long the machine took to run the launch never ages the session.
class ShiftedClock final : public Clock {
public:
    Date now() const override { return start_ + secondsToDuration(offset_.load()); }
    std::expected<void, Cancelled> sleep(double seconds) override {
        const auto before = std::chrono::steady_clock::now();
        auto slept = wall_.sleep(seconds);
        offset_ += std::chrono::duration<double>(std::chrono::steady_clock::now() - before).count();
        return slept;
    }
    void shift(double seconds) { offset_ += seconds; }

private:
    SystemClock wall_;
    const Date start_ = wall_.now();
    std::atomic<double> offset_{0};
};

bool signInDemo(AppModel& model) {
    std::optional<AppModel::SignInResult> result;
    model.signInWithPassword(MockAuthService::demoEmail, MockBackendSettings{}.demoPassword,
                             [&](AppModel::SignInResult answer) { result = answer; });
    return QTest::qWaitFor([&] { return result.has_value(); }, hangGuardMs) && result->has_value();
}

/// The app on the mock services, signed in to the demonstration account and past the onboarding.
std::unique_ptr<KavrelApp> launchSignedInOnTheMainWindow(TestHost& testHost) {
    testHost.variables["KAVREL_BACKEND"] = "mock";
    auto host = testHost.host();
    host.userDefaults->setBool(true, "kavrel_audio_setup_done");
    auto application = std::make_unique<KavrelApp>(std::move(host));
    if (application->launch() || !application->isReady() || !signInDemo(application->model())) return nullptr;
    application->model().finishPostAuthOnboarding();
    return application;
}

}  // namespace

TEST(ApplicationForeground, ComingBackToTheWindowFindsASessionThatRanOutAndCannotBeRenewed) {
    DesktopFolders folders;
    TestHost testHost;
    testHost.variables["KAVREL_BACKEND"] = "mock";
    auto clock = std::make_shared<ShiftedClock>();
    // Fresh at launch (more than the 30 s margin left), within the margin once the user is back,
    // with a refresh token the mock backend never issued.
    AuthSession session = sessionFor("user-1");
    session.refreshToken = "refresh-nobody-issued";
    session.expiresAt = secondsSince1970(clock->now()) + 60;
    testHost.storeFor("com.kavrey.mac.session.mock")->save(session);
    auto host = testHost.host();
    host.clock = clock;

    KavrelApp application(std::move(host));
    ASSERT_EQ(application.launch(), std::nullopt);
    ASSERT_TRUE(application.isReady());
    MainWindow& window = application.mainWindow();
    AppModel& model = application.model();
    QTRY_VERIFY_WITH_TIMEOUT(window.isActiveWindow(), 5000);
    QTRY_VERIFY_WITH_TIMEOUT(model.isSignedIn(), hangGuardMs);
    QWidget other;
    focusElsewhere(other);
    // The checks of the launch have ended, and found the session fresh.
    QTRY_VERIFY_WITH_TIMEOUT(AppModelProbe::backgroundWork(model) == 0, hangGuardMs);
    settleUntilNothingPending();
    EXPECT_FALSE(model.sessionExpired()) << "the session was still fresh at launch";

    // Away for 40 s: nothing but the window's return checks the session.
    clock->shift(40);
    settleUntilNothingPending();
    EXPECT_FALSE(model.sessionExpired());

    window.present();
    QTRY_VERIFY_WITH_TIMEOUT(window.isActiveWindow(), 5000);
    QTRY_VERIFY_WITH_TIMEOUT(model.sessionExpired(), hangGuardMs);
}

TEST(ApplicationLaunchAtLogin, TheSwitchShowsWhetherTheAutostartEntryExists) {
    DesktopFolders folders;
    const std::filesystem::path autostart = std::filesystem::path(qgetenv("XDG_CONFIG_HOME").toStdString()) / "autostart";
    // A file where the autostart folder belongs: the first run cannot register the app.
    std::ofstream(autostart) << "in the way";
    TestHost testHost;
    testHost.variables["KAVREL_BACKEND"] = "mock";
    auto host = testHost.host();
    const auto defaults = host.userDefaults;

    std::string log;
    std::optional<KavrelApp> application;
    {
        StandardErrorCapture errors;
        application.emplace(std::move(host));
        ASSERT_EQ(application->launch(), std::nullopt);
        ASSERT_TRUE(application->isReady());
        // The first run registers the app once its first frame is out.
        QTRY_VERIFY_WITH_TIMEOUT(application->desktopServicesStarted(), hangGuardMs);
        log = errors.text();
    }
    AppModel& model = application->model();
    // Nothing claims success: the choice is stored as off and the switch shows off.
    EXPECT_EQ(defaults->boolForKey("kavrel_open_at_login"), false);
    EXPECT_FALSE(model.launchAtLogin());
    EXPECT_EQ(occurrences(log, "[Kavrey] login item change failed: "), 1u) << log;
    PreferencesView preferences(model);
    EXPECT_FALSE(preferences.launchAtLoginRow()->isOn());

    // Once the desktop allows it, switching on writes the entry.
    std::filesystem::remove(autostart);
    QTest::mouseClick(preferences.launchAtLoginRow()->toggle(), Qt::LeftButton);
    EXPECT_TRUE(std::filesystem::exists(autostart / "kavrey.desktop"));
    EXPECT_TRUE(model.launchAtLogin());
    EXPECT_TRUE(preferences.launchAtLoginRow()->isOn());

    // The user removes it outside the app; coming back to the window shows the truth.
    MainWindow& window = application->mainWindow();
    QWidget other;
    focusElsewhere(other);
    std::filesystem::remove(autostart / "kavrey.desktop");
    window.present();
    QTRY_VERIFY_WITH_TIMEOUT(!model.launchAtLogin(), 5000);
    EXPECT_FALSE(preferences.launchAtLoginRow()->isOn());
}

TEST(ApplicationUpdateCommand, TheMainWindowReachesTheUpdateCheckByKeyAndFromItsMenu) {
    DesktopFolders folders;
    TestHost testHost;
    auto application = launchSignedInOnTheMainWindow(testHost);
    ASSERT_TRUE(application);
    MainWindow& window = application->mainWindow();
    window.present();
    QTRY_VERIFY_WITH_TIMEOUT(window.isActiveWindow(), 5000);

    // A check the user asked for always answers, here with the outcome of the mock's feed.
    QTest::keyClick(&window, KavrelApp::checkForUpdatesShortcut()[0].key(),
                    KavrelApp::checkForUpdatesShortcut()[0].keyboardModifiers());
    QTRY_VERIFY_WITH_TIMEOUT(ShellDialog::current() != nullptr, hangGuardMs);
    ShellDialog::current()->dismissByUser();
    QTRY_VERIFY_WITH_TIMEOUT(ShellDialog::current() == nullptr, 5000);

    QAbstractButton* footer = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((footer = window.findChild<QAbstractButton*>(QStringLiteral("workspaceFooter"))) != nullptr,
                             10000);
    QTest::mouseClick(footer, Qt::LeftButton);
    QWidget* row = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((row = window.findChild<QWidget*>(QStringLiteral("footerUpdatesRow"))) != nullptr, 5000);
    QTest::mouseClick(row, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(ShellDialog::current() != nullptr, hangGuardMs);
    EXPECT_EQ(window.findChild<QWidget*>(QStringLiteral("footerMenuPanel")), nullptr);
}

TEST(ApplicationDemoMarker, AtTheSmallestWindowTheMarkerCoversNoControl) {
    DesktopFolders folders;
    TestHost testHost;
    auto application = launchSignedInOnTheMainWindow(testHost);
    ASSERT_TRUE(application);
    MainWindow& window = application->mainWindow();
    application->model().setRequestedSettingsSection(SettingsSection::preferences);
    application->model().setRequestedSection(SidebarSection::settings);
    window.resize(window.minimumSize());
    QWidget* preferences = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((preferences = window.findChild<QWidget*>(QStringLiteral("preferencesView"))) != nullptr &&
                                 preferences->isVisible(),
                             10000);
    QApplication::processEvents();

    // The content keeps its whole minimum above the marker's strip.
    ASSERT_NE(window.demoMarker(), nullptr);
    const QRect marker = window.demoMarker()->geometry();
    EXPECT_GE(window.content()->width(), MainWindow::minimumWidth);
    EXPECT_GE(window.content()->height(), MainWindow::minimumHeight);
    for (QWidget* control : window.content()->findChildren<QAbstractButton*>()) {
        if (!control->isVisible()) continue;
        const QRect placed(control->mapTo(&window, QPoint(0, 0)), control->size());
        EXPECT_FALSE(placed.intersects(marker)) << control->objectName().toStdString();
    }
    test::renderScreens(window, QStringLiteral("shell"), QStringLiteral("demo-preferences-smallest"));
}
