// The usable area of a screen where the window manager publishes no X11 work area (sway, also to
// its XWayland programs, and i3): read from its IPC socket, here a local server that speaks that
// socket's protocol, and the panels placed below its bar.

#include "Kavrel/Native/AuthOverlayPanelController.hpp"
#include "Kavrel/Native/FloatingClickablePanel.hpp"
#include "Kavrel/Native/ScreenWorkArea.hpp"
#include "Kavrel/Native/ScreenWorkAreaCache.hpp"
#include "Kavrel/Native/WindowManagerIpc.hpp"
#include "tests/support/TemporaryFolder.hpp"

#include <QGuiApplication>
#include <QScreen>
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <cstring>
#include <map>
#include <mutex>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

using namespace kavrel;

namespace {

/// A window manager's IPC socket in a folder of the test's own: it answers each request with
/// the payload given for its type, or misbehaves as told (`stall`: reads the request and says
/// nothing until the asker hangs up).
class FakeWindowManager {
public:
    enum class Behaviour { answer, closeAtOnce, otherMagic, otherType, hugeLength, cutShort, stall };

    FakeWindowManager() {
        path_ = (folder_.path() / "ipc.sock").string();
        listener_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path_.c_str(), sizeof(address.sun_path) - 1);
        int wake[2];
        if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
            ::listen(listener_, 8) != 0 || ::pipe2(wake, O_CLOEXEC) != 0) {
            throw std::runtime_error("the fake window manager cannot listen at " + path_);
        }
        wakeRead_ = wake[0];
        wakeWrite_ = wake[1];
        thread_ = std::thread([this] { serve(); });
    }
    ~FakeWindowManager() {
        const char byte = 0;
        (void)::write(wakeWrite_, &byte, 1);
        thread_.join();
        ::close(listener_);
        ::close(wakeRead_);
        ::close(wakeWrite_);
    }

    QString path() const { return QString::fromStdString(path_); }
    void answer(WindowManagerIpc::Request request, QByteArray payload) {
        std::lock_guard lock(mutex_);
        answers_[static_cast<std::uint32_t>(request)] = std::move(payload);
    }
    void setBehaviour(Behaviour behaviour) {
        std::lock_guard lock(mutex_);
        behaviour_ = behaviour;
    }
    std::atomic<int> requests = 0;
    std::atomic<int> connections = 0;

private:
    void serve() {
        for (;;) {
            pollfd fds[2] = {{listener_, POLLIN, 0}, {wakeRead_, POLLIN, 0}};
            if (::poll(fds, 2, -1) < 0) continue;
            if (fds[1].revents != 0) return;
            const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0) continue;
            ++connections;
            while (reply(client)) {
            }
            ::close(client);
        }
    }

    static bool readAll(int fd, char* data, std::size_t size) {
        while (size > 0) {
            const ssize_t got = ::read(fd, data, size);
            if (got <= 0) return false;
            data += got;
            size -= std::size_t(got);
        }
        return true;
    }

    /// Answers one request on `client`; false when the connection is to end.
    bool reply(int client) {
        char header[14];
        if (!readAll(client, header, sizeof(header)) || std::memcmp(header, "i3-ipc", 6) != 0) return false;
        std::uint32_t length = 0;
        std::uint32_t type = 0;
        std::memcpy(&length, header + 6, 4);
        std::memcpy(&type, header + 10, 4);
        std::string payload(length, '\0');
        if (!readAll(client, payload.data(), length)) return false;
        ++requests;
        std::unique_lock lock(mutex_);
        const Behaviour behaviour = behaviour_;
        const QByteArray body = answers_[type];
        lock.unlock();
        if (behaviour == Behaviour::closeAtOnce) return false;
        if (behaviour == Behaviour::stall) {
            pollfd fds[2] = {{client, POLLIN, 0}, {wakeRead_, POLLIN, 0}};
            while (::poll(fds, 2, -1) < 0) {
            }
            return false;
        }
        const std::uint32_t answerLength = behaviour == Behaviour::hugeLength ? 0x7FFFFFFFu : std::uint32_t(body.size());
        const std::uint32_t answerType = behaviour == Behaviour::otherType ? type + 1 : type;
        std::string message(behaviour == Behaviour::otherMagic ? "i4-ipc" : "i3-ipc");
        message.append(reinterpret_cast<const char*>(&answerLength), 4);
        message.append(reinterpret_cast<const char*>(&answerType), 4);
        message.append(body.constData(), std::size_t(body.size()));
        if (behaviour == Behaviour::cutShort) message.resize(message.size() - 5);
        return ::write(client, message.data(), message.size()) == ssize_t(message.size()) && behaviour == Behaviour::answer;
    }

    std::mutex mutex_;
    std::map<std::uint32_t, QByteArray> answers_;
    Behaviour behaviour_ = Behaviour::answer;
    test::TemporaryFolder folder_;
    std::string path_;
    int listener_ = -1;
    int wakeRead_ = -1;
    int wakeWrite_ = -1;
    std::thread thread_;
};

