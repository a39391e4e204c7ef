/*
 * Shows the floating live indicator while a recording is capturing or paused by the user, and
 * collapses it a few seconds after it appears. Showing, hiding and setting the collapsed state by
 * hand each raise a shared timer number, which makes an earlier timer's late callback do nothing.
 */
#include "Kavrel/Model/AppEnvironment.hpp"
#include "Kavrel/Model/AppModel.hpp"
#include "KavrelCore/Support/Clock.hpp"
#include "KavrelCore/Support/KeyValueStore.hpp"

namespace kavrel {

namespace {

constexpr double autoCollapseSeconds = 5;

bool isIndicatorPhase(RecordingPhase phase) { return isCapturing(phase) || phase == RecordingPhase::pausedUser; }

}  // namespace

void AppModel::updateLiveIndicator() {
    assertUiThread();
    const bool idle = phase_ == RecordingPhase::idle;
    if (!idle && desktop_.prompt.hide) desktop_.prompt.hide();
    if (desktop_.detection.setRecordingActive) desktop_.detection.setRecordingActive(!idle);

    // A setting that was never stored counts as on.
    const bool wanted = isIndicatorPhase(phase_) && defaults().boolForKey("kavrel_live_indicator").value_or(true);
    if (!wanted) {
        if (!indicatorVisible_) return;
        indicatorVisible_ = false;
        // Retiring the task does not take back a callback it has already posted; the new number
        // makes that callback return early.
        ++indicatorTimerId_;
        tasks_.retire(std::move(indicatorAutoCollapse_));
        indicatorAutoCollapse_ = Task();
        if (desktop_.indicator.hide) desktop_.indicator.hide();
        return;
    }
    // A further phase change while the panel is up neither expands it again nor restarts the
    // timer.
    if (indicatorVisible_) return;
    indicatorVisible_ = true;
    if (indicatorCollapsed_) {
        indicatorCollapsed_ = false;
        emit indicatorCollapsedChanged();
    }
    if (desktop_.indicator.show) desktop_.indicator.show(*this);

    tasks_.retire(std::move(indicatorAutoCollapse_));
    const std::uint64_t timer = ++indicatorTimerId_;
    // The task holds the clock and the receiver rather than the model, which is looked up on
    // delivery and may be gone by then.
    indicatorAutoCollapse_ = Task([clock = env_.clock(), receiver = receiver_, timer] {
        if (!clock->sleep(autoCollapseSeconds)) return;
        receiver.post([receiver, timer] {
            auto* model = receiver.target<AppModel>();
            if (!model || !model->indicatorVisible_ || model->indicatorCollapsed_) return;
            // A hide, a click or a new showing since then owns the timer now.
            if (model->indicatorTimerId_ != timer) return;
            model->indicatorCollapsed_ = true;
            emit model->indicatorCollapsedChanged();
        });
    });
}

void AppModel::setIndicatorCollapsed(bool collapsed) {
    assertUiThread();
    // Done even when the state stays the same: a request to stay expanded also stops the pending
    // collapse.
    ++indicatorTimerId_;
    tasks_.retire(std::move(indicatorAutoCollapse_));
    indicatorAutoCollapse_ = Task();
    if (indicatorCollapsed_ == collapsed) return;
    indicatorCollapsed_ = collapsed;
    emit indicatorCollapsedChanged();
}

}  // namespace kavrel
