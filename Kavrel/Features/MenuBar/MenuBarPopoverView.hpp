#pragma once

#include <QWidget>

#include <functional>

class QVBoxLayout;

namespace kavrel {

class AppModel;

/// The tray popover (and the demonstration panel): the running recording with its time,
/// waveform, levels, pause or resume and stop; or a start row, a row back into the app, or the
/// sign-in hint; the microphone and computer-sound lines; and the rows that open the app, check
/// for updates, open the settings and quit. It reads the application model and acts through it.
class MenuBarPopoverView final : public QWidget {
    Q_OBJECT
public:
    struct Actions {
        /// Closes the popover (when it is one) and brings the main window to the front.
        std::function<void()> openMainWindow;
        /// Closes the popover.
        std::function<void()> dismiss;
        /// The user-started update check.
        std::function<void()> checkForUpdates;
        std::function<void()> quit;
    };

    MenuBarPopoverView(AppModel& model, Actions actions, QWidget* parent = nullptr);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void rebuild();
    QWidget* makeHead();
    QWidget* makeDevices();
    bool paused() const;
    /// What the head offers now: its buttons mean something else when this changes.
    int headKind() const;

    AppModel& model_;
    Actions actions_;
    QVBoxLayout* column_;
    QWidget* head_ = nullptr;
    int headKind_ = -1;
    QWidget* devices_ = nullptr;
};

}  // namespace kavrel
