// The real application, recording on the mock backend, ended by a termination signal as a
// desktop logout ends it: the process must end by itself, cleanly, with the recording paused and
// its recovery record on disk. Checked from outside only.

#include "tests/EndToEnd/DemoAppHome.hpp"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QThread>
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <functional>

namespace kavrel::test {
namespace {

using Clock = std::chrono::steady_clock;

bool waitUntil(const std::function<bool()>& done, std::chrono::seconds limit) {
    const auto deadline = Clock::now() + limit;
    while (Clock::now() < deadline) {
        if (done()) return true;
        QThread::msleep(50);
    }
    return done();
}

QJsonObject readJson(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    return QJsonDocument::fromJson(file.readAll()).object();
}

int chunkFiles(const QDir& mockData) {
    int count = 0;
    const QDir chunks(mockData.filePath(QStringLiteral("kavrel_chunks")));
    for (const QString& recording : chunks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        count += int(QDir(chunks.filePath(recording + QStringLiteral("/chunks")))
                         .entryList({QStringLiteral("*.aac")}, QDir::Files)
                         .size());
    }
    return count;
}

TEST(ApplicationTermination, ASignalWhileRecordingEndsTheProcessWithTheRecordingPaused) {
    for (const bool indicator : {true, false}) {
        SCOPED_TRACE(indicator ? "live indicator on" : "live indicator off");
        DemoAppHome home;
        ASSERT_TRUE(home.isReady());
        if (!indicator) {
            ASSERT_TRUE(home.writePreferences(R"({"kavrel_live_indicator":false})"));
        }

        QProcessEnvironment environment = home.environment(QStringLiteral("record"));
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        // No session bus: the signed-in session stays in memory, nobody's keyring is touched.
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("unix:path=") + home.filePath("no-bus"));

        QProcess app;
        app.setProcessEnvironment(environment);
        app.setProcessChannelMode(QProcess::MergedChannels);
        app.start(QStringLiteral(KAVREL_APP_EXECUTABLE), {});
        ASSERT_TRUE(app.waitForStarted(10000));

        // Recording: the record is written and chunks arrive.
        const QDir mockData = home.mockData();
        const QString recordPath = mockData.filePath(QStringLiteral("active_recording.json"));
        const bool recording = waitUntil(
            [&] { return app.state() == QProcess::NotRunning || (QFile::exists(recordPath) && chunkFiles(mockData) >= 2); },
            std::chrono::seconds(60));
        ASSERT_TRUE(recording && app.state() == QProcess::Running) << app.readAll().constData();
        EXPECT_FALSE(readJson(recordPath).contains(QStringLiteral("pausedAt")));

        ::kill(static_cast<pid_t>(app.processId()), SIGTERM);
        const bool ended = app.waitForFinished(20000);
        const QByteArray output = app.readAll();
        if (!ended) {
            app.kill();
            app.waitForFinished(5000);
        }
        ASSERT_TRUE(ended) << "the application kept running after SIGTERM:\n" << output.constData();
        EXPECT_EQ(app.exitStatus(), QProcess::NormalExit) << output.constData();
        EXPECT_EQ(app.exitCode(), 0) << output.constData();

        // Paused with the record kept, and nothing more was captured afterwards.
        const QJsonObject record = readJson(recordPath);
        EXPECT_FALSE(record.value(QStringLiteral("recordingId")).toString().isEmpty());
        EXPECT_TRUE(record.contains(QStringLiteral("pausedAt"))) << output.constData();
        const int chunksAtEnd = chunkFiles(mockData);
        QThread::msleep(1500);
        EXPECT_EQ(chunkFiles(mockData), chunksAtEnd);
    }
}

}  // namespace
}  // namespace kavrel::test
