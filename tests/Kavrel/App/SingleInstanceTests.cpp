#include "SingleInstancePeer.hpp"

#include "Kavrel/App/SingleInstance.hpp"
#include "tests/support/HangGuard.hpp"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QProcess>
#include <QSocketNotifier>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

using namespace kavrel;

namespace {

/// One start of the application, as a separate process over a shared runtime folder.
class Peer {
public:
    Peer(const QString& folder, const QString& address = {}) {
        QStringList arguments{QString::fromLatin1(test::singleInstancePeerFlag), folder};
        if (!address.isEmpty()) arguments << address;
        process_.setProcessChannelMode(QProcess::SeparateChannels);
        process_.start(QCoreApplication::applicationFilePath(), arguments);
    }
    ~Peer() {
        if (process_.state() != QProcess::NotRunning) {
            process_.terminate();
            if (!process_.waitForFinished(5000)) process_.kill();
            process_.waitForFinished(5000);
        }
    }

    /// Waits for the process to print `line`.
    bool says(const QByteArray& line) {
        return QTest::qWaitFor([&] { return hasLine(line); }, test::hangGuardMs);
    }
    bool hasLine(const QByteArray& line) {
        output_ += process_.readAllStandardOutput();
        return output_.split('\n').contains(line);
    }
    QList<QByteArray> lines() {
        output_ += process_.readAllStandardOutput();
        auto all = output_.split('\n');
        all.removeAll(QByteArray());
        return all;
    }
    /// The process's exit code once it has ended: -1 when it did not end within the guard against
    /// a hang, -2 when it crashed, -3 when it could not be started. A start of this program under
    /// the sanitiser on a busy machine takes tens of seconds.
    int exitCode() {
        if (process_.state() != QProcess::NotRunning) process_.waitForFinished(test::hangGuardMs);
        if (process_.error() == QProcess::FailedToStart) return -3;
        if (process_.state() != QProcess::NotRunning) return -1;
        return process_.exitStatus() == QProcess::NormalExit ? process_.exitCode() : -2;
    }
    void kill() {
        process_.kill();
        process_.waitForFinished(5000);
    }
    /// True while the process sleeps in the kernel's timer wait: a second start does so only
    /// between two tries to reach the running one.
    bool isPausing() {
        QFile wchan(QStringLiteral("/proc/%1/wchan").arg(process_.processId()));
        return wchan.open(QIODevice::ReadOnly) && wchan.readAll().contains("nanosleep");
    }

private:
    QProcess process_;
    QByteArray output_;
};

/// A Unix stream socket of the test's own, closed when it goes.
class RawSocket {
public:
    RawSocket() : fd_(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0)) {}
    explicit RawSocket(int fd) : fd_(fd) {}
    ~RawSocket() {
        if (fd_ >= 0) ::close(fd_);
    }
    RawSocket(const RawSocket&) = delete;
    RawSocket& operator=(const RawSocket&) = delete;
    int fd() const { return fd_; }

    static sockaddr_un address(const QString& path) {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, QFile::encodeName(path).constData(), sizeof(address.sun_path) - 1);
        return address;
    }
    bool connectTo(const QString& path) {
        const sockaddr_un target = address(path);
        return ::connect(fd_, reinterpret_cast<const sockaddr*>(&target), sizeof target) == 0;
    }
    bool bindTo(const QString& path) {
        const sockaddr_un target = address(path);
        return ::bind(fd_, reinterpret_cast<const sockaddr*>(&target), sizeof target) == 0;
    }
    bool writeAll(const QByteArray& data) {
        return ::send(fd_, data.constData(), std::size_t(data.size()), MSG_NOSIGNAL) == ssize_t(data.size());
    }
    /// Everything until the other side hangs up, also when it drops what it did not read; none
    /// when it does not.
    std::optional<QByteArray> readToEnd() {
        QByteArray data;
        for (;;) {
            pollfd entry{fd_, POLLIN, 0};
            if (::poll(&entry, 1, test::hangGuardMs) <= 0) return std::nullopt;
            char buffer[4096];
            const ssize_t got = ::recv(fd_, buffer, sizeof buffer, 0);
            if (got == 0 || (got < 0 && errno == ECONNRESET)) return data;
            if (got < 0) return std::nullopt;
            data.append(buffer, got);
        }
    }

