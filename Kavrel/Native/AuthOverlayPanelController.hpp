#pragma once

#include "Kavrel/Native/FloatingClickablePanel.hpp"

#include <QPointer>
#include <QString>

#include <functional>

namespace kavrel {

class AuthOverlayContent;

/// The small floating panel at the top right that waits for the browser sign-in: a spinner with
/// the status line, a hint and a button that cancels. Its texts and action can change while it
/// is shown; it is placed once, when made.
class AuthOverlayPanelController {
public:
    AuthOverlayPanelController();
    ~AuthOverlayPanelController();

    void show(const QString& title, const QString& subtitle, std::function<void()> onCancel);
    void hide();
    /// Changes the texts of the panel on screen (and those of the next showing).
    void setTexts(const QString& title, const QString& subtitle);

    QString title() const { return title_; }
    QString subtitle() const { return subtitle_; }
    FloatingClickablePanel* panel() const { return panel_; }
    AuthOverlayContent* content() const;

private:
    QString title_;
    QString subtitle_;
    std::function<void()> onCancel_ = [] {};
    QPointer<FloatingClickablePanel> panel_;
};

}  // namespace kavrel
