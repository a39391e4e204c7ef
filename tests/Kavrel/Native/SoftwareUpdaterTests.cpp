/*
 * Runs SoftwareUpdater against a local HTTP server and a clock moved by hand, so no test waits out
 * the launch delay in real time. A check fetches the feed through a CurlHTTPClient and reports
 * through checkFinished, which a QSignalSpy records while qWaitFor runs the event loop. The spy is
 * connected before a check starts, so that no outcome is missed. Tests of the launch check first
 * wait until it sleeps on the clock, and only then move the time.
 */
#include "Kavrel/Native/SoftwareUpdater.hpp"

#include "KavrelCore/Networking/CurlHTTPClient.hpp"
#include "KavrelCore/Support/Clock.hpp"
#include "tests/support/TestBackend.hpp"
#include "tests/support/HangGuard.hpp"

#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

using namespace kavrel;
using kavrel::test::hangGuardMs;
using Kind = SoftwareUpdater::Outcome::Kind;

namespace {

// Newer than the fixture's default version 1.2.0 and equal to 1.4.0, so the same feed serves for
// "update available" and for "up to date".
const char* feedBody = R"({"minimum_supported_version": "1.0.0", "latest_version": "1.4.0",
                           "download_url": "https://kavrey.nl/download"})";

class SoftwareUpdaterTest : public ::testing::Test {
protected:
    test::TestBackend feed;
    // Shared with the updater: advancing it here is what wakes the updater's waiting check.
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();

    std::unique_ptr<SoftwareUpdater> updater(std::optional<std::string> url, std::string version = "1.2.0") {
        return std::make_unique<SoftwareUpdater>(std::move(url), std::move(version),
                                                 std::make_shared<CurlHTTPClient>(), clock);
    }
    // The outcome is the signal's first argument. The index must be below spy.count(), so wait for
    // the signal before calling this.
    SoftwareUpdater::Outcome outcomeAt(QSignalSpy& spy, int index) {
        return spy.at(index).at(0).value<SoftwareUpdater::Outcome>();
    }
};

}  // namespace

TEST_F(SoftwareUpdaterTest, TheLaunchCheckWaitsTwoSecondsThenReportsTheNewerVersion) {
    feed.on("GET", "/linux/feed.json", [](const test::RecordedRequest&) { return test::CannedResponse::json(200, feedBody); });
    auto subject = updater(feed.url("/linux/feed.json"));
    QSignalSpy finished(subject.get(), &SoftwareUpdater::checkFinished);

    subject->checkForUpdatesAtLaunch();
    // The check must be asleep before the time moves; an advance made earlier would not count
    // towards its two seconds.
    ASSERT_TRUE(clock->waitForSleepers(1));
    clock->advance(1.9);
    // At 1.9 of 2 seconds the check still sleeps, and the server has seen no request.
    ASSERT_TRUE(clock->waitForSleepers(1));
    EXPECT_EQ(feed.requestCount(), 0u);

    clock->advance(0.1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return finished.count() == 1; }, hangGuardMs));
    const auto outcome = outcomeAt(finished, 0);
    EXPECT_EQ(outcome.kind, Kind::updateAvailable);
    EXPECT_FALSE(outcome.userInitiated);
    EXPECT_EQ(outcome.latestVersion, "1.4.0");
    EXPECT_EQ(outcome.downloadURL, "https://kavrey.nl/download");
    EXPECT_EQ(feed.requestCount(), 1u);
}

TEST_F(SoftwareUpdaterTest, TheUsersCheckRunsAtOnceAndTheLaunchCheckStillFollows) {
    feed.on("GET", "/feed.json", [](const test::RecordedRequest&) { return test::CannedResponse::json(200, feedBody); });
    auto subject = updater(feed.url("/feed.json"), "1.4.0");
    QSignalSpy finished(subject.get(), &SoftwareUpdater::checkFinished);

    subject->checkForUpdatesAtLaunch();
    ASSERT_TRUE(clock->waitForSleepers(1));
    subject->checkForUpdates();
    // The clock has not moved since the launch check fell asleep, so this first outcome can only
    // come from the user's check.
    ASSERT_TRUE(QTest::qWaitFor([&] { return finished.count() == 1; }, hangGuardMs));
    EXPECT_EQ(outcomeAt(finished, 0).kind, Kind::upToDate);
    EXPECT_TRUE(outcomeAt(finished, 0).userInitiated);

    clock->advance(2.0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return finished.count() == 2; }, hangGuardMs));
    EXPECT_FALSE(outcomeAt(finished, 1).userInitiated);
    // Each check fetches the feed for itself; the launch check does not reuse the answer the
    // user's check got.
    EXPECT_EQ(feed.requestCount(), 2u);
}

TEST_F(SoftwareUpdaterTest, AnUnreadableFeedIsAFailedCheckAndNoFeedIsNoChannel) {
    feed.on("GET", "/broken.json", [](const test::RecordedRequest&) { return test::CannedResponse::json(200, "{"); });
    feed.on("GET", "/http-download.json", [](const test::RecordedRequest&) {
        return test::CannedResponse::json(
            200, R"({"minimum_supported_version": "1.0.0", "latest_version": "9.0.0", "download_url": "http://evil.example/x"})");
    });
    struct Case {
        const char* name;
        std::optional<std::string> url;
        Kind kind;
        QString downloadURL;
    };
    const Case cases[] = {
        // A build without a feed: no later try can change that.
        {"no feed", std::nullopt, Kind::noUpdateChannel, {}},
        {"not found", feed.url("/missing.json"), Kind::failed, {}},
        {"not JSON", feed.url("/broken.json"), Kind::failed, {}},
        // Only an https page is ever offered for download.
        {"plain http download page", feed.url("/http-download.json"), Kind::updateAvailable, {}},
    };
    // A new updater and spy for each row, so the outcome at index 0 is that row's own. In the
    // plain http row 9.0.0 still counts as newer than 1.2.0; only the address is left out.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto subject = updater(c.url);
        QSignalSpy finished(subject.get(), &SoftwareUpdater::checkFinished);
        subject->checkForUpdates();
        ASSERT_TRUE(QTest::qWaitFor([&] { return finished.count() == 1; }, hangGuardMs));
        EXPECT_EQ(outcomeAt(finished, 0).kind, c.kind);
        EXPECT_EQ(outcomeAt(finished, 0).downloadURL, c.downloadURL);
    }
}

TEST_F(SoftwareUpdaterTest, DestroyingTheUpdaterEndsAWaitingCheck) {
    auto subject = updater(feed.url("/feed.json"));
    subject->checkForUpdatesAtLaunch();
    ASSERT_TRUE(clock->waitForSleepers(1));
    subject.reset();
    // Read straight after reset(), with no waiting in between: the destructor itself must have
    // ended the sleep by the time it returns.
    EXPECT_EQ(clock->sleeperCount(), 0);
    EXPECT_EQ(feed.requestCount(), 0u);
}
