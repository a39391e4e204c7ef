#pragma once

#include "KavrelCore/Recording/StartBlocker.hpp"

#include <QWidget>

#include <optional>

namespace kavrel {

class AppModel;
class StatusBanner;

/// Why the last start was refused, as one banner, with the fix where the app can offer one:
/// a retry of the start, or the app's own audio settings for a missing permission. Shows nothing
/// for a signed-out refusal.
class StartBlockerView final : public QWidget {
    Q_OBJECT
public:
    StartBlockerView(AppModel& model, StartBlocker blocker, QWidget* parent = nullptr);

    const StartBlocker& blocker() const { return blocker_; }
    void setBlocker(StartBlocker blocker);
    /// The banner on show; null when the blocker shows nothing.
    StatusBanner* banner() const { return banner_; }

private:
    void rebuild();

    AppModel& model_;
    StartBlocker blocker_;
    StatusBanner* banner_ = nullptr;
};

}  // namespace kavrel
