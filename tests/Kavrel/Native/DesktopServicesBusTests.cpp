#include "FakeDBusService.hpp"
#include "Kavrel/App/KavrelApp.hpp"
#include "Kavrel/App/MainWindow.hpp"
#include "tests/Kavrel/App/DesktopFolders.hpp"
#include "Kavrel/DesignSystem/AppGlyph.hpp"
#include "Kavrel/DesignSystem/KavrelAppearance.hpp"
#include "Kavrel/DesignSystem/KavrelReducedMotion.hpp"
#include "Kavrel/Native/DesktopReducedMotion.hpp"
#include "Kavrel/Copy/KavrelCopy.hpp"
#include "Kavrel/Features/MenuBar/MenuBarTrayItem.hpp"
#include "Kavrel/Native/DesktopColorScheme.hpp"
#include "Kavrel/Native/MeetingPromptPanelController.hpp"
#include "Kavrel/Native/NotificationService.hpp"
#include "Kavrel/Native/ThemeService.hpp"
#include "Platform/Audio/ManualScheduler.hpp"
#include "tests/support/TestRequirement.hpp"

#include <QDBusArgument>
#include <QDBusMetaType>
#include "tests/appsupport/ModelHarness.hpp"
#include "tests/appsupport/ScreenRender.hpp"
#include "tests/support/HangGuard.hpp"

#include <QDBusConnectionInterface>
#include <QDBusPendingCallWatcher>
#include <QDBusVariant>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

#include <map>

using namespace kavrel;
using kavrel::test::hangGuardMs;
using kavrel::test::FakeDBusService;

namespace {

bool sessionBusAvailable() { return QDBusConnection::sessionBus().isConnected(); }

/// Whether every call `service` made has had its answer handled.
bool answered(const NotificationService& service) {
    return service.findChildren<QDBusPendingCallWatcher*>().isEmpty();
}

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
    ASSERT_TRUE(QTest::qWaitFor([&] { return !service.serverReadsMarkup(); }, hangGuardMs));
    service.notify(QStringLiteral("Opname overgedragen"), QStringLiteral("Je verslag <komt> per mail"),
                   QStringLiteral("11111111-2222-3333-4444-555555555555"));
    // The capabilities may be asked for more than once; the notice is the one Notify call.
    const auto notifyCalls = [&] {
        std::vector<QDBusMessage> found;
        for (const QDBusMessage& call : server.calls())
            if (call.member() == QLatin1String("Notify")) found.push_back(call);
        return found;
    };
    ASSERT_TRUE(QTest::qWaitFor([&] { return notifyCalls().size() == std::size_t(1); }, hangGuardMs));
    const QDBusMessage notice = notifyCalls().front();
    const QList<QVariant> args = notice.arguments();
    ASSERT_EQ(args.size(), 8);
    EXPECT_EQ(notice.member(), QStringLiteral("Notify"));
    EXPECT_EQ(args[0].toString(), QStringLiteral("Kavrey"));
    EXPECT_EQ(args[3].toString(), QStringLiteral("Opname overgedragen"));
    // This server reads no markup, so the body goes as written.
    EXPECT_EQ(args[4].toString(), QStringLiteral("Je verslag <komt> per mail"));
    EXPECT_EQ(args[5].toStringList(), (QStringList{QStringLiteral("default"), QStringLiteral("Kavrey")}));
    // The notice carries the app's mark as its icon, in pixels: the app has no icon in the theme.
    EXPECT_EQ(args[2].toString(), QString());
    const QVariantMap hints = qdbus_cast<QVariantMap>(args[6]);
    ASSERT_TRUE(hints.contains(QStringLiteral("image-data")));
    const auto image = hints.value(QStringLiteral("image-data")).value<QDBusArgument>();
    int width = 0, height = 0, stride = 0, bits = 0, channels = 0;
    bool alpha = false;
    QByteArray pixels;
    image.beginStructure();
    image >> width >> height >> stride >> alpha >> bits >> channels >> pixels;
    image.endStructure();
    // No colour-scheme wish on this bus, and the test platform's palette is light.
    const QImage glyph = AppGlyph::image(NotificationService::iconPixels, KavrelScheme::light)
                             .convertToFormat(QImage::Format_RGBA8888);
    EXPECT_EQ(width, glyph.width());
    EXPECT_EQ(height, glyph.height());
    EXPECT_EQ(stride, glyph.bytesPerLine());
    EXPECT_TRUE(alpha);
    EXPECT_EQ(bits, 8);
    EXPECT_EQ(channels, 4);
    EXPECT_EQ(pixels, QByteArray(reinterpret_cast<const char*>(glyph.constBits()), glyph.sizeInBytes()));
    EXPECT_GT(glyph.pixelColor(glyph.width() * 19 / 22, glyph.height() * 17 / 22).red(), 200) << "the red dot";

