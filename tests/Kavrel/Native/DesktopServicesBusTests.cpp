#include "FakeDBusService.hpp"
#include "Kavrel/App/KavrelApp.hpp"
#include "Kavrel/App/MainWindow.hpp"
#include "tests/Kavrel/App/DesktopFolders.hpp"
#include "Kavrel/DesignSystem/KavrelAppearance.hpp"
#include "Kavrel/DesignSystem/KavrelReducedMotion.hpp"
#include "Kavrel/Native/DesktopColorScheme.hpp"
#include "Kavrel/Native/NotificationService.hpp"
#include "Kavrel/Native/ThemeService.hpp"
#include "tests/support/TestRequirement.hpp"

#include <QDBusVariant>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

#include <map>

using namespace kavrel;
using kavrel::test::FakeDBusService;

namespace {

bool sessionBusAvailable() { return QDBusConnection::sessionBus().isConnected(); }

/// A notification server without markup that numbers every notice `id`.
FakeDBusService noticeServer(uint id) {
    return FakeDBusService(QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("/org/freedesktop/Notifications"),
                           QStringLiteral("org.freedesktop.Notifications"),
                           [id](const QDBusMessage& call, bool&) -> QList<QVariant> {
                               if (call.member() == QLatin1String("GetCapabilities")) {
                                   return {QStringList{QStringLiteral("body"), QStringLiteral("actions")}};
                               }
                               return {QVariant::fromValue(id)};
                           });
}

TEST(NotificationServiceTest, PostsANoticeAndReportsItsClick) {
    KAVREL_TEST_NEEDS(sessionBusAvailable(), "no session bus: run the tests through scripts/with-test-services.sh");
    FakeDBusService server = noticeServer(7);
    // The test bus activates nothing, so only another test's server can hold the name.
    ASSERT_TRUE(server.start()) << "the notification service's name is taken on this bus";
    NotificationService service;
    service.requestAuthorizationIfNeeded();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !service.serverReadsMarkup(); }, 10000));
    service.notify(QStringLiteral("Opname overgedragen"), QStringLiteral("Je verslag <komt> per mail"),
                   QStringLiteral("11111111-2222-3333-4444-555555555555"));
    // The capabilities may be asked for more than once; the notice is the one Notify call.
    const auto notifyCalls = [&] {
        std::vector<QDBusMessage> found;
        for (const QDBusMessage& call : server.calls())
            if (call.member() == QLatin1String("Notify")) found.push_back(call);
        return found;
    };
    ASSERT_TRUE(QTest::qWaitFor([&] { return notifyCalls().size() == std::size_t(1); }, 10000));
    const QDBusMessage notice = notifyCalls().front();
    const QList<QVariant> args = notice.arguments();
    ASSERT_EQ(args.size(), 8);
    EXPECT_EQ(notice.member(), QStringLiteral("Notify"));
    EXPECT_EQ(args[0].toString(), QStringLiteral("Kavrey"));
    EXPECT_EQ(args[3].toString(), QStringLiteral("Opname overgedragen"));
    // This server reads no markup, so the body goes as written.
    EXPECT_EQ(args[4].toString(), QStringLiteral("Je verslag <komt> per mail"));
    EXPECT_EQ(args[5].toStringList(), (QStringList{QStringLiteral("default"), QStringLiteral("Kavrey")}));

    QSignalSpy activated(&service, &NotificationService::activated);
    // Give the reply with the notice's number time to arrive before the click.
    QTest::qWait(200);
    server.emitSignal(QStringLiteral("ActionInvoked"), {QVariant::fromValue(uint(99)), QStringLiteral("default")});
    server.emitSignal(QStringLiteral("ActionInvoked"), {QVariant::fromValue(uint(7)), QStringLiteral("default")});
    ASSERT_TRUE(QTest::qWaitFor([&] { return (activated.count()) == (1); }, 10000));
    EXPECT_EQ(activated[0][0].toString(), QStringLiteral("11111111-2222-3333-4444-555555555555"));
}

TEST(NotificationServiceTest, WithoutAServerANoticeIsDroppedQuietly) {
    KAVREL_TEST_NEEDS(sessionBusAvailable(), "no session bus: run the tests through scripts/with-test-services.sh");
    NotificationService service;
    service.notify(QStringLiteral("t"), QStringLiteral("b"), QStringLiteral("id"));
    QTest::qWait(100);
    SUCCEED();
}

TEST(NotificationServiceTest, ClickingTheAppsNoticeBringsItsWindowForward) {
    KAVREL_TEST_NEEDS(sessionBusAvailable(), "no session bus: run the tests through scripts/with-test-services.sh");
    FakeDBusService server = noticeServer(42);
    // The test bus activates nothing, so only another test's server can hold the name.
    ASSERT_TRUE(server.start()) << "the notification service's name is taken on this bus";
    test::DesktopFolders folders;
    test::TestHost testHost;
    testHost.variables["KAVREL_BACKEND"] = "mock";
    KavrelApp application(testHost.host());
    ASSERT_EQ(application.launch(), std::nullopt);
    ASSERT_TRUE(application.isReady());
    MainWindow& window = application.mainWindow();
    window.close();
    ASSERT_FALSE(window.isVisible());

    // The hand-over notice as the model posts it, then the user's click on it.
    NotificationService::shared().notify(QStringLiteral("Opname overgedragen"), QStringLiteral("Je verslag komt per mail"),
                                         QStringLiteral("11111111-2222-3333-4444-555555555555"));
    ASSERT_TRUE(QTest::qWaitFor([&] {
        for (const QDBusMessage& call : server.calls())
            if (call.member() == QLatin1String("Notify")) return true;
        return false;
    }, 10000));
    QTest::qWait(200);  // the reply with the notice's number
    server.emitSignal(QStringLiteral("ActionInvoked"), {QVariant::fromValue(uint(42)), QStringLiteral("default")});
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.isVisible(); }, 10000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return window.isActiveWindow(); }, 5000));
}

