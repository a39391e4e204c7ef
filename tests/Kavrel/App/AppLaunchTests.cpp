#include "DesktopFolders.hpp"

#include "Kavrel/App/KavrelApp.hpp"
#include "Kavrel/App/MainWindow.hpp"
#include "Kavrel/DesignSystem/KavrelLabel.hpp"
#include "Kavrel/DesignSystem/KavrelModalModifier.hpp"
#include "Kavrel/Model/OAuthURLRouter.hpp"
#include "KavrelCore/Auth/BackgroundSessionStore.hpp"
#include "KavrelCore/Auth/SessionManager.hpp"
#include "tests/appsupport/FakeDesktopOpener.hpp"
#include "tests/appsupport/VisibleWidget.hpp"
#include "tests/support/GatedReadStore.hpp"

#include <QApplication>
#include <QClipboard>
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

// On a desktop without a browser the sign-in's address is offered to copy in the main window, and
// the sign-in waits for it: the address opened by hand comes back with its code and signs in.
TEST(AppLaunch, ABrowserSignInWithNoBrowserOffersItsAddressAndStillSignsIn) {
    DesktopFolders folders;
    FakeDesktopOpener desktop(3);  // xdg-open's answer when it finds no browser
    TestHost testHost;
    testHost.variables["KAVREL_BACKEND"] = "mock";
    KavrelApp application(testHost.host());
    ASSERT_EQ(application.launch(), std::nullopt);
    ASSERT_TRUE(application.isReady());
    MainWindow& window = application.mainWindow();
    QTRY_VERIFY_WITH_TIMEOUT(findVisible<QWidget>(window, "providerGoogle") != nullptr, 10000);
    QTest::mouseClick(findVisible<QWidget>(window, "providerGoogle"), Qt::LeftButton);

    const QString address = QStringLiteral("https://mock-auth.kavrey.invalid/mock/google");
    KavrelModalModifier* notice = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT(
        (notice = window.findChild<KavrelModalModifier*>(QStringLiteral("unopenedAddressNotice"))) != nullptr, 10000);
    EXPECT_EQ(desktop.addresses(), QStringList{address});
    ASSERT_TRUE(notice->isPresented());
    auto* shown = notice->host()->findChild<KavrelLabel*>(QStringLiteral("unopenedAddress"));
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->text(), address);
    QTest::mouseClick(notice->host()->findChild<QWidget*>(QStringLiteral("copyAddressButton")), Qt::LeftButton);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), address);

    // The browser the user opened by hand comes back, as a second start hands its address over.
    OAuthURLRouter::shared().route(QStringLiteral("kavrey://auth/callback?code=by-hand"));
    QTRY_VERIFY_WITH_TIMEOUT(application.environment().sessionManager()->state().isSignedIn(), 10000);
}
