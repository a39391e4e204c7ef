#include "Kavrel/Native/AuthOverlayPanelController.hpp"

#include "Kavrel/Native/AuthOverlayContent.hpp"

namespace kavrel {

AuthOverlayPanelController::AuthOverlayPanelController() = default;

AuthOverlayPanelController::~AuthOverlayPanelController() { hide(); }

AuthOverlayContent* AuthOverlayPanelController::content() const {
    return panel_ ? qobject_cast<AuthOverlayContent*>(panel_->content()) : nullptr;
}

void AuthOverlayPanelController::show(const QString& title, const QString& subtitle, std::function<void()> onCancel) {
    onCancel_ = onCancel ? std::move(onCancel) : [] {};
    setTexts(title, subtitle);
    if (panel_) {
        return;
    }
    auto* content = new AuthOverlayContent();
    content->setTitle(title_);
    content->setSubtitle(subtitle_);
    QObject::connect(content, &AuthOverlayContent::cancelRequested, content, [this] {
        // The action may hide this panel: run a copy.
        auto action = onCancel_;
        action();
    });
    auto* panel = new FloatingClickablePanel(content);
    panel->setObjectName(QStringLiteral("authOverlayPanel"));
    panel->setOutlineRadius(16);
    const QRect frame = FloatingClickablePanel::mainScreenVisibleFrame();
    if (!frame.isEmpty()) {
        panel->move(FloatingClickablePanel::topRightOrigin(frame, panel->size(), 16, 12));
    }
    panel->orderFront();
    panel_ = panel;
}

void AuthOverlayPanelController::setTexts(const QString& title, const QString& subtitle) {
    title_ = title;
    subtitle_ = subtitle;
    if (AuthOverlayContent* shown = content()) {
        shown->setTitle(title);
        shown->setSubtitle(subtitle);
        // Taller texts make a taller panel; its place stays.
        panel_->resize(panel_->fittingSize());
    }
}

void AuthOverlayPanelController::hide() {
    if (panel_) {
        panel_->orderOut();
        panel_->deleteLater();
    }
    panel_ = nullptr;
}

}  // namespace kavrel
