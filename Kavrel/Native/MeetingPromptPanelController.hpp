#pragma once

#include "Kavrel/Native/FloatingClickablePanel.hpp"
#include "Platform/Audio/SerialQueue.hpp"

#include <QPointer>

#include <functional>
#include <memory>

namespace kavrel {

class MeetingPromptContent;

/// Shows the floating prompt that offers to record a detected meeting, at the top centre of
/// the screen, without taking the focus from the meeting; it goes away by itself after 60 s.
/// A button first hides the prompt and then calls its callback; hiding calls none.
class MeetingPromptPanelController {
public:
    static constexpr double autoHideSeconds = 60.0;

    /// `queue` runs the 60-second time-out (the UI thread's queue).
    explicit MeetingPromptPanelController(std::shared_ptr<SerialQueue> queue);
    MeetingPromptPanelController();
    ~MeetingPromptPanelController();

    void show(const QString& appName, std::function<void()> onRecord, std::function<void()> onDismiss,
              std::function<void()> onMute);
    void hide();

    FloatingClickablePanel* panel() const { return panel_; }
    MeetingPromptContent* content() const;

private:
    std::shared_ptr<SerialQueue> queue_;
    QPointer<FloatingClickablePanel> panel_;
    std::shared_ptr<QueueTimer> autoHideTask_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace kavrel