private:
    int fd_;
};

}  // namespace

TEST(SingleInstance, ASecondStartHandsItsAddressToTheRunningOne) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    Peer first(folder.path());
    ASSERT_TRUE(first.says("primary"));

    // The socket is this user's alone.
    const QFileInfo socket(folder.filePath(QStringLiteral("kavrey.sock")));
    ASSERT_TRUE(socket.exists());
    EXPECT_FALSE(socket.permissions() & (QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ReadOther |
                                         QFileDevice::WriteOther));

    Peer second(folder.path(), QStringLiteral("kavrey://auth/callback?code=abc123"));
    EXPECT_EQ(second.exitCode(), 0);
    ASSERT_TRUE(first.says("url kavrey://auth/callback?code=abc123"));

    // Another of the app's schemes is handed on too; a foreign one only raises the window.
    Peer third(folder.path(), QStringLiteral("kavrel-mac://callback?code=x"));
    EXPECT_EQ(third.exitCode(), 0);
    ASSERT_TRUE(first.says("url kavrel-mac://callback?code=x"));
    Peer foreign(folder.path(), QStringLiteral("https://example.com/phish"));
    EXPECT_EQ(foreign.exitCode(), 0);
    Peer plain(folder.path());
    EXPECT_EQ(plain.exitCode(), 0);
    EXPECT_TRUE(QTest::qWaitFor([&] { return first.lines().count("raise") == 4; }, test::hangGuardMs));
    for (const QByteArray& line : first.lines()) {
        EXPECT_FALSE(line.contains("example.com")) << line.constData();
    }
}

TEST(SingleInstance, OverlongOrUnfinishedMessagesDoNotHoldUpTheChannel) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    Peer first(folder.path());
    ASSERT_TRUE(first.says("primary"));
    const QString path = folder.filePath(QStringLiteral("kavrey.sock"));

    // A peer that connects and says nothing holds up none of the others.
    RawSocket silent;
    ASSERT_TRUE(silent.connectTo(path));

    // One that sends more than a message takes is hung up on without being acted on.
    RawSocket overlong;
    ASSERT_TRUE(overlong.connectTo(path));
    const QByteArray longAddress = "kavrey://auth/callback?code=" + QByteArray(SingleInstance::maxMessageBytes, 'a');
    ASSERT_TRUE(overlong.writeAll(longAddress + '\n'));
    EXPECT_EQ(overlong.readToEnd(), QByteArray());

    Peer next(folder.path(), QStringLiteral("kavrey://auth/callback?code=short"));
    EXPECT_EQ(next.exitCode(), 0);
    ASSERT_TRUE(first.says("url kavrey://auth/callback?code=short"));
    EXPECT_EQ(first.lines().count("raise"), 1);

    // A second start given an address too long for a message still tells of it, without its query.
    Peer tooLong(folder.path(), QString::fromLatin1(longAddress));
    EXPECT_EQ(tooLong.exitCode(), 0);
    ASSERT_TRUE(first.says("url kavrey://auth/callback"));
}

TEST(SingleInstance, AStartAfterACrashTakesOverAndIsReached) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    {
        Peer crashed(folder.path());
        ASSERT_TRUE(crashed.says("primary"));
        crashed.kill();
    }
    // Its lock and its socket are left behind.
    ASSERT_TRUE(QFileInfo::exists(folder.filePath(QStringLiteral("kavrey.lock"))));
    ASSERT_TRUE(QFileInfo::exists(folder.filePath(QStringLiteral("kavrey.sock"))));
    Peer next(folder.path());
    ASSERT_TRUE(next.says("primary"));
    Peer later(folder.path(), QStringLiteral("kavrey://auth/callback?code=after"));
    EXPECT_EQ(later.exitCode(), 0);
    EXPECT_TRUE(next.says("url kavrey://auth/callback?code=after"));
}

