#pragma once

#include "Kavrel/DesignSystem/KavrelLabel.hpp"
#include "KavrelCore/Recording/RecordingTimerAnchor.hpp"
#include "KavrelCore/Support/Clock.hpp"

#include <QTimer>
#include <optional>

namespace kavrel {

/// The elapsed time of a running recording, ticking on whole seconds after the anchor's start;
/// frozen at the pause moment while paused; "00:00" without an anchor. It ticks only while it
/// is shown and its time runs: hidden, it catches up when it shows again. Its digits sit in
/// fixed-width cells, so the text does not jitter as it counts. The style defaults to
/// `recordingTimer` in `textPrimary`; callers set their own with `setFormat` and `setColor`.
class RecordingTimerText final : public KavrelLabel {
    Q_OBJECT
public:
    explicit RecordingTimerText(std::optional<RecordingTimerAnchor> anchor = std::nullopt, QWidget* parent = nullptr,
                                const Clock* clock = nullptr);

    void setAnchor(std::optional<RecordingTimerAnchor> anchor);
    const std::optional<RecordingTimerAnchor>& anchor() const { return anchor_; }

    /// Recomputes the text from the clock (the ticks call it; tests call it after moving time).
    void refresh();
    /// Whether a tick is scheduled.
    bool isTicking() const { return tick_.isActive(); }

    /// The text for an anchor at the moment `now`.
    static QString textFor(const std::optional<RecordingTimerAnchor>& anchor, Date now);

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void scheduleTick();

    std::optional<RecordingTimerAnchor> anchor_;
    const Clock* clock_;
    QTimer tick_;
};

}  // namespace kavrel
