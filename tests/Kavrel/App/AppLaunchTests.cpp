#include "DesktopFolders.hpp"

#include "Kavrel/App/KavrelApp.hpp"
#include "Kavrel/App/MainWindow.hpp"
#include "KavrelCore/Auth/BackgroundSessionStore.hpp"
#include "KavrelCore/Auth/SessionManager.hpp"
#include "tests/support/GatedReadStore.hpp"

#include <QApplication>
#include <QTest>
#include <gtest/gtest.h>

using namespace kavrel;
using namespace kavrel::test;

namespace {

/// The mock services over a keyring that keeps the stored session back until the test opens it.
AppEnvironment::Host lockedKeyringHost(TestHost& testHost, const std::shared_ptr<GatedReadStore>& keyring) {
    testHost.variables["KAVREL_BACKEND"] = "mock";
    auto host = testHost.host();
    host.sessionStore = [keyring](const std::string&) -> std::shared_ptr<SessionStore> {
        return std::make_shared<BackgroundSessionStore>(keyring);
    };
    return host;
}

}  // namespace

TEST(AppLaunch, TheWindowShowsWhileTheKeyringIsLockedAndTheStoredSessionDecidesItsContentOnceRead) {
    DesktopFolders folders;
    TestHost testHost;
    auto keyring = std::make_shared<GatedReadStore>(sessionFor("user-1"));  // a locked keyring
    KavrelApp application(lockedKeyringHost(testHost, keyring));
    ASSERT_EQ(application.launch(), std::nullopt);
    MainWindow& window = application.mainWindow();
    EXPECT_FALSE(application.isReady());

    // The keyring keeps the session back: the window still comes, with its bare canvas.
    QTRY_VERIFY_WITH_TIMEOUT(window.isVisible(), 10000);
    EXPECT_FALSE(application.isReady());
    EXPECT_EQ(window.findChild<QWidget*>(QStringLiteral("rootView")), nullptr);
    ASSERT_NE(window.demoMarker(), nullptr);

    keyring->open();
    QTRY_VERIFY_WITH_TIMEOUT(application.isReady(), 10000);
    EXPECT_TRUE(application.environment().sessionManager()->state().isSignedIn());
    EXPECT_NE(window.findChild<QWidget*>(QStringLiteral("rootView")), nullptr);
}

TEST(AppLaunch, AStoreThatAnswersAtOnceBuildsTheApplicationBeforeTheWindowShows) {
    DesktopFolders folders;
    TestHost testHost;
    testHost.variables["KAVREL_BACKEND"] = "mock";
    KavrelApp application(testHost.host());
    ASSERT_EQ(application.launch(), std::nullopt);
    EXPECT_TRUE(application.isReady());
    EXPECT_TRUE(application.mainWindow().isVisible());
    EXPECT_FALSE(application.environment().sessionManager()->state().isSignedIn());
    EXPECT_NE(application.mainWindow().findChild<QWidget*>(QStringLiteral("rootView")), nullptr);
}

TEST(AppLaunch, AWindowClosedWhileTheKeyringIsReadStaysClosedWhenItsContentComes) {
    DesktopFolders folders;
    TestHost testHost;
    auto keyring = std::make_shared<GatedReadStore>(sessionFor("user-1"));  // a locked keyring
    KavrelApp application(lockedKeyringHost(testHost, keyring));
    ASSERT_EQ(application.launch(), std::nullopt);
    MainWindow& window = application.mainWindow();
    QTRY_VERIFY_WITH_TIMEOUT(window.isVisible(), 10000);
    // The user closes the bare window before the keyring has answered.
    EXPECT_FALSE(window.close());
    EXPECT_FALSE(window.isVisible());

    keyring->open();
    QTRY_VERIFY_WITH_TIMEOUT(application.isReady(), 10000);
    QApplication::processEvents();
    EXPECT_FALSE(window.isVisible());
    EXPECT_NE(window.findChild<QWidget*>(QStringLiteral("rootView")), nullptr);
    // The tray still brings it back.
    window.present();
    EXPECT_TRUE(window.isVisible());
}
