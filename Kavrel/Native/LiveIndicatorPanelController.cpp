/*
 * Resizes the indicator's panel as its content changes, holding the top-right corner still. Growth
 * is applied at once and shrinking at a limited rate; each report also restarts a short delay,
 * after which settle() fits the panel to its content's final size. hide() ends both the delay and
 * the panel.
 */
#include "Kavrel/Native/LiveIndicatorPanelController.hpp"

#include "Kavrel/Native/MainThreadQueue.hpp"
#include "Kavrel/Native/MonotonicClock.hpp"

#include <QLayout>

namespace kavrel {

namespace {
constexpr double trackInterval = 1.0 / 30.0;
constexpr double settleDelay = 0.1;

/// The frame of `size` whose top-right corner is that of `frame`.
QRect anchoredTopRight(const QRect& frame, QSize size) {
    // A frame at x 1000, 200 wide, shrunk to 150 moves to x 1050: the right edge stays at 1200.
    return {frame.x() + frame.width() - size.width(), frame.y(), size.width(), size.height()};
}
}  // namespace

LiveIndicatorPanelController::LiveIndicatorPanelController(std::shared_ptr<SerialQueue> queue,
                                                           std::shared_ptr<Clock> clock,
                                                           std::shared_ptr<DesktopWindowSource> windows)
    : queue_(std::move(queue)), clock_(std::move(clock)), windows_(std::move(windows)) {}

LiveIndicatorPanelController::LiveIndicatorPanelController()
    : LiveIndicatorPanelController(MainThreadQueue::make(), std::make_shared<MonotonicClock>()) {}

LiveIndicatorPanelController::~LiveIndicatorPanelController() {
    *alive_ = false;
    // Also cancels the settle step; the flag cleared above stops one that still gets to run from
    // using this object.
    hide();
}

void LiveIndicatorPanelController::setPanel(FloatingClickablePanel* panel) { panel_ = panel; }

void LiveIndicatorPanelController::hide() {
    if (settleWork_) {
        settleWork_->cancel();
        settleWork_.reset();
    }
    if (panel_) {
        panel_->orderOut();
        // Deferred deletion, so hide() may be called while a click from inside the panel is still
        // being handled.
        panel_->deleteLater();
    }
    panel_ = nullptr;
}

void LiveIndicatorPanelController::contentSizeChanged(QSize size) {
    if (!panel_ || size.width() <= 1 || size.height() <= 1) {
        return;
    }
    const QRect frame = panel_->geometry();
    const Date now = clock_->now();
    const bool grows = frame.width() < size.width() || frame.height() < size.height();
    // Growth skips the rate limit because a panel smaller than the pill would cut it off. A shrink
    // 10 ms after the last change is passed over and left to the settle step.
    if (grows || !lastTrackAt_ || secondsBetween(*lastTrackAt_, now) >= trackInterval) {
        lastTrackAt_ = now;
        const QRect next = anchoredTopRight(frame, size);
        if (next != frame) {
            panel_->setGeometry(next);
        }
    }
    if (settleWork_) {
        settleWork_->cancel();
    }
    settleWork_ = queue_->after(settleDelay, [this, alive = std::weak_ptr<bool>(alive_)] {
        if (auto flag = alive.lock(); flag && *flag) {
            settle();
        }
    });
}

void LiveIndicatorPanelController::settle() {
    settleWork_.reset();
    if (!panel_) {
        return;
    }
    // Brings the layout up to date before the size is read.
    if (QLayout* layout = panel_->layout()) {
        layout->activate();
    }
    const QSize fitting = panel_->fittingSize();
    if (fitting.width() > 1 && fitting.height() > 1) {
        const QRect frame = panel_->geometry();
        const QRect next = anchoredTopRight(frame, fitting);
        if (next != frame) {
            panel_->setGeometry(next);
            panel_->update();
        }
    }
}

void LiveIndicatorPanelController::positionTopRight(FloatingClickablePanel* panel) const {
    // `windows_` may be null; placeTopRight() then places the panel without regard to a title bar.
    if (panel != nullptr) panel->placeTopRight(windows_.get());
}

}  // namespace kavrel
