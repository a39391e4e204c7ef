#pragma once

#include "Kavrel/Native/FloatingClickablePanel.hpp"
#include "Platform/Audio/SerialQueue.hpp"

#include <QHash>
#include <QPointer>

#include <functional>
#include <memory>

namespace kavrel {

class MeetingPromptContent;
class NotificationService;

/// Shows the floating prompt that offers to record a detected meeting, at the top centre of
/// the screen, without taking the focus from the meeting; it goes away by itself after 60 s.
/// A button first hides the prompt and then calls its callback; hiding calls none.
///
/// Where no panel can float (native Wayland, where the compositor places and stacks every
/// window itself) the same prompt is a desktop notice whose buttons are the prompt's; a click
/// on the notice itself brings the main window forward.
class MeetingPromptPanelController {
public:
    static constexpr double autoHideSeconds = 60.0;

    enum class Surface { floatingPanel, desktopNotice };

    /// `queue` runs the 60-second time-out (the UI thread's queue); `notices` posts the notice of
    /// the notice surface (the process's own when none is given).
    explicit MeetingPromptPanelController(std::shared_ptr<SerialQueue> queue, Surface surface = Surface::floatingPanel,
                                          NotificationService* notices = nullptr);
    MeetingPromptPanelController();
    ~MeetingPromptPanelController();

    void show(const QString& appName, std::function<void()> onRecord, std::function<void()> onDismiss,
              std::function<void()> onMute);
    void hide();

    Surface surface() const { return surface_; }
    FloatingClickablePanel* panel() const { return panel_; }
    MeetingPromptContent* content() const;
    /// The identifier the prompt's notice was posted under while one is shown; empty otherwise.
    const QString& noticeIdentifier() const { return noticeIdentifier_; }

private:
    void showPanel(const QString& appName, std::function<void()> record, std::function<void()> dismiss,
                   std::function<void()> mute);
    void showNotice(const QString& appName, std::function<void()> record, std::function<void()> dismiss,
                    std::function<void()> mute);
    void noticeActionInvoked(const QString& identifier, const QString& key);

    std::shared_ptr<SerialQueue> queue_;
    Surface surface_;
    NotificationService* notices_ = nullptr;
    QPointer<FloatingClickablePanel> panel_;
    QString noticeIdentifier_;
    QHash<QString, std::function<void()>> noticeActions_;
    /// Keeps the connection to the notices for as long as the controller lives.
    std::unique_ptr<QObject> noticeReceiver_;
    std::shared_ptr<QueueTimer> autoHideTask_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace kavrel