    QSignalSpy activated(&service, &NotificationService::activated);
    // The reply with the notice's number has arrived before the click.
    ASSERT_TRUE(QTest::qWaitFor([&] { return answered(service); }, hangGuardMs));
    server.emitSignal(QStringLiteral("ActionInvoked"), {QVariant::fromValue(uint(99)), QStringLiteral("default")});
    server.emitSignal(QStringLiteral("ActionInvoked"), {QVariant::fromValue(uint(7)), QStringLiteral("default")});
    ASSERT_TRUE(QTest::qWaitFor([&] { return (activated.count()) == (1); }, hangGuardMs));
    EXPECT_EQ(activated[0][0].toString(), QStringLiteral("11111111-2222-3333-4444-555555555555"));
}

TEST(NotificationServiceTest, WithoutAServerANoticeIsDroppedQuietly) {
    KAVREL_TEST_NEEDS(sessionBusAvailable(), "no session bus: run the tests through scripts/with-test-services.sh");
    const QString name = QStringLiteral("org.freedesktop.Notifications");
    ASSERT_FALSE(QDBusConnection::sessionBus().interface()->isServiceRegistered(name).value())
        << "a notification server runs on the test bus";
    NotificationService service;
    QSignalSpy activated(&service, &NotificationService::activated);
    service.notify(QStringLiteral("Opname overgedragen"), QStringLiteral("b"), QStringLiteral("dropped"));
    // The bus answers that nobody serves notices; the answer is let go.
    ASSERT_TRUE(QTest::qWaitFor([&] { return answered(service); }, hangGuardMs));

    // Nothing of the dropped notice is left for a server that comes later: a click on a notice
    // of its own opens that notice only, and a click on a number it never gave opens nothing.
    FakeDBusService server = noticeServer(5);
    ASSERT_TRUE(server.start()) << "the notification service's name is taken on this bus";
    service.notify(QStringLiteral("Opname overgedragen"), QStringLiteral("b"), QStringLiteral("shown"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return answered(service); }, hangGuardMs));
    server.emitSignal(QStringLiteral("ActionInvoked"), {QVariant::fromValue(uint(0)), QStringLiteral("default")});
    server.emitSignal(QStringLiteral("ActionInvoked"), {QVariant::fromValue(uint(5)), QStringLiteral("default")});
    ASSERT_TRUE(QTest::qWaitFor([&] { return activated.count() >= 1; }, hangGuardMs));
    test::settleUntilNothingPending();
    ASSERT_EQ(activated.count(), 1);
    EXPECT_EQ(activated[0][0].toString(), QStringLiteral("shown"));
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
    }, hangGuardMs));
    // The reply with the notice's number has arrived before the click.
    ASSERT_TRUE(QTest::qWaitFor([&] { return answered(NotificationService::shared()); }, hangGuardMs));
    server.emitSignal(QStringLiteral("ActionInvoked"), {QVariant::fromValue(uint(42)), QStringLiteral("default")});
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.isVisible(); }, hangGuardMs));
    EXPECT_TRUE(QTest::qWaitFor([&] { return window.isActiveWindow(); }, 5000));
}