// The running instance has taken the lock but not yet opened its socket (here the test plays
// it, over a socket file a crashed one left): a second start keeps trying until it can hand over.
TEST(SingleInstance, ASecondStartWaitsForTheRunningOneToListen) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString path = folder.filePath(QStringLiteral("kavrey.sock"));
    QLockFile lock(folder.filePath(QStringLiteral("kavrey.lock")));
    ASSERT_TRUE(lock.tryLock(0));
    {
        RawSocket stale;
        ASSERT_TRUE(stale.bindTo(path));
    }

    Peer second(folder.path(), QStringLiteral("kavrey://auth/callback?code=early"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return second.isPausing(); }, test::hangGuardMs));

    ASSERT_EQ(::unlink(QFile::encodeName(path).constData()), 0);
    RawSocket listener;
    ASSERT_TRUE(listener.bindTo(path));
    ASSERT_EQ(::listen(listener.fd(), 4), 0);
    pollfd waiting{listener.fd(), POLLIN, 0};
    ASSERT_EQ(::poll(&waiting, 1, test::hangGuardMs), 1);
    RawSocket accepted(::accept4(listener.fd(), nullptr, nullptr, SOCK_CLOEXEC));
    ASSERT_GE(accepted.fd(), 0);
    EXPECT_EQ(accepted.readToEnd(), QByteArray("kavrey://auth/callback?code=early\n"));
    EXPECT_EQ(second.exitCode(), 0);
}

TEST(SingleInstance, AddressArgument) {
    EXPECT_EQ(SingleInstance::addressArgument({"kavrel", "kavrey://cb?code=1"}), "kavrey://cb?code=1");
    EXPECT_EQ(SingleInstance::addressArgument({"kavrel", "--flag", "kavrey://cb"}), "kavrey://cb");
    EXPECT_EQ(SingleInstance::addressArgument({"kavrel"}), "");
    EXPECT_EQ(SingleInstance::addressArgument({"kavrel", "plainword"}), "");
    // What cannot go over as it stands goes without its query: the running app still hears of it.
    const QString longCode = QString(SingleInstance::maxMessageBytes, QLatin1Char('a'));
    EXPECT_EQ(SingleInstance::addressArgument({"kavrel", "kavrey://auth/callback?code=" + longCode}),
              "kavrey://auth/callback");
    EXPECT_EQ(SingleInstance::addressArgument({"kavrel", "kavrey://auth/callback?code=ab%2"}), "kavrey://auth/callback");
    EXPECT_EQ(SingleInstance::addressArgument({"kavrel", "kavrey://auth/callback?code=a b#x"}), "kavrey://auth/callback");
}

namespace {

/// True once the other side of `socket` has hung up (read without waiting).
bool hungUp(const RawSocket& socket) {
    char byte = 0;
    const ssize_t got = ::recv(socket.fd(), &byte, 1, MSG_PEEK | MSG_DONTWAIT);
    return got == 0 || (got < 0 && errno == ECONNRESET);
}

}  // namespace

// Peers that connect and send nothing, or only part of a line, are hung up on after the time a
// line may take; and only so many are read at once: the rest wait in the socket's queue, and
// get their turn as the ones before them end.
TEST(SingleInstance, SilentConnectionsAreClosedAndOnlyAFewAreReadAtOnce) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString path = folder.filePath(QStringLiteral("kavrey.sock"));
    std::vector<QUrl> received;

    {
        // A short time for a line: a silent peer and one that stops halfway are closed.
        SingleInstance running(folder.path(), QString(), {QStringLiteral("kavrey")},
                               {std::chrono::milliseconds(200), 16});
        QObject::connect(&running, &SingleInstance::urlReceived, [&](const QUrl& url) { received.push_back(url); });
        ASSERT_EQ(running.claim({}), SingleInstance::Role::primary);
        RawSocket silent;
        RawSocket halfway;
        ASSERT_TRUE(silent.connectTo(path));
        ASSERT_TRUE(halfway.connectTo(path));
        ASSERT_TRUE(halfway.writeAll("kavrey://auth/callback?co"));
        EXPECT_TRUE(QTest::qWaitFor([&] { return hungUp(silent) && hungUp(halfway); }, test::hangGuardMs));
        EXPECT_TRUE(QTest::qWaitFor([&] { return running.waitingConnections() == 0; }, test::hangGuardMs));
        EXPECT_TRUE(received.empty());
    }

    // A long time for a line, and room for two: a third waits until one of those ends.
    SingleInstance running(folder.path(), QString(), {QStringLiteral("kavrey")}, {std::chrono::minutes(10), 2});
    QObject::connect(&running, &SingleInstance::urlReceived, [&](const QUrl& url) { received.push_back(url); });
    ASSERT_EQ(running.claim({}), SingleInstance::Role::primary);
    RawSocket first;
    RawSocket second;
    ASSERT_TRUE(first.connectTo(path));
    ASSERT_TRUE(second.connectTo(path));
    ASSERT_TRUE(QTest::qWaitFor([&] { return running.waitingConnections() == 2; }, test::hangGuardMs));
    RawSocket third;
    ASSERT_TRUE(third.connectTo(path));
    ASSERT_TRUE(third.writeAll("kavrey://auth/callback?code=third\n"));
    for (int round = 0; round < 20; ++round) QCoreApplication::processEvents();
    EXPECT_EQ(running.waitingConnections(), 2);
    EXPECT_TRUE(received.empty());
    ::shutdown(first.fd(), SHUT_RDWR);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !received.empty(); }, test::hangGuardMs));
    EXPECT_EQ(received.front(), QUrl(QStringLiteral("kavrey://auth/callback?code=third")));
    EXPECT_TRUE(hungUp(third));
    EXPECT_EQ(running.waitingConnections(), 1);
    EXPECT_FALSE(hungUp(second));
}

