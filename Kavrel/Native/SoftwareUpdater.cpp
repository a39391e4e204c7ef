/*
 * Runs each update check on its own task and hands the outcome back through the object's event
 * loop. Both public entry points lead to start(), whose task waits if asked, calls check() and
 * queues the signal. The tasks use the object's clock, HTTP client and feed settings, so the
 * destructor ends them before those members go.
 */
#include "Kavrel/Native/SoftwareUpdater.hpp"

#include "KavrelCore/Support/Clock.hpp"
#include "KavrelCore/Updates/SemVer.hpp"
#include "KavrelCore/Updates/StaticJSONUpdateBackend.hpp"

#include <QMetaObject>
#include <QPointer>

namespace kavrel {

SoftwareUpdater::SoftwareUpdater(std::optional<std::string> feedURL, std::string currentVersion,
                                 std::shared_ptr<HTTPClient> http, std::shared_ptr<Clock> clock, QObject* parent)
    : QObject(parent),
      feedURL_(std::move(feedURL)),
      currentVersion_(QString::fromStdString(currentVersion)),
      http_(std::move(http)),
      clock_(std::move(clock)) {}

SoftwareUpdater::~SoftwareUpdater() {
    // Cancelling cuts the delay and the transfer short; the tasks are joined as they go.
    for (auto& check : checks_) check.task.cancel();
    // All tasks are cancelled before the first is joined, so their endings overlap instead of
    // adding up.
    checks_.clear();
}

void SoftwareUpdater::checkForUpdatesAtLaunch() {
    start(launchDelaySeconds, false);
}

void SoftwareUpdater::checkForUpdates() {
    start(0, true);
}

void SoftwareUpdater::start(double delaySeconds, bool userInitiated) {
    // Finished checks leave their handles behind; join those before adding one.
    std::erase_if(checks_, [](const Check& check) { return check.finished->load(); });
    const QPointer<SoftwareUpdater> self(this);
    // Shared by the task and its entry in `checks_`: MarkFinished sets it on every way out, early
    // returns included, and a later start() then drops the entry.
    auto finished = std::make_shared<std::atomic<bool>>(false);
    Task task([this, self, finished, delaySeconds, userInitiated] {
        struct MarkFinished {
            std::atomic<bool>& flag;
            ~MarkFinished() { flag = true; }
        } mark{*finished};
        if (delaySeconds > 0 && !clock_->sleep(delaySeconds)) return;
        if (Task::isCurrentCancelled()) return;
        const Outcome outcome = check(userInitiated);
        // A cancel that came during the fetch drops the outcome, so no signal is queued.
        if (Task::isCurrentCancelled()) return;
        QMetaObject::invokeMethod(
            self.data(),
            [self, outcome] {
                if (self) emit self->checkFinished(outcome);
            },
            Qt::QueuedConnection);
    });
    checks_.push_back(Check{std::move(finished), std::move(task)});
}

SoftwareUpdater::Outcome SoftwareUpdater::check(bool userInitiated) const {
    Outcome outcome;
    outcome.userInitiated = userInitiated;
    if (!feedURL_) {
        outcome.kind = Outcome::Kind::noUpdateChannel;
        return outcome;
    }
    StaticJSONUpdateBackend feed(*feedURL_, http_);
    const auto policy = feed.fetchPolicy();
    // `kind` starts as failed, so returning here reports an unreadable feed.
    if (!policy) return outcome;
    // Only a strictly newer feed version counts: running 1.3.0 against a feed at 1.2.9 or 1.3.0 is
    // up to date.
    outcome.kind = SemVer::compare(policy->latestVersion, currentVersion_.toStdString()) > 0
                       ? Outcome::Kind::updateAvailable
                       : Outcome::Kind::upToDate;
    // Compared whole, handed on only as far as it can be shown.
    outcome.latestVersion = QString::fromStdString(policy->withVersionsAsKept().latestVersion);
    outcome.downloadURL = QString::fromStdString(policy->downloadURL.value_or(""));
    return outcome;
}

}  // namespace kavrel
