#include "Kavrel/Native/AuthOverlayPanelController.hpp"

#include "Kavrel/DesignSystem/KavrelShadowCaster.hpp"
#include "Kavrel/Native/AuthOverlayContent.hpp"
#include "Kavrel/Native/CornerAnchor.hpp"
#include "Kavrel/Native/DesktopSurfaces.hpp"
#include "Kavrel/Native/DesktopWindowSource.hpp"

namespace kavrel {

namespace {
// Inside the main window the card keeps to its bottom right, where the screens that start a
// browser sign-in (their content a centred column) leave room.
constexpr int inWindowMargin = 16;
}  // namespace

AuthOverlayPanelController::AuthOverlayPanelController(Surface surface, std::shared_ptr<DesktopWindowSource> windows)
    : surface_(surface), windows_(std::move(windows)) {}

AuthOverlayPanelController::AuthOverlayPanelController(std::shared_ptr<DesktopWindowSource> windows)
    : AuthOverlayPanelController(DesktopSurfaces::ofThisProcess().signInWaiting, std::move(windows)) {}

AuthOverlayPanelController::~AuthOverlayPanelController() { hide(); }

void AuthOverlayPanelController::show(const QString& title, const QString& subtitle, std::function<void()> onCancel) {
    onCancel_ = onCancel ? std::move(onCancel) : [] {};
    setTexts(title, subtitle);
    if (content_) {
        return;
    }
    AuthOverlayContent* content = makeContent();
    if (surface_ == Surface::inMainWindow) {
        showInMainWindow(content);
    } else {
        showPanel(content);
    }
}

AuthOverlayContent* AuthOverlayPanelController::makeContent() {
    auto* content = new AuthOverlayContent();
    content->setTitle(title_);
    content->setSubtitle(subtitle_);
    QObject::connect(content, &AuthOverlayContent::cancelRequested, content, [this] {
        // The action may hide this: run a copy.
        auto action = onCancel_;
        action();
    });
    return content;
}

void AuthOverlayPanelController::showPanel(AuthOverlayContent* content) {
    auto* panel = new FloatingClickablePanel(content);
    panel->setObjectName(QStringLiteral("authOverlayPanel"));
    panel->setOutlineRadius(AuthOverlayContent::cornerRadius);
    panel->placeTopRight(windows_.get());
    panel->orderFront();
    panel_ = panel;
    content_ = content;
}

void AuthOverlayPanelController::showInMainWindow(AuthOverlayContent* content) {
    QWidget* window = FloatingClickablePanel::mainWindow();
    if (window == nullptr) {
        // The sign-in was started in the main window; gone since, there is nowhere to wait.
        delete content;
        return;
    }
    content->setObjectName(QStringLiteral("authOverlayCard"));
    content->setParent(window);
    // Raised above the screen as the floating panel is above the windows.
    new KavrelShadowCaster(content, KavrelShadow::e2, [](const QRectF& card) {
        QPainterPath shape;
        shape.addRoundedRect(card, AuthOverlayContent::cornerRadius, AuthOverlayContent::cornerRadius);
        return shape;
    });
    new CornerAnchor(content, Qt::BottomRightCorner, inWindowMargin);
    content->show();
    content_ = content;
}

void AuthOverlayPanelController::setTexts(const QString& title, const QString& subtitle) {
    title_ = title;
    subtitle_ = subtitle;
    if (AuthOverlayContent* shown = content()) {
        shown->setTitle(title);
        shown->setSubtitle(subtitle);
        // Taller texts make it taller; its place stays.
        if (panel_) {
            panel_->resize(panel_->fittingSize());
        } else if (auto* anchor = shown->findChild<CornerAnchor*>()) {
            anchor->place();
        }
    }
}

void AuthOverlayPanelController::hide() {
    if (panel_) {
        panel_->orderOut();
        panel_->deleteLater();
    } else if (content_) {
        content_->hide();
        content_->deleteLater();
    }
    panel_ = nullptr;
    content_ = nullptr;
}

}  // namespace kavrel
