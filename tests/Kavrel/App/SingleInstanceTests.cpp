#include "SingleInstancePeer.hpp"

#include "Kavrel/App/SingleInstance.hpp"

#include <QCoreApplication>
#include <QFileInfo>
#include <QLocalSocket>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <memory>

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

    /// Waits (up to 30 s) for the process to print `line`.
    bool says(const QByteArray& line) {
        return QTest::qWaitFor([&] { return hasLine(line); }, 30000);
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
    int exitCode(int timeoutMs = 30000) {
        if (!process_.waitForFinished(timeoutMs)) return -1;
        return process_.exitStatus() == QProcess::NormalExit ? process_.exitCode() : -2;
    }
    void kill() {
        process_.kill();
        process_.waitForFinished(5000);
    }

private:
    QProcess process_;
    QByteArray output_;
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
    EXPECT_TRUE(QTest::qWaitFor([&] { return first.lines().count("raise") == 4; }, 30000));
    for (const QByteArray& line : first.lines()) {
        EXPECT_FALSE(line.contains("example.com")) << line.constData();
    }
}

TEST(SingleInstance, OverlongMessagesAreDropped) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    Peer first(folder.path());
    ASSERT_TRUE(first.says("primary"));

    QLocalSocket socket;
    socket.connectToServer(folder.filePath(QStringLiteral("kavrey.sock")));
    ASSERT_TRUE(socket.waitForConnected(5000));
    const QByteArray longAddress = "kavrey://auth/callback?code=" + QByteArray(SingleInstance::maxMessageBytes, 'a');
    socket.write(longAddress + '\n');
    ASSERT_TRUE(socket.waitForBytesWritten(5000));
    // The running instance hangs up without acting on it.
    EXPECT_TRUE(socket.state() == QLocalSocket::UnconnectedState || socket.waitForDisconnected(30000));

    Peer next(folder.path(), QStringLiteral("kavrey://auth/callback?code=short"));
    EXPECT_EQ(next.exitCode(), 0);
    ASSERT_TRUE(first.says("url kavrey://auth/callback?code=short"));
    EXPECT_EQ(first.lines().count("raise"), 1);

    // A second start given an address too long for a message still tells of it, without its query.
    Peer tooLong(folder.path(), QString::fromLatin1(longAddress));
    EXPECT_EQ(tooLong.exitCode(), 0);
    ASSERT_TRUE(first.says("url kavrey://auth/callback"));
}

TEST(SingleInstance, AStartAfterACrashTakesOver) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    {
        Peer crashed(folder.path());
        ASSERT_TRUE(crashed.says("primary"));
        crashed.kill();
    }
    Peer next(folder.path());
    EXPECT_TRUE(next.says("primary"));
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
