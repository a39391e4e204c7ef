/*
 * Shows one meeting prompt at a time, as a floating panel or as a desktop notice, depending on the
 * surface chosen at construction. show() removes the previous prompt, wraps the three callbacks so
 * that each hides the prompt before it runs, hands them to the surface and starts the time-out.
 * Panel clicks reach the wrapped callbacks through signals, notice clicks through an identifier
 * and an action key. Every way out goes through hide(), which clears the state of both surfaces. A
 * shared alive flag keeps closures that outlast the controller from touching it.
 */
#include "Kavrel/Native/MeetingPromptPanelController.hpp"

#include "Kavrel/Copy/KavrelCopy.hpp"
#include "Kavrel/Native/MainThreadQueue.hpp"
#include "Kavrel/Native/MeetingPromptContent.hpp"
#include "Kavrel/Native/NotificationService.hpp"

#include <QUuid>

namespace kavrel {

namespace {
// These keys go out with the notice's buttons and come back in noticeActionInvoked, where they
// select the stored callback, so both sides have to use the same constants.
const QString recordAction = QStringLiteral("record");
const QString dismissAction = QStringLiteral("dismiss");
const QString muteAction = QStringLiteral("mute");
}  // namespace

MeetingPromptPanelController::MeetingPromptPanelController(std::shared_ptr<SerialQueue> queue, Surface surface,
                                                           NotificationService* notices)
    : queue_(std::move(queue)), surface_(surface) {
    // With the floating panel notices_ stays null. hide() can still use it without a check,
    // because the notice identifier is set in showNotice alone.
    if (surface_ == Surface::desktopNotice) {
        notices_ = notices != nullptr ? notices : &NotificationService::shared();
        noticeReceiver_ = std::make_unique<QObject>();
        // The controller is not a QObject, so the receiver acts as the connection's context:
        // destroying it disconnects the lambda and with it the captured this.
        QObject::connect(notices_, &NotificationService::actionInvoked, noticeReceiver_.get(),
                         [this](const QString& identifier, const QString& key) { noticeActionInvoked(identifier, key); });
    }
}

MeetingPromptPanelController::MeetingPromptPanelController() : MeetingPromptPanelController(MainThreadQueue::make()) {}

// The flag turns false first, so a time-out or button closure that runs later leaves this object
// alone. A wrapped callback itself would still be called.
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
        // Hiding comes before the callback so that a callback may call show() again without its
        // new prompt being removed. An empty callback is allowed; the button then just hides the
        // prompt.
        return [alive, this, callback = std::move(callback)] {
            if (auto flag = alive.lock(); flag && *flag) {
                hide();
            }
            if (callback) {
                callback();
            }
        };
    };
    if (surface_ == Surface::desktopNotice) {
        showNotice(appName, wrap(std::move(onRecord)), wrap(std::move(onDismiss)), wrap(std::move(onMute)));
    } else {
        showPanel(appName, wrap(std::move(onRecord)), wrap(std::move(onDismiss)), wrap(std::move(onMute)));
    }
    if (autoHideTask_) {
        autoHideTask_->cancel();
    }
    autoHideTask_ = queue_->after(autoHideSeconds, [this, alive = std::weak_ptr<bool>(alive_)] {
        if (auto flag = alive.lock(); flag && *flag) {
            // The handle is dropped first, so hide() does not cancel the timer whose callback is
            // running now.
            autoHideTask_.reset();
            hide();
        }
    });
}

void MeetingPromptPanelController::showPanel(const QString& appName, std::function<void()> record,
                                             std::function<void()> dismiss, std::function<void()> mute) {
    auto* content = new MeetingPromptContent(appName);
    // The content is the context object, so these connections and the callbacks they hold end when
    // it is destroyed.
    QObject::connect(content, &MeetingPromptContent::recordRequested, content, std::move(record));
    QObject::connect(content, &MeetingPromptContent::dismissRequested, content, std::move(dismiss));
    QObject::connect(content, &MeetingPromptContent::muteRequested, content, std::move(mute));
    auto* panel = new FloatingClickablePanel(content);
    panel->setObjectName(QStringLiteral("meetingPromptPanel"));
    panel->setOutlineRadius(panel->height() / 2.0);
    const QRect frame = FloatingClickablePanel::mainScreenVisibleFrame();
    // With no usable screen area the panel is still shown, just not moved.
    if (!frame.isEmpty()) {
        panel->move(FloatingClickablePanel::topCentreOrigin(frame, panel->size(), 10));
    }
    panel->orderFront();
    panel_ = panel;
}

void MeetingPromptPanelController::showNotice(const QString& appName, std::function<void()> record,
                                              std::function<void()> dismiss, std::function<void()> mute) {
    const KavrelCopy& copy = KavrelCopy::shared();
    // A fresh identifier for each prompt lets noticeActionInvoked ignore a late click on an
    // earlier notice.
    noticeIdentifier_ = QUuid::createUuid().toString(QUuid::WithoutBraces);
    noticeActions_ = {{recordAction, std::move(record)}, {dismissAction, std::move(dismiss)}, {muteAction, std::move(mute)}};
    // The time-out is passed in milliseconds, 60.0 s becoming 60000, alongside the controller's
    // own timer.
    notices_->notifyWithActions(copy.text("mac.prompt_title", {{u"app", appName}}), copy.text("mac.prompt_question"),
                                noticeIdentifier_,
                                {{recordAction, copy.text("mac.prompt_record")},
                                 {dismissAction, copy.text("mac.prompt_not_now")},
                                 {muteAction, copy.text("mac.prompt_mute")}},
                                static_cast<int>(autoHideSeconds * 1000));
}

// The service's signal can also concern other notices, so identifier and key must both match. Once
// hide() has cleared the identifier, nothing gets through.
void MeetingPromptPanelController::noticeActionInvoked(const QString& identifier, const QString& key) {
    if (identifier.isEmpty() || identifier != noticeIdentifier_ || !noticeActions_.contains(key)) {
        return;
    }
    // A copy: the action hides the prompt first, which drops the stored ones.
    const std::function<void()> action = noticeActions_.value(key);
    action();
}

// Can be called with nothing shown, and show() relies on that.
void MeetingPromptPanelController::hide() {
    if (autoHideTask_) {
        autoHideTask_->cancel();
        autoHideTask_.reset();
    }
    if (panel_) {
        panel_->orderOut();
        // Deletion waits for the event loop, because hide() often runs inside a click signal from
        // one of the panel's own children.
        panel_->deleteLater();
    }
    panel_ = nullptr;
    if (!noticeIdentifier_.isEmpty()) {
        notices_->withdraw(noticeIdentifier_);
        noticeIdentifier_.clear();
    }
    noticeActions_.clear();
}

}  // namespace kavrel
