#include "Kavrel/Native/MeetingPromptPanelController.hpp"

#include "Kavrel/Native/MainThreadQueue.hpp"
#include "Kavrel/Native/MeetingPromptContent.hpp"

namespace kavrel {

MeetingPromptPanelController::MeetingPromptPanelController(std::shared_ptr<SerialQueue> queue)
    : queue_(std::move(queue)) {}

MeetingPromptPanelController::MeetingPromptPanelController() : MeetingPromptPanelController(MainThreadQueue::make()) {}

MeetingPromptPanelController::~MeetingPromptPanelController() {
    *alive_ = false;
    hide();
}

MeetingPromptContent* MeetingPromptPanelController::content() const {
    return panel_ ? qobject_cast<MeetingPromptContent*>(panel_->content()) : nullptr;
}

void MeetingPromptPanelController::show(const QString& appName, std::function<void()> onRecord,
                                        std::function<void()> onDismiss, std::function<void()> onMute) {
    hide();
    // Each button first takes the prompt away, then acts.
    const auto wrap = [alive = std::weak_ptr<bool>(alive_), this](std::function<void()> callback) {
        return [alive, this, callback = std::move(callback)] {
            if (auto flag = alive.lock(); flag && *flag) {
                hide();
            }
            if (callback) {
                callback();
            }
        };
    };
    auto* content = new MeetingPromptContent(appName);
    QObject::connect(content, &MeetingPromptContent::recordRequested, content, wrap(std::move(onRecord)));
    QObject::connect(content, &MeetingPromptContent::dismissRequested, content, wrap(std::move(onDismiss)));
    QObject::connect(content, &MeetingPromptContent::muteRequested, content, wrap(std::move(onMute)));
    auto* panel = new FloatingClickablePanel(content);
    panel->setObjectName(QStringLiteral("meetingPromptPanel"));
    panel->setOutlineRadius(panel->height() / 2.0);
    const QRect frame = FloatingClickablePanel::mainScreenVisibleFrame();
    if (!frame.isEmpty()) {
        panel->move(FloatingClickablePanel::topCentreOrigin(frame, panel->size(), 10));
    }
    panel->orderFront();
    panel_ = panel;
    if (autoHideTask_) {
        autoHideTask_->cancel();
    }
    autoHideTask_ = queue_->after(autoHideSeconds, [this, alive = std::weak_ptr<bool>(alive_)] {
        if (auto flag = alive.lock(); flag && *flag) {
            autoHideTask_.reset();
            hide();
        }
    });
}

void MeetingPromptPanelController::hide() {
    if (autoHideTask_) {
        autoHideTask_->cancel();
        autoHideTask_.reset();
    }
    if (panel_) {
        panel_->orderOut();
        panel_->deleteLater();
    }
    panel_ = nullptr;
}

}  // namespace kavrel