QString rectJson(QRect rect) {
    return QStringLiteral(R"({"x":%1,"y":%2,"width":%3,"height":%4})")
        .arg(rect.x())
        .arg(rect.y())
        .arg(rect.width())
        .arg(rect.height());
}

QString flag(bool value) { return value ? QStringLiteral("true") : QStringLiteral("false"); }

QByteArray outputAt(const char* name, QRect rect, bool active = true) {
    return QStringLiteral(R"({"name":"%1","active":%2,"rect":%3})")
        .arg(QLatin1String(name), flag(active), rectJson(rect))
        .toUtf8();
}

QByteArray workspaceOn(const char* output, QRect rect, bool visible = true) {
    return QStringLiteral(R"({"name":"1","output":"%1","visible":%2,"rect":%3})")
        .arg(QLatin1String(output), flag(visible), rectJson(rect))
        .toUtf8();
}

QByteArray list(std::initializer_list<QByteArray> items) {
    QByteArray joined = "[";
    for (const QByteArray& item : items) joined += (joined.size() > 1 ? "," : "") + item;
    return joined + "]";
}

DesktopSession::Lookup environmentWith(std::map<std::string, std::string> variables) {
    return [variables](const std::string& name) -> std::optional<std::string> {
        const auto found = variables.find(name);
        if (found == variables.end()) return std::nullopt;
        return found->second;
    };
}

/// Names the fake window manager's socket as sway does, for the panels that read the process
/// environment, and takes the name away again.
class SwaySocketVariable {
public:
    explicit SwaySocketVariable(const QString& path) { qputenv("SWAYSOCK", path.toUtf8()); }
    ~SwaySocketVariable() { qunsetenv("SWAYSOCK"); }
};

