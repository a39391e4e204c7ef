#pragma once

#include "KavrelCore/Support/Task.hpp"

#include <QObject>
#include <QString>

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kavrel {

class Clock;
class HTTPClient;

/// The application's own small updater. It reads the update feed (a JSON file in the form of
/// the update policy: "latest_version", "download_url", …) and tells the user when a newer
/// version is published; the download page opens in the browser. It never downloads or runs
/// anything itself.
///
/// One background check runs 2.0 s after `checkForUpdatesAtLaunch()`; `checkForUpdates()` is
/// the user's own check from the menu. Checks run on worker tasks; their outcome arrives on the
/// UI thread through `checkFinished`.
class SoftwareUpdater final : public QObject {
    Q_OBJECT
public:
    static constexpr double launchDelaySeconds = 2.0;

    struct Outcome {
        enum class Kind {
            /// A newer version is published.
            updateAvailable,
            /// The running version is the newest.
            upToDate,
            /// The feed could not be read.
            failed,
            /// This build has no update feed: no check will ever answer.
            noUpdateChannel,
        };
        Kind kind = Kind::failed;
        /// True for the user's own check (which always answers), false for the background one
        /// (which speaks only of a newer version).
        bool userInitiated = false;
        QString latestVersion;
        /// The https download page; empty when the feed gives none.
        QString downloadURL;
    };

    /// `feedURL`: the checked feed address, none without a feed.
    SoftwareUpdater(std::optional<std::string> feedURL, std::string currentVersion, std::shared_ptr<HTTPClient> http,
                    std::shared_ptr<Clock> clock, QObject* parent = nullptr);
    ~SoftwareUpdater() override;

    /// Schedules the one background check, due `launchDelaySeconds` after the call.
    void checkForUpdatesAtLaunch();
    /// The user's own check, at once.
    void checkForUpdates();

    const QString& currentVersion() const { return currentVersion_; }

signals:
    void checkFinished(const kavrel::SoftwareUpdater::Outcome& outcome);

private:
    void start(double delaySeconds, bool userInitiated);
    Outcome check(bool userInitiated) const;

    std::optional<std::string> feedURL_;
    QString currentVersion_;
    std::shared_ptr<HTTPClient> http_;
    std::shared_ptr<Clock> clock_;
    struct Check {
        std::shared_ptr<std::atomic<bool>> finished;
        Task task;
    };
    std::vector<Check> checks_;
};

}  // namespace kavrel

Q_DECLARE_METATYPE(kavrel::SoftwareUpdater::Outcome)
