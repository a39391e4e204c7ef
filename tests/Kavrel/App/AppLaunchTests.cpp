#include "DesktopFolders.hpp"

#include "Kavrel/App/KavrelApp.hpp"
#include "Kavrel/App/MainWindow.hpp"
#include "Kavrel/DesignSystem/KavrelLabel.hpp"
#include "Kavrel/DesignSystem/KavrelModalModifier.hpp"
#include "Kavrel/Model/OAuthURLRouter.hpp"
#include "Kavrel/Native/MeetingDetectionService.hpp"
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

/// What had started when the main window's first frame with its content was painted.
class FirstPaintWatch final : public QObject {
    Q_OBJECT
public:
    explicit FirstPaintWatch(KavrelApp& application) : application_(application) {}
    std::optional<bool> startedBefore;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        auto* widget = qobject_cast<QWidget*>(watched);
        if (!startedBefore && event->type() == QEvent::Paint && widget != nullptr && application_.isReady() &&
            widget->window() == &application_.mainWindow()) {
            startedBefore = application_.desktopServicesStarted() || MeetingDetectionService::shared().isRunning();
        }
        return false;
    }

private:
    KavrelApp& application_;
};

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

TEST(AppLaunch, MeetingDetectionAndTheOtherWatchersStartRightAfterTheFirstFrame) {
    DesktopFolders folders;
    TestHost testHost;
    auto keyring = std::make_shared<GatedReadStore>(sessionFor("user-1"));
    keyring->open();
    KavrelApp application(lockedKeyringHost(testHost, keyring));

    FirstPaintWatch firstPaint(application);
    qApp->installEventFilter(&firstPaint);

    ASSERT_EQ(application.launch(), std::nullopt);
    QTRY_VERIFY_WITH_TIMEOUT(firstPaint.startedBefore.has_value(), 10000);
    qApp->removeEventFilter(&firstPaint);
    EXPECT_FALSE(*firstPaint.startedBefore) << "nothing that watches the machine holds back the first frame";
    ASSERT_TRUE(application.environment().sessionManager()->state().isSignedIn());

    // Right after it: detection runs for the signed-in user, and so does the rest.
    QTRY_VERIFY_WITH_TIMEOUT(application.desktopServicesStarted(), 10000);
    EXPECT_TRUE(MeetingDetectionService::shared().isRunning());
    EXPECT_NE(application.trayItem(), nullptr);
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

#include "AppLaunchTests.moc"