class PortalTest : public ::testing::Test {
protected:
    using Setting = std::pair<QString, QString>;

    void SetUp() override {
        KAVREL_TEST_NEEDS(sessionBusAvailable(), "no session bus: run the tests through scripts/with-test-services.sh");
        startPortal();
    }

    /// Puts the portal on the bus, answering from `values`.
    void startPortal() {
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
    ASSERT_TRUE(QTest::qWaitFor([&] { return (desktop.preference()) == (DesktopColorScheme::Preference::dark); }, hangGuardMs));
    QSignalSpy changes(&desktop, &DesktopColorScheme::changed);
    change(2);
    ASSERT_TRUE(QTest::qWaitFor([&] { return desktop.preference() == DesktopColorScheme::Preference::light; }, hangGuardMs));
    change(0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return (desktop.preference()) == (DesktopColorScheme::Preference::none); }, hangGuardMs));
    EXPECT_EQ(changes.count(), 2);
}

// The tray's icon takes the desktop's scheme as a hint for its leading tone (it reads on either
// kind of bar), is redrawn when the scheme changes, and goes back to no hint when the desktop
// withdraws its wish.
TEST_F(PortalTest, TheTrayIconFollowsTheDesktopScheme) {
    test::ModelHarness harness;
    MenuBarTrayItem tray(harness.model(), {});
    ASSERT_TRUE(QTest::qWaitFor([&] { return tray.glyphHint() == KavrelScheme::dark; }, hangGuardMs));
    change(2);
    ASSERT_TRUE(QTest::qWaitFor([&] { return tray.glyphHint() == KavrelScheme::light; }, hangGuardMs));
    change(0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return tray.glyphHint() == std::nullopt; }, hangGuardMs));
    change(1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return tray.glyphHint() == KavrelScheme::dark; }, hangGuardMs));
}

// The portal may come up after the app does, or end and come back: what it holds is read then.
TEST_F(PortalTest, APortalThatComesUpLaterIsReadThen) {
    portal.reset();
    DesktopColorScheme desktop;
    // The first read has had its answer: nobody held the portal's name.
    ASSERT_TRUE(QTest::qWaitFor([&] { return desktop.findChildren<QDBusPendingCallWatcher*>().isEmpty(); }, hangGuardMs));
    EXPECT_EQ(desktop.preference(), DesktopColorScheme::Preference::none);
    ASSERT_NO_FATAL_FAILURE(startPortal());
    ASSERT_TRUE(QTest::qWaitFor([&] { return desktop.preference() == DesktopColorScheme::Preference::dark; }, hangGuardMs));
    // Changed while it was gone, without a signal: the value it comes back with counts.
    portal.reset();
    values[{QStringLiteral("org.freedesktop.appearance"), QStringLiteral("color-scheme")}] = uint(2);
    ASSERT_NO_FATAL_FAILURE(startPortal());
    ASSERT_TRUE(QTest::qWaitFor([&] { return desktop.preference() == DesktopColorScheme::Preference::light; }, hangGuardMs));
}

TEST_F(PortalTest, AFixedThemeWinsAndAnythingElseFollowsTheDesktop) {
    // The desktop asks for dark (the portal's first answer).
    ThemeService::apply(std::string("light"));
    // The desktop's answer arrives meanwhile and must not win.
    const auto* desktop = qApp->findChild<DesktopColorScheme*>();
    ASSERT_NE(desktop, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return desktop->preference() == DesktopColorScheme::Preference::dark; }, hangGuardMs));
    test::settleUntilNothingPending();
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
    ASSERT_TRUE(QTest::qWaitFor([&] { return KavrelAppearance::shared().effective() == KavrelScheme::light; }, hangGuardMs));
    ThemeService::apply(std::string("dark"));
    change(1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return desktop->preference() == DesktopColorScheme::Preference::dark; }, hangGuardMs));
    change(2);
    ASSERT_TRUE(QTest::qWaitFor([&] { return desktop->preference() == DesktopColorScheme::Preference::light; }, hangGuardMs));
    test::settleUntilNothingPending();
    EXPECT_EQ(KavrelAppearance::shared().effective(), KavrelScheme::dark);
    KavrelAppearance::shared().setEffective(KavrelScheme::light);
}