class PortalTest : public ::testing::Test {
protected:
    using Setting = std::pair<QString, QString>;

    void SetUp() override {
        KAVREL_TEST_NEEDS(sessionBusAvailable(), "no session bus: run the tests through scripts/with-test-services.sh");
        portal = std::make_unique<FakeDBusService>(
            QStringLiteral("org.freedesktop.portal.Desktop"), QStringLiteral("/org/freedesktop/portal/desktop"),
            QStringLiteral("org.freedesktop.portal.Settings"), [this](const QDBusMessage& call, bool& failed) {
                const QList<QVariant> args = call.arguments();
                const auto found = args.size() == 2 ? values.find({args[0].toString(), args[1].toString()})
                                                    : values.end();
                if (call.member() != QLatin1String("Read") || found == values.end()) {
                    failed = true;
                    return QList<QVariant>{};
                }
                // Read answers the value wrapped in a variant inside a variant.
                return QList<QVariant>{QVariant::fromValue(QDBusVariant(QVariant::fromValue(QDBusVariant(found->second))))};
            });
        ASSERT_TRUE(portal->start()) << "the portal's name is taken on this bus";
    }

    void change(const QString& group, const QString& key, const QVariant& value) {
        values[{group, key}] = value;
        portal->emitSignal(QStringLiteral("SettingChanged"), {group, key, QVariant::fromValue(QDBusVariant(value))});
    }
    void change(uint scheme) { change(QStringLiteral("org.freedesktop.appearance"), QStringLiteral("color-scheme"), scheme); }

    std::map<Setting, QVariant> values{{{QStringLiteral("org.freedesktop.appearance"), QStringLiteral("color-scheme")}, uint(1)}};
    std::unique_ptr<FakeDBusService> portal;
};

TEST_F(PortalTest, TheDesktopSchemeIsReadAndFollowed) {
    DesktopColorScheme desktop;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (desktop.preference()) == (DesktopColorScheme::Preference::dark); }, 10000));
    QSignalSpy changes(&desktop, &DesktopColorScheme::changed);
    change(2);
    ASSERT_TRUE(QTest::qWaitFor([&] { return desktop.preference() == DesktopColorScheme::Preference::light; }, 10000));
    change(0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return (desktop.preference()) == (DesktopColorScheme::Preference::none); }, 10000));
    EXPECT_EQ(changes.count(), 2);
}

TEST_F(PortalTest, AFixedThemeWinsAndAnythingElseFollowsTheDesktop) {
    // The desktop asks for dark (the portal's first answer).
    ThemeService::apply(std::string("light"));
    QTest::qWait(200);  // the desktop's answer arrives meanwhile and must not win
    EXPECT_EQ(KavrelAppearance::shared().effective(), KavrelScheme::light);
    // Only the exact word counts: anything else follows the desktop.
    ThemeService::apply(std::string("Dark"));
    EXPECT_EQ(KavrelAppearance::shared().effective(), KavrelScheme::dark);
    ThemeService::apply(std::string("light"));
    EXPECT_EQ(KavrelAppearance::shared().effective(), KavrelScheme::light);
    ThemeService::apply(std::nullopt);
    EXPECT_EQ(KavrelAppearance::shared().effective(), KavrelScheme::dark);
    ThemeService::apply(std::string("system"));
    EXPECT_EQ(KavrelAppearance::shared().effective(), KavrelScheme::dark);
    // A change of the desktop is followed live, unless a theme is fixed.
    change(2);
    ASSERT_TRUE(QTest::qWaitFor([&] { return KavrelAppearance::shared().effective() == KavrelScheme::light; }, 10000));
    ThemeService::apply(std::string("dark"));
    change(2);
    QTest::qWait(200);
    EXPECT_EQ(KavrelAppearance::shared().effective(), KavrelScheme::dark);
    KavrelAppearance::shared().setEffective(KavrelScheme::light);
}

TEST_F(PortalTest, ReducedMotionIsReadAndFollowedFromEitherDesktop) {
    const QString gnome = QStringLiteral("org.gnome.desktop.interface");
    const QString kde = QStringLiteral("org.kde.kdeglobals.KDE");
    values[{gnome, QStringLiteral("enable-animations")}] = false;
    KavrelReducedMotion motion(QDBusConnection::sessionBus());
    EXPECT_FALSE(motion.isOn());  // on only once the portal said so
    ASSERT_TRUE(QTest::qWaitFor([&] { return motion.isOn(); }, 10000));
    change(gnome, QStringLiteral("enable-animations"), true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !motion.isOn(); }, 10000));
    change(kde, QStringLiteral("AnimationDurationFactor"), 0.0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return motion.isOn(); }, 10000));
    change(kde, QStringLiteral("AnimationDurationFactor"), 0.5);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !motion.isOn(); }, 10000));
    // A value set by hand is kept.
    motion.setOverride(true);
    change(kde, QStringLiteral("AnimationDurationFactor"), 1.0);
    QTest::qWait(200);
    EXPECT_TRUE(motion.isOn());
}

}  // namespace
