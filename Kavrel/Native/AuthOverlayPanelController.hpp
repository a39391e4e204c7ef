#pragma once

#include "Kavrel/Native/AuthOverlayContent.hpp"
#include "Kavrel/Native/FloatingClickablePanel.hpp"

#include <QPointer>
#include <QString>

#include <functional>
#include <memory>

namespace kavrel {

class DesktopWindowSource;

/// What waits for the browser sign-in: a spinner with the status line, a hint and a button that
/// cancels. Its texts and action can change while it is shown.
///
/// Where panels float it is a small floating panel at the top right of the screen, placed once
/// when made, below the title bar of the window in front (the main window, where the sign-in
/// was started) rather than over its buttons. On native Wayland, where the compositor would
/// make such a panel an ordinary window that takes the focus, it is a card inside the main
/// window, at its bottom right.
class AuthOverlayPanelController {
public:
    enum class Surface { floatingPanel, inMainWindow };

    /// `windows` tells where the active window's title bar is; none: nothing to keep clear of.
    explicit AuthOverlayPanelController(Surface surface, std::shared_ptr<DesktopWindowSource> windows = nullptr);
    /// The surface this process's platform allows (`DesktopSurfaces`).
    explicit AuthOverlayPanelController(std::shared_ptr<DesktopWindowSource> windows = nullptr);
    ~AuthOverlayPanelController();

    void show(const QString& title, const QString& subtitle, std::function<void()> onCancel);
    void hide();
    /// Changes the texts of the one on screen (and those of the next showing).
    void setTexts(const QString& title, const QString& subtitle);

    Surface surface() const { return surface_; }
    QString title() const { return title_; }
    QString subtitle() const { return subtitle_; }
    /// The floating panel while it is shown; none inside the main window.
    FloatingClickablePanel* panel() const { return panel_; }
    /// What is shown, on either surface; none while hidden.
    AuthOverlayContent* content() const { return content_; }

private:
    AuthOverlayContent* makeContent();
    void showPanel(AuthOverlayContent* content);
    void showInMainWindow(AuthOverlayContent* content);

    Surface surface_;
    std::shared_ptr<DesktopWindowSource> windows_;
    QString title_;
    QString subtitle_;
    std::function<void()> onCancel_ = [] {};
    QPointer<FloatingClickablePanel> panel_;
    QPointer<AuthOverlayContent> content_;
};

}  // namespace kavrel
