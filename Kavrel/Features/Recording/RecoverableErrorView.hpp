#pragma once

#include "KavrelCore/Recording/StartBlocker.hpp"

#include <QWidget>
#include <cstdint>
#include <optional>
#include <vector>

namespace kavrel {

class AppModel;
class KavrelButton;
class V7Title;

/// A recording that did not reach the backend yet: what went wrong (the chunks still on their
/// way, the backend's own words, or a session that ended), the reassurance that the audio is
/// safe, a retry of the finalisation (or, when the session ended, the way to sign in again),
/// after finalise states that could not be read the choice to send it anyway, the way to give
/// the recording up (after a question naming it), and the way back to the dashboard.
class RecoverableErrorView final : public QWidget {
    Q_OBJECT
public:
    explicit RecoverableErrorView(AppModel& model, QWidget* parent = nullptr);

    QString detailText() const;
    /// The missing chunks counted, else the backend's own message (or why the chunks cannot be
    /// stored), else the general failure.
    static QString detailTextFor(const std::vector<std::int64_t>& missingChunks,
                                 const std::optional<StartBlocker>& blocker);
    V7Title* title() const { return title_; }
    KavrelButton* retryButton() const { return retry_; }
    /// Shown only when whether an earlier finalise reached the backend could not be read often
    /// enough: sends it regardless, the report perhaps twice.
    KavrelButton* sendAnywayButton() const { return sendAnyway_; }
    KavrelButton* backButton() const { return back_; }
    /// Shown for a recording whose finalise failed: asks, naming the recording, then discards it.
    KavrelButton* discardButton() const { return discard_; }

private:
    void refresh();

    AppModel& model_;
    QString shownHeading_;
    V7Title* title_ = nullptr;
    KavrelButton* retry_ = nullptr;
    KavrelButton* sendAnyway_ = nullptr;
    KavrelButton* back_ = nullptr;
    KavrelButton* discard_ = nullptr;
};

/// A recording that went fundamentally wrong: the diagnostics are kept and support helps.
class UnrecoverableErrorView final : public QWidget {
    Q_OBJECT
public:
    explicit UnrecoverableErrorView(AppModel& model, QWidget* parent = nullptr);

    KavrelButton* backButton() const { return back_; }

private:
    AppModel& model_;
    KavrelButton* back_ = nullptr;
};

}  // namespace kavrel