TEST(ScreenWorkAreaTest, TheWorkspaceShownOnTheScreensOutputLeavesTheBarsOut) {
    const QRect screen(0, 0, 1920, 1080);
    struct Case {
        const char* name;
        QRect geometry;
        double pixelRatio;
        QString screenName;
        QByteArray outputs;
        QByteArray workspaces;
        std::optional<QRect> expected;
    };
    const std::vector<Case> cases{
        {"a bar at the top", screen, 1, {}, list({outputAt("eDP-1", screen)}),
         list({workspaceOn("eDP-1", QRect(0, 30, 1920, 1050))}), QRect(0, 30, 1920, 1050)},
        {"a bar at the bottom and gaps", screen, 1, {}, list({outputAt("eDP-1", screen)}),
         list({workspaceOn("eDP-1", QRect(10, 10, 1900, 1034))}), QRect(10, 10, 1900, 1034)},
        {"no bar", screen, 1, {}, list({outputAt("eDP-1", screen)}), list({workspaceOn("eDP-1", screen)}), screen},
        {"the second of two outputs, found by its place", QRect(1920, 0, 2560, 1440), 1, {},
         list({outputAt("eDP-1", screen), outputAt("DP-2", QRect(1920, 0, 2560, 1440))}),
         list({workspaceOn("eDP-1", QRect(0, 30, 1920, 1050)), workspaceOn("DP-2", QRect(1920, 0, 2560, 1410))}),
         QRect(1920, 0, 2560, 1410)},
        {"found by its name where the places differ", QRect(0, 0, 1280, 720), 1, QStringLiteral("DP-2"),
         list({outputAt("eDP-1", screen), outputAt("DP-2", QRect(1920, 0, 1280, 720))}),
         list({workspaceOn("DP-2", QRect(1920, 26, 1280, 694)), workspaceOn("eDP-1", QRect(0, 30, 1920, 1050))}),
         QRect(0, 26, 1280, 694)},
        {"the only output, whatever its place", QRect(0, 0, 1280, 720), 1, {},
         list({outputAt("HEADLESS-1", QRect(5, 5, 1280, 720))}),
         list({workspaceOn("HEADLESS-1", QRect(5, 35, 1280, 690))}), QRect(0, 30, 1280, 690)},
        {"a screen of two pixels a point", QRect(0, 0, 1440, 900), 2, {}, list({outputAt("eDP-1", QRect(0, 0, 2880, 1800))}),
         list({workspaceOn("eDP-1", QRect(0, 60, 2880, 1740))}), QRect(0, 30, 1440, 870)},
        {"the workspaces not shown are left alone", screen, 1, {}, list({outputAt("eDP-1", screen)}),
         list({workspaceOn("eDP-1", QRect(0, 300, 1920, 780), false), workspaceOn("eDP-1", QRect(0, 30, 1920, 1050))}),
         QRect(0, 30, 1920, 1050)},
        {"an inactive output is none", screen, 1, {}, list({outputAt("eDP-1", screen, false)}),
         list({workspaceOn("eDP-1", QRect(0, 30, 1920, 1050))}), std::nullopt},
        {"two outputs elsewhere, neither named", QRect(0, 0, 800, 600), 1, {},
         list({outputAt("A", screen), outputAt("B", QRect(1920, 0, 1920, 1080))}),
         list({workspaceOn("A", QRect(0, 30, 1920, 1050))}), std::nullopt},
        {"a workspace larger than its output", screen, 1, {}, list({outputAt("eDP-1", screen)}),
         list({workspaceOn("eDP-1", QRect(0, -30, 1920, 1110))}), std::nullopt},
        // Rectangles whose far edges lie beyond int: written out, as QRect cannot hold them.
        {"an output at the far end of int", screen, 1, {},
         R"([{"name":"HEADLESS-1","active":true,"rect":{"x":2147483000,"y":0,"width":1920,"height":1080}}])",
         R"([{"output":"HEADLESS-1","visible":true,"rect":{"x":2147483000,"y":30,"width":1920,"height":1050}}])",
         QRect(0, 30, 1920, 1050)},
        {"an output as wide as int goes", QRect(-2147483647, 0, 1920, 1080), 1, {},
         R"([{"name":"HEADLESS-1","active":true,"rect":{"x":-2147483647,"y":0,"width":2147483647,"height":2147483647}}])",
         R"([{"output":"HEADLESS-1","visible":true,"rect":{"x":-2147483647,"y":30,"width":2147483647,"height":2147483617}}])",
         QRect(-2147483647, 30, 1920, 1050)},
        {"an output larger than the screen leaves nothing of it", QRect(0, 0, 1280, 720), 1, QStringLiteral("DP-2"),
         list({outputAt("eDP-1", screen), outputAt("DP-2", QRect(1920, 0, 3840, 2160))}),
         list({workspaceOn("DP-2", QRect(1920, 1000, 3840, 1160))}), std::nullopt},
        {"an output larger than the screen that leaves part of it", QRect(0, 0, 1280, 720), 1, QStringLiteral("DP-2"),
         list({outputAt("eDP-1", screen), outputAt("DP-2", QRect(1920, 0, 3840, 2160))}),
         list({workspaceOn("DP-2", QRect(1920, 30, 3840, 2130))}), QRect(0, 30, 1280, 690)},
        {"numbers beyond any screen", screen, 1, {}, list({outputAt("eDP-1", screen)}),
         R"([{"output":"eDP-1","visible":true,"rect":{"x":0,"y":1e300,"width":1920,"height":1050}}])", std::nullopt},
        {"no workspace on the output", screen, 1, {}, list({outputAt("eDP-1", screen)}), list({}), std::nullopt},
        {"an answer that is no list", screen, 1, {}, R"({"name":"eDP-1"})", list({}), std::nullopt},
        {"an answer that is no JSON", screen, 1, {}, "i3", "[", std::nullopt},
        {"a rectangle without its numbers", screen, 1, {}, list({outputAt("eDP-1", screen)}),
         R"([{"output":"eDP-1","visible":true,"rect":{"x":0,"y":"30"}}])", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ScreenWorkArea::fromWorkspaces(c.geometry, c.pixelRatio, c.screenName, c.outputs, c.workspaces),
                  c.expected);
    }
}