// The lock and the socket are made only in a folder of the user's alone: never in the current
// folder (where an empty or relative name would put them), never in one open to others or of
// another user. Without a runtime folder of the user's alone they go into the app's own private
// folder, so a second start still hands over; only without that one too does a start run on
// without the hand-over.
TEST(SingleInstance, WithoutAPrivateRuntimeFolderTheAppsOwnFolderKeepsTheStartsApart) {
    QTemporaryDir current;
    ASSERT_TRUE(current.isValid());
    const QString before = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(current.path()));
    QTemporaryDir base;
    ASSERT_TRUE(base.isValid());
    const QString open = base.filePath(QStringLiteral("open"));
    ASSERT_TRUE(QDir().mkdir(open));
    ASSERT_EQ(::chmod(QFile::encodeName(open).constData(), 0755), 0);
    const QString file = base.filePath(QStringLiteral("file"));
    QFile(file).open(QIODevice::WriteOnly);
    const QString others = base.filePath(QStringLiteral("others"));
    ASSERT_TRUE(QDir().mkdir(others));
    ASSERT_EQ(::chmod(QFile::encodeName(others).constData(), 0700), 0);
    const bool root = ::geteuid() == 0;
    if (root) {
        ASSERT_EQ(::chown(QFile::encodeName(others).constData(), 65534, 65534), 0);
    }
    // The app's own folder, a fresh one for each case that may use it.
    const auto own = [&base](const char* user) { return base.filePath(QStringLiteral("%1/Kavrey/instance").arg(user)); };
    const QString ownOpen = base.filePath(QStringLiteral("openData/Kavrey/instance"));
    ASSERT_TRUE(QDir().mkpath(ownOpen));
    ASSERT_EQ(::chmod(QFile::encodeName(ownOpen).constData(), 0755), 0);

    struct Case {
        const char* name;
        QString runtime;
        QString own;
        /// Where the lock and the socket go; none: the second start runs beside the first.
        QString used;
    };
    const Case cases[] = {
        {"no folder from Qt, and none of the app's own", QString(), QString(), QString()},
        {"a relative name", QStringLiteral("runtime"), QString(), QString()},
        {"a folder open to others", open, QString(), QString()},
        {"a file", file, QString(), QString()},
        {"another user's folder", others, QString(), root ? QString() : others},  // as root the test can make it another's
        {"a missing folder, made private", base.filePath(QStringLiteral("made/runtime")), own("a"),
         base.filePath(QStringLiteral("made/runtime"))},
        {"a private folder", base.path(), own("a"), base.path()},
        {"no folder from Qt: the app's own, made private", QString(), own("b"), own("b")},
        {"a runtime folder open to others: the app's own", open, own("c"), own("c")},
        {"another user's runtime folder: the app's own", others, own("d"), root ? own("d") : others},
        {"a relative name: the app's own", QStringLiteral("runtime"), own("e"), own("e")},
        {"the app's own folder open to others too", open, ownOpen, QString()},
        {"the app's own folder relative", QString(), QStringLiteral("data/Kavrey/instance"), QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SingleInstance first(c.runtime, c.own, {QStringLiteral("kavrey")});
        ASSERT_EQ(first.claim({}), SingleInstance::Role::primary);
        SingleInstance second(c.runtime, c.own, {QStringLiteral("kavrey")});
        const bool handsOver = !c.used.isEmpty();
        EXPECT_EQ(second.claim({}), handsOver ? SingleInstance::Role::handedOver : SingleInstance::Role::primary);
        if (handsOver) {
            EXPECT_EQ(first.socketPath(), QDir(c.used).filePath(QStringLiteral("kavrey.sock")));
            EXPECT_TRUE(QFileInfo::exists(QDir(c.used).filePath(QStringLiteral("kavrey.sock"))));
            EXPECT_TRUE(QFileInfo::exists(QDir(c.used).filePath(QStringLiteral("kavrey.lock"))));
            struct stat info {};
            ASSERT_EQ(::stat(QFile::encodeName(c.used).constData(), &info), 0);
            EXPECT_EQ(info.st_mode & 077, 0u) << "the user's alone";
        }
        for (const QString& folder : {c.runtime, c.own}) {
            if (folder.isEmpty() || folder == c.used) continue;
            EXPECT_FALSE(QFileInfo::exists(QDir(folder).filePath(QStringLiteral("kavrey.sock")))) << qPrintable(folder);
            EXPECT_FALSE(QFileInfo::exists(QDir(folder).filePath(QStringLiteral("kavrey.lock")))) << qPrintable(folder);
        }
        EXPECT_TRUE(QDir(current.path()).isEmpty()) << "nothing is made in the current folder";
    }
    for (const QString& folder : {open, ownOpen}) {
        struct stat info {};
        ASSERT_EQ(::stat(QFile::encodeName(folder).constData(), &info), 0);
        EXPECT_EQ(info.st_mode & 07777, 0755u) << "left as it was";
    }
    ASSERT_TRUE(QDir::setCurrent(before));
}

