#pragma once

#include <QObject>

namespace kavrel {

/// Whether the user has given the application input (pressed a mouse button or a key, touched
/// the screen) since the watch was made. On native Wayland Qt makes a menu a popup at its
/// window only once the application has had such input: before, the menu comes up as a window
/// of its own, wherever the compositor puts it.
class FirstInputWatch final : public QObject {
    Q_OBJECT
public:
    /// Watches the application's events until the first input.
    explicit FirstInputWatch(QObject* parent = nullptr);

    bool seen() const { return seen_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool seen_ = false;
};

}  // namespace kavrel