TEST_F(PortalTest, ReducedMotionIsReadAndFollowedFromEitherDesktop) {
    const QString gnome = QStringLiteral("org.gnome.desktop.interface");
    const QString kde = QStringLiteral("org.kde.kdeglobals.KDE");
    values[{gnome, QStringLiteral("enable-animations")}] = false;
    KavrelReducedMotion motion;
    DesktopReducedMotion follower(QDBusConnection::sessionBus(), motion);
    EXPECT_FALSE(motion.isOn());  // on only once the portal said so
    ASSERT_TRUE(QTest::qWaitFor([&] { return motion.isOn(); }, hangGuardMs));
    change(gnome, QStringLiteral("enable-animations"), true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !motion.isOn(); }, hangGuardMs));
    change(kde, QStringLiteral("AnimationDurationFactor"), 0.0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return motion.isOn(); }, hangGuardMs));
    change(kde, QStringLiteral("AnimationDurationFactor"), 0.5);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !motion.isOn(); }, hangGuardMs));
    // A value set by hand is kept: the change reaches a reader without one, not this one.
    KavrelReducedMotion witness;
    DesktopReducedMotion witnessFollower(QDBusConnection::sessionBus(), witness);
    motion.setOverride(true);
    change(kde, QStringLiteral("AnimationDurationFactor"), 0.0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return witness.isOn(); }, hangGuardMs));
    change(kde, QStringLiteral("AnimationDurationFactor"), 1.0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !witness.isOn(); }, hangGuardMs));
    test::settleUntilNothingPending();
    EXPECT_TRUE(motion.isOn());
}

/// Where no panel floats (native Wayland) the meeting prompt is a desktop notice, on a notice
/// server that numbers its notices 1, 2, 3, …
class MeetingPromptNoticeTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(sessionBusAvailable()) << "no session bus: run the tests through scripts/with-test-services.sh";
        ASSERT_TRUE(server.start()) << "the notification service's name is taken on this bus";
        notices = std::make_unique<NotificationService>();
        controller = std::make_unique<MeetingPromptPanelController>(
            scheduler->makeQueue("main"), MeetingPromptPanelController::Surface::desktopNotice, notices.get());
    }

    std::vector<QDBusMessage> calls(const char* member) const {
        std::vector<QDBusMessage> found;
        for (const QDBusMessage& call : server.calls())
            if (call.member() == QLatin1String(member)) found.push_back(call);
        return found;
    }
    std::vector<uint> closed() const {
        std::vector<uint> ids;
        for (const QDBusMessage& call : calls("CloseNotification")) ids.push_back(call.arguments().value(0).toUInt());
        return ids;
    }
    /// Clicks button `key` of notice `id` until the click lands: before the server's number has
    /// reached the app, a click cannot be told apart from another program's.
    bool click(uint id, const QString& key) {
        return QTest::qWaitFor([&] {
            server.emitSignal(QStringLiteral("ActionInvoked"), {QVariant::fromValue(id), key});
            return !callbacks.empty();
        }, hangGuardMs);
    }
    void show(const QString& app) {
        controller->show(app, [this] { callbacks.push_back("record"); }, [this] { callbacks.push_back("dismiss"); },
                        [this] { callbacks.push_back("mute"); });
    }

    uint numbered = 0;
    FakeDBusService server{QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("/org/freedesktop/Notifications"),
                           QStringLiteral("org.freedesktop.Notifications"),
                           [this](const QDBusMessage& call, bool&) -> QList<QVariant> {
                               if (call.member() == QLatin1String("GetCapabilities")) {
                                   return {QStringList{QStringLiteral("body"), QStringLiteral("actions")}};
                               }
                               if (call.member() == QLatin1String("Notify")) return {QVariant::fromValue(++numbered)};
                               return {};
                           }};
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    std::shared_ptr<ManualScheduler> scheduler = ManualScheduler::make(clock);
    std::unique_ptr<NotificationService> notices;
    std::unique_ptr<MeetingPromptPanelController> controller;
    std::vector<std::string> callbacks;
};

