#pragma once

#include "Kavrel/Native/DesktopWindowSource.hpp"
#include "Kavrel/Native/FloatingClickablePanel.hpp"
#include "KavrelCore/Support/Clock.hpp"
#include "Platform/Audio/SerialQueue.hpp"

#include <QPointer>
#include <QSize>

#include <memory>
#include <optional>

namespace kavrel {

/// Owns the live indicator's panel while it is shown, places it at the top right of the screen
/// (clear of the title bar of the window in front, whose buttons sit there on most desktops)
/// and makes it follow the pill's size with its top-right corner fixed. The application model
/// builds the panel around a `LiveIndicatorContent`, places it with `positionTopRight`, shows it
/// and hands it over with `setPanel`; it takes it away with `hide()`.
class LiveIndicatorPanelController {
public:
    /// `queue` runs the settle step (the UI thread's queue); `clock` measures the 1/30 s rate;
    /// `windows` tells where the active window's title bar is (none: nothing to keep clear of).
    LiveIndicatorPanelController(std::shared_ptr<SerialQueue> queue, std::shared_ptr<Clock> clock,
                                 std::shared_ptr<DesktopWindowSource> windows = nullptr);
    /// On the UI thread's queue and a monotonic clock.
    LiveIndicatorPanelController();
    ~LiveIndicatorPanelController();

    FloatingClickablePanel* panel() const { return panel_; }
    void setPanel(FloatingClickablePanel* panel);

    /// Cancels a pending settle step and orders the panel out and drops it.
    void hide();
    /// Follows the pill's measured size (points) keeping the top-right corner in place.
    void contentSizeChanged(QSize size);
    /// Places the panel at the top right of the screen the panels appear on, clear of the
    /// active window's title bar (`FloatingClickablePanel::placeTopRight`).
    void positionTopRight(FloatingClickablePanel* panel) const;

private:
    void settle();

    std::shared_ptr<SerialQueue> queue_;
    std::shared_ptr<Clock> clock_;
    std::shared_ptr<DesktopWindowSource> windows_;
    QPointer<FloatingClickablePanel> panel_;
    std::shared_ptr<QueueTimer> settleWork_;
    std::optional<Date> lastTrackAt_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace kavrel