// The app's own folder lies below the user's data folder; none without one.
TEST(SingleInstance, OwnFolderLiesBelowTheDataFolder) {
    EXPECT_EQ(SingleInstance::ownFolderIn(QStringLiteral("/home/u/.local/share")),
              QStringLiteral("/home/u/.local/share/Kavrey/instance"));
    EXPECT_EQ(SingleInstance::ownFolderIn(QString()), QString());
}

namespace {

/// Fills this process's descriptor table for as long as it lives: the limit is lowered to a few
/// above the descriptors open, and those few are taken.
class FullDescriptorTable {
public:
    FullDescriptorTable() {
        ::getrlimit(RLIMIT_NOFILE, &saved_);
        int highest = 0;
        for (const QString& entry : QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::Files | QDir::System)) {
            highest = std::max(highest, entry.toInt());
        }
        rlimit lowered = saved_;
        lowered.rlim_cur = rlim_t(highest) + 16;
        lowered_ = ::setrlimit(RLIMIT_NOFILE, &lowered) == 0;
        for (int taken = ::dup(STDIN_FILENO); taken >= 0; taken = ::dup(STDIN_FILENO)) taken_.push_back(taken);
        full_ = lowered_ && errno == EMFILE;
    }
    ~FullDescriptorTable() { free(); }
    bool isFull() const { return full_; }
    void free() {
        for (const int taken : taken_) ::close(taken);
        taken_.clear();
        if (lowered_) ::setrlimit(RLIMIT_NOFILE, &saved_);
        lowered_ = false;
    }

private:
    rlimit saved_{};
    bool lowered_ = false;
    bool full_ = false;
    std::vector<int> taken_;
};

/// Counts the wake-ups of the running instance's listener (its one socket notifier before any
/// connection is taken).
struct ActivationCount {
    explicit ActivationCount(const SingleInstance& running) {
        const auto notifiers = running.findChildren<QSocketNotifier*>();
        listening = notifiers.size() == 1;
        for (QSocketNotifier* notifier : notifiers) {
            QObject::connect(notifier, &QSocketNotifier::activated, [this] { ++count; });
        }
    }
    bool listening = false;
    int count = 0;
};

}  // namespace