TEST_F(MeetingPromptNoticeTest, ThePromptIsANoticeWithThePromptsButtons) {
    const KavrelCopy& copy = KavrelCopy::shared();
    show(QStringLiteral("Zoom"));
    EXPECT_EQ(controller->panel(), nullptr) << "no floating window on this surface";
    ASSERT_TRUE(QTest::qWaitFor([&] { return calls("Notify").size() == 1; }, hangGuardMs));
    const QList<QVariant> args = calls("Notify").front().arguments();
    ASSERT_EQ(args.size(), 8);
    EXPECT_EQ(args[3].toString(), copy.text("mac.prompt_title", {{u"app", QStringLiteral("Zoom")}}));
    EXPECT_EQ(args[4].toString(), copy.text("mac.prompt_question"));
    EXPECT_EQ(args[5].toStringList(),
              (QStringList{QStringLiteral("default"), QStringLiteral("Kavrey"), QStringLiteral("record"),
                           copy.text("mac.prompt_record"), QStringLiteral("dismiss"), copy.text("mac.prompt_not_now"),
                           QStringLiteral("mute"), copy.text("mac.prompt_mute")}));
    EXPECT_EQ(args[7].toInt(), 60000);

    // Another program's notice with the same button is none of this prompt's business.
    server.emitSignal(QStringLiteral("ActionInvoked"), {QVariant::fromValue(uint(99)), QStringLiteral("record")});
    ASSERT_TRUE(click(1, QStringLiteral("mute")));
    EXPECT_EQ(callbacks, std::vector<std::string>{"mute"});
    EXPECT_TRUE(controller->noticeIdentifier().isEmpty());
    ASSERT_TRUE(QTest::qWaitFor([&] { return closed() == std::vector<uint>{1}; }, hangGuardMs));
    // A second click on the notice that is gone does nothing.
    server.emitSignal(QStringLiteral("ActionInvoked"), {QVariant::fromValue(uint(1)), QStringLiteral("record")});
    scheduler->advance(MeetingPromptPanelController::autoHideSeconds);
    QCoreApplication::processEvents();
    EXPECT_EQ(callbacks.size(), 1u);
}

TEST_F(MeetingPromptNoticeTest, ANewPromptOrTheTimeOutWithdrawsTheNoticeWithoutACallback) {
    show(QStringLiteral("Zoom"));
    // Replaced at once, before the server has answered with the first notice's number.
    show(QStringLiteral("Google Meet"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return calls("Notify").size() == 2 && closed() == std::vector<uint>{1}; }, hangGuardMs));
    EXPECT_EQ(calls("Notify")[1].arguments().value(3).toString(),
              KavrelCopy::shared().text("mac.prompt_title", {{u"app", QStringLiteral("Google Meet")}}));

    scheduler->advance(MeetingPromptPanelController::autoHideSeconds - 1);
    EXPECT_FALSE(controller->noticeIdentifier().isEmpty());
    scheduler->advance(1);
    EXPECT_TRUE(controller->noticeIdentifier().isEmpty());
    ASSERT_TRUE(QTest::qWaitFor([&] { return closed() == std::vector<uint>{1, 2}; }, hangGuardMs));
    EXPECT_TRUE(callbacks.empty());

    // The record button of a later prompt records.
    show(QStringLiteral("Webex"));
    ASSERT_TRUE(click(3, QStringLiteral("record")));
    EXPECT_EQ(callbacks, std::vector<std::string>{"record"});
}

}  // namespace