TEST(WindowManagerIpcTest, OneRequestOneAnswerAndNothingForAnAnswerOfAnotherKind) {
    FakeWindowManager manager;
    manager.answer(WindowManagerIpc::Request::outputs, "[1]");
    manager.answer(WindowManagerIpc::Request::workspaces, "[2]");
    WindowManagerIpc ipc(manager.path());
    EXPECT_EQ(ipc.ask(WindowManagerIpc::Request::outputs), QByteArray("[1]"));
    EXPECT_EQ(ipc.ask(WindowManagerIpc::Request::workspaces), QByteArray("[2]"));
    EXPECT_EQ(manager.requests, 2);

    using B = FakeWindowManager::Behaviour;
    // A window manager that stalls is given up on at the call's deadline.
    for (const B behaviour : {B::closeAtOnce, B::otherMagic, B::otherType, B::hugeLength, B::cutShort, B::stall}) {
        SCOPED_TRACE(int(behaviour));
        manager.setBehaviour(behaviour);
        EXPECT_EQ(ipc.ask(WindowManagerIpc::Request::outputs), std::nullopt);
    }
    EXPECT_EQ(WindowManagerIpc(manager.path() + QStringLiteral(".gone")).ask(WindowManagerIpc::Request::outputs),
              std::nullopt);

    // sway names its socket to every program it starts, XWayland ones too; i3 names its own.
    EXPECT_EQ(WindowManagerIpc::ofSession(environmentWith({{"SWAYSOCK", "/run/sway"}, {"I3SOCK", "/run/i3"}}))->socketPath(),
              QStringLiteral("/run/sway"));
    EXPECT_EQ(WindowManagerIpc::ofSession(environmentWith({{"I3SOCK", "/run/i3"}}))->socketPath(), QStringLiteral("/run/i3"));
    EXPECT_FALSE(WindowManagerIpc::ofSession(environmentWith({{"SWAYSOCK", ""}})).has_value());
    EXPECT_FALSE(WindowManagerIpc::ofSession(environmentWith({})).has_value());
}

// Qt's screen reports no work area here (the offscreen screen's usable area is all of it), as
// under sway's XWayland: the panels take the area from the window manager's socket and stay
// below its bar.
TEST(ScreenWorkAreaTest, WithoutAnX11WorkAreaThePanelsStayBelowTheWindowManagersBar) {
    QScreen* screen = QGuiApplication::primaryScreen();
    ASSERT_NE(screen, nullptr);
    const QRect geometry = screen->geometry();
    ASSERT_EQ(screen->availableGeometry(), geometry) << "the offscreen screen has no work area of its own";
    const QRect barLeftOut = geometry.adjusted(0, 27, 0, 0);

    FakeWindowManager manager;
    manager.answer(WindowManagerIpc::Request::outputs, list({outputAt("HEADLESS-1", geometry)}));
    manager.answer(WindowManagerIpc::Request::workspaces, list({workspaceOn("HEADLESS-1", barLeftOut)}));
    const auto sway = environmentWith({{"SWAYSOCK", manager.path().toStdString()}});
    const auto screensChanged = [screen] { emit screen->geometryChanged(screen->geometry()); };
    screensChanged();  // what an earlier test kept
    EXPECT_EQ(ScreenWorkArea::of(*screen, sway), barLeftOut);
    EXPECT_EQ(manager.requests, 2);
    EXPECT_EQ(manager.connections, 1) << "both requests on one connection, within one deadline";
    EXPECT_EQ(ScreenWorkArea::of(*screen, environmentWith({})), geometry);

    // Asked once per change of the screens, not once per panel shown.
    manager.answer(WindowManagerIpc::Request::workspaces, list({workspaceOn("HEADLESS-1", geometry.adjusted(0, 0, 0, -40))}));
    EXPECT_EQ(ScreenWorkArea::of(*screen, sway), barLeftOut);
    EXPECT_EQ(manager.requests, 2);
    struct Change {
        const char* name;
        std::function<void()> happen;
    };
    const Change changes[] = {
        {"the screen's geometry", screensChanged},
        {"its usable area", [screen] { emit screen->availableGeometryChanged(screen->availableGeometry()); }},
        {"a screen added", [screen] { emit qApp->screenAdded(screen); }},
        {"a screen removed", [screen] { emit qApp->screenRemoved(screen); }},
    };
    int asked = manager.requests;
    for (const Change& change : changes) {
        SCOPED_TRACE(change.name);
        change.happen();
        EXPECT_EQ(ScreenWorkArea::of(*screen, sway), geometry.adjusted(0, 0, 0, -40));
        EXPECT_EQ(manager.requests, asked + 2);
        asked = manager.requests;
    }

    // An answer that leaves nothing of the screen (its output is larger), or none at all, leaves
    // the whole screen, and is not asked for again until the screens change.
    manager.answer(WindowManagerIpc::Request::outputs,
                   list({outputAt("HEADLESS-1", QRect(geometry.topLeft(), geometry.size() * 3))}));
    manager.answer(WindowManagerIpc::Request::workspaces,
                   list({workspaceOn("HEADLESS-1", QRect(geometry.x(), geometry.y() + geometry.height() * 2,
                                                         geometry.width() * 3, geometry.height()))}));
    screensChanged();
    EXPECT_EQ(ScreenWorkArea::of(*screen, sway), geometry);
    manager.setBehaviour(FakeWindowManager::Behaviour::closeAtOnce);
    screensChanged();
    EXPECT_EQ(ScreenWorkArea::of(*screen, sway), geometry);
    asked = manager.requests;
    EXPECT_EQ(ScreenWorkArea::of(*screen, sway), geometry);
    EXPECT_EQ(manager.requests, asked);
    manager.setBehaviour(FakeWindowManager::Behaviour::answer);
    manager.answer(WindowManagerIpc::Request::outputs, list({outputAt("HEADLESS-1", geometry)}));
    manager.answer(WindowManagerIpc::Request::workspaces, list({workspaceOn("HEADLESS-1", barLeftOut)}));
    screensChanged();

    SwaySocketVariable variable(manager.path());
    EXPECT_EQ(FloatingClickablePanel::mainScreenVisibleFrame(), barLeftOut);
    AuthOverlayPanelController overlay(AuthOverlayPanelController::Surface::floatingPanel);
    overlay.show(QStringLiteral("Inloggen met Google…"), QStringLiteral("Rond het inloggen af."), {});
    ASSERT_NE(overlay.panel(), nullptr);
    EXPECT_EQ(overlay.panel()->y(), geometry.y() + 27 + 12);
    EXPECT_EQ(overlay.panel()->geometry().right(), geometry.right() - 16);
    overlay.hide();
}

