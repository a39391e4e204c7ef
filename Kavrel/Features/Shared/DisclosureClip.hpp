#pragma once

#include <QWidget>

namespace kavrel {

class KavrelTween;

/// Shows its content at its natural height while open and nothing while closed; opening and
/// closing slide the bottom edge over 0.2 s on the entrance curve, at once under reduced motion.
/// The content keeps its full height throughout and is clipped, never squeezed.
class DisclosureClip final : public QWidget {
    Q_OBJECT
public:
    static constexpr int durationMs = 200;

    DisclosureClip(QWidget* content, bool open, QWidget* parent = nullptr);

    bool isOpen() const { return open_; }
    void setOpen(bool open);
    /// How much of the content shows, 0 (closed) to 1 (open).
    double openness() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    int naturalHeight(int width) const;
    void opennessChanged();

    QWidget* content_;
    bool open_;
    KavrelTween* tween_;
};

}  // namespace kavrel