// With the descriptor table full, a connection that waits cannot be taken: the running instance
// stops listening for a while rather than being woken for it again and again, then takes it.
TEST(SingleInstance, AFullDescriptorTableMakesTheListenerWaitNotSpin) {
    struct Case {
        const char* name;
        std::chrono::milliseconds retry;
    };
    const Case cases[] = {{"a long wait: no second wake-up meanwhile", std::chrono::minutes(10)},
                          {"a short wait: the connection is taken once descriptors are free", std::chrono::milliseconds(20)}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir folder;
        ASSERT_TRUE(folder.isValid());
        std::vector<QUrl> received;
        SingleInstance running(folder.path(), QString(), {QStringLiteral("kavrey")},
                               {std::chrono::seconds(30), 16, c.retry});
        QObject::connect(&running, &SingleInstance::urlReceived, [&](const QUrl& url) { received.push_back(url); });
        ASSERT_EQ(running.claim({}), SingleInstance::Role::primary);
        // One hand-over first, as a running instance has had: the sanitizer's type checks of
        // the calls that follow have then been made once, and need no descriptor of their own
        // (a first check opens a pipe) while the table is full.
        {
            RawSocket earlier;
            ASSERT_TRUE(earlier.connectTo(running.socketPath()));
            ASSERT_TRUE(earlier.writeAll("kavrey://auth/callback?code=earlier\n"));
            ASSERT_TRUE(QTest::qWaitFor([&] { return !received.empty(); }, test::hangGuardMs));
            received.clear();
            // Its connection's notifier goes.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
        ActivationCount activations(running);
        ASSERT_TRUE(activations.listening);
        RawSocket peer;
        ASSERT_GE(peer.fd(), 0);
        // Nothing of the test's own checks runs while the table is full (a failure's report
        // needs descriptors too): what it sees is kept and checked once the table is freed.
        bool full = false, connected = false, woken = false;
        int wakeUps = 0;
        qsizetype waiting = -1;
        {
            FullDescriptorTable table;
            full = table.isFull();
            connected = full && peer.connectTo(running.socketPath()) &&
                        peer.writeAll("kavrey://auth/callback?code=full\n");
            woken = connected && QTest::qWaitFor([&] { return activations.count > 0; }, test::hangGuardMs);
            if (woken && c.retry > std::chrono::minutes(1)) {
                for (int round = 0; round < 200; ++round) QCoreApplication::processEvents();
                wakeUps = activations.count;
                waiting = running.waitingConnections();
            }
        }
        ASSERT_TRUE(full);
        ASSERT_TRUE(connected);
        ASSERT_TRUE(woken);
        if (c.retry > std::chrono::minutes(1)) {
            EXPECT_EQ(wakeUps, 1) << "woken again while nothing could be taken";
            EXPECT_EQ(waiting, 0);
            continue;
        }
        ASSERT_TRUE(QTest::qWaitFor([&] { return !received.empty(); }, test::hangGuardMs));
        EXPECT_EQ(received.front(), QUrl(QStringLiteral("kavrey://auth/callback?code=full")));
    }
}

// The limits a running instance has when none are given: a peer has 3 s for its line, and 16
// are read at once while the others wait in the socket's queue, each getting its turn.
TEST(SingleInstance, TheDefaultLimitsReadSixteenPeersAtOnceAndHangUpOnSilentOnes) {
    const SingleInstance::Limits defaults;
    EXPECT_EQ(defaults.lineTimeout, std::chrono::seconds(3));
    EXPECT_EQ(defaults.maxWaiting, 16);

    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    SingleInstance running(folder.path(), QString(), {QStringLiteral("kavrey")});
    ASSERT_EQ(running.claim({}), SingleInstance::Role::primary);
    std::vector<std::unique_ptr<RawSocket>> silent;
    for (int peer = 0; peer < 20; ++peer) {
        silent.push_back(std::make_unique<RawSocket>());
        ASSERT_TRUE(silent.back()->connectTo(running.socketPath()));
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return running.waitingConnections() == 16; }, test::hangGuardMs));
    for (int round = 0; round < 20; ++round) QCoreApplication::processEvents();
    EXPECT_LE(running.waitingConnections(), 16);
    // Each silent one is hung up on in its turn: the last four once the first sixteen are.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return std::all_of(silent.begin(), silent.end(), [](const auto& peer) { return hungUp(*peer); }); },
        test::hangGuardMs));
    EXPECT_TRUE(QTest::qWaitFor([&] { return running.waitingConnections() == 0; }, test::hangGuardMs));
}