// One slow or failed answer does not cost the bar for the rest of the session: it is kept for a
// short while only, then the window manager is asked again; a good answer stays until the
// screens change.
TEST(ScreenWorkAreaTest, AFailedOrLateAnswerIsAskedAgainAfterAShortWhile) {
    QScreen* screen = QGuiApplication::primaryScreen();
    ASSERT_NE(screen, nullptr);
    const QRect geometry = screen->geometry();
    const QRect barLeftOut = geometry.adjusted(0, 27, 0, 0);
    FakeWindowManager manager;
    manager.answer(WindowManagerIpc::Request::outputs, list({outputAt("HEADLESS-1", geometry)}));
    manager.answer(WindowManagerIpc::Request::workspaces, list({workspaceOn("HEADLESS-1", barLeftOut)}));
    const auto sway = environmentWith({{"SWAYSOCK", manager.path().toStdString()}});
    ManualClock clock(Date{} + std::chrono::hours(24 * 365 * 50));
    const double keptFor = double(ScreenWorkAreaCache::failureKeptFor.count());

    for (const auto failure : {FakeWindowManager::Behaviour::closeAtOnce, FakeWindowManager::Behaviour::stall}) {
        SCOPED_TRACE(failure == FakeWindowManager::Behaviour::stall ? "a late answer" : "a failed answer");
        manager.setBehaviour(failure);
        emit screen->geometryChanged(screen->geometry());
        EXPECT_EQ(ScreenWorkArea::of(*screen, sway, clock), geometry);
        const int asked = manager.requests;
        manager.setBehaviour(FakeWindowManager::Behaviour::answer);
        clock.advance(keptFor - 1);
        EXPECT_EQ(ScreenWorkArea::of(*screen, sway, clock), geometry);
        EXPECT_EQ(manager.requests, asked);
        clock.advance(1);
        EXPECT_EQ(ScreenWorkArea::of(*screen, sway, clock), barLeftOut);
        EXPECT_EQ(manager.requests, asked + 2);
        clock.advance(24 * 3600);
        EXPECT_EQ(ScreenWorkArea::of(*screen, sway, clock), barLeftOut);
        EXPECT_EQ(manager.requests, asked + 2);
    }

    // A clock set back does not keep a failure longer.
    manager.setBehaviour(FakeWindowManager::Behaviour::closeAtOnce);
    emit screen->geometryChanged(screen->geometry());
    EXPECT_EQ(ScreenWorkArea::of(*screen, sway, clock), geometry);
    manager.setBehaviour(FakeWindowManager::Behaviour::answer);
    clock.advance(-3600);
    EXPECT_EQ(ScreenWorkArea::of(*screen, sway, clock), barLeftOut);
    emit screen->geometryChanged(screen->geometry());  // nothing kept for the next test
}

}  // namespace
