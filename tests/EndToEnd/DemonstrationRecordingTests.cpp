// The real application under a virtual X server, on the mock backend with the mock recorder,
// driven by its demonstration script from the start button to the delivered report. Checked
// only from outside, as a user would see it: files on disk and the notice on the desktop.

#include "FakeNotificationServer.hpp"
#include "tests/EndToEnd/DemoAppHome.hpp"
#include "tests/support/TestRequirement.hpp"
#include "tests/support/VirtualDisplay.hpp"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

namespace kavrel::test {
namespace {

using Clock = std::chrono::steady_clock;

/// Runs the event loop (the fake notification server answers there) until `done` holds.
bool waitFor(const std::function<bool()>& done, std::chrono::seconds limit, const std::function<void()>& onEachTurn = {}) {
    const auto deadline = Clock::now() + limit;
    while (Clock::now() < deadline) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        if (onEachTurn) onEachTurn();
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

QString dutchText(const QString& key) {
    QFile file(QStringLiteral(KAVREL_TEXTS_DIR "/nl.mac.json"));
    if (!file.open(QIODevice::ReadOnly)) return {};
    return QJsonDocument::fromJson(file.readAll()).object().value(key).toString();
}

TEST(DemonstrationRecording, RecordsStopsReviewsSubmitsAndFollowsTheReportUntilDelivered) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    KAVREL_TEST_NEEDS(bus.isConnected(), "no session bus: run the test through scripts/with-test-services.sh");
    FakeNotificationServer notices;
    ASSERT_TRUE(notices.registerOn(bus)) << "another notification server owns the name on this session bus";
    VirtualDisplay display;
    KAVREL_TEST_NEEDS(display.start(), "no Xvfb: install the xvfb package (scripts/setup.sh does)");

    DemoAppHome home;
    ASSERT_TRUE(home.isReady());
    QProcessEnvironment environment = home.environment(QStringLiteral("statuskaart"));
    environment.insert(QStringLiteral("DISPLAY"), QString::fromStdString(display.name()));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    environment.insert(QStringLiteral("KAVREL_MOCK_MAPPING_DELAY"), QStringLiteral("0.2"));
    environment.insert(QStringLiteral("KAVREL_REDUCE_MOTION"), QStringLiteral("1"));

    QProcess app;
    app.setProcessEnvironment(environment);
    app.setProcessChannelMode(QProcess::MergedChannels);
    app.start(QStringLiteral(KAVREL_APP_EXECUTABLE), {});
    ASSERT_TRUE(app.waitForStarted(10000));

    const QDir mockData = home.mockData();
    bool sawChunkFile = false;
    bool sawRecoveryRecord = false;
    QString recoveredId;
    const auto look = [&] {
        const QDir chunks(mockData.filePath(QStringLiteral("kavrel_chunks")));
        for (const QString& recording : chunks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            const QDir folder(chunks.filePath(recording + QStringLiteral("/chunks")));
            if (!folder.entryList({QStringLiteral("*.aac")}, QDir::Files).isEmpty()) sawChunkFile = true;
        }
        QFile record(mockData.filePath(QStringLiteral("active_recording.json")));
        if (record.open(QIODevice::ReadOnly)) {
            const QJsonObject object = QJsonDocument::fromJson(record.readAll()).object();
            if (object.contains(QStringLiteral("recordingId"))) {
                sawRecoveryRecord = true;
                recoveredId = object.value(QStringLiteral("recordingId")).toString();
            }
        }
    };
    const auto delivered = [&] {
        for (const QString& name : mockData.entryList({QStringLiteral("dashboard-activity-*.json")}, QDir::Files)) {
            QFile file(mockData.filePath(name));
            if (!file.open(QIODevice::ReadOnly)) continue;
            if (file.readAll().contains("\"phase\":\"delivered\"")) return true;
        }
        return false;
    };

    const bool reachedDelivery =
        waitFor([&] { return delivered() || app.state() == QProcess::NotRunning; }, std::chrono::seconds(150), look);
    QByteArray output = app.readAll();
    ASSERT_EQ(app.state(), QProcess::Running) << "the application ended early:\n" << output.constData();
    EXPECT_TRUE(reachedDelivery) << output.constData();

    // While the meeting was recorded its chunks lay on disk, next to the record that lets a
    // relaunch pick the recording up again.
    EXPECT_TRUE(sawChunkFile);
    EXPECT_TRUE(sawRecoveryRecord);
    EXPECT_FALSE(recoveredId.isEmpty());

    // The hand-over notice reached the desktop once, in the default language.
    ASSERT_TRUE(waitFor([&] { return !notices.notices().empty(); }, std::chrono::seconds(10)));
    EXPECT_EQ(notices.notices().size(), 1u);
    EXPECT_EQ(notices.notices().front().summary, dutchText(QStringLiteral("notify_handover_title")));
    EXPECT_EQ(notices.notices().front().body, dutchText(QStringLiteral("notify_handover_body")));

    // Done: nothing is left to recover, and no chunk waits for an upload.
    EXPECT_FALSE(mockData.exists(QStringLiteral("active_recording.json")));

    // A termination signal runs the ordered shutdown, and the application ends by itself,
    // cleanly: no crash, no refused quit, nothing left behind for the sanitizers to report.
    app.terminate();
    const bool ended = app.waitForFinished(20000);
    if (!ended) {
        app.kill();
        app.waitForFinished(5000);
    }
    output += app.readAll();
    ASSERT_TRUE(ended) << "the application did not end on a termination signal:\n" << output.constData();
    EXPECT_EQ(app.exitStatus(), QProcess::NormalExit) << output.constData();
    EXPECT_EQ(app.exitCode(), 0) << output.constData();
}

}  // namespace
}  // namespace kavrel::test
