#pragma once

#include <QObject>
#include <QPointer>

class QVariantAnimation;
class QWidget;

namespace kavrel {

class KavrelTransformEffect;

/// How a screen's block comes into view (`kavrelScreenEnter(_:index:)`): hidden and 8 points low
/// until the screen says it has entered, then faded in and slid up over 0.45 s, staggered by
/// 0.08 s per index (at most 5 steps). A block that appears after the screen entered only fades
/// in, without delay. Each block is revealed once; under reduced motion it is simply visible.
class KavrelScreenEnter final : public QObject {
    Q_OBJECT
public:
    KavrelScreenEnter(QWidget* block, bool entered, int index);

    /// The block's position in the screen's entrance order; it may move before the entrance.
    void setIndex(int index) { index_ = index; }
    /// The screen's one `entered` flag, handed to all its blocks.
    void setEntered(bool entered);

    bool isRevealed() const { return zichtbaar_; }
    bool isLate() const { return laat_; }
    /// What is drawn right now.
    double opacity() const;
    double offsetY() const;
    /// The delay before this block's entrance, in milliseconds.
    int delayMs() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void appeared();
    void reveal(bool entrance, int delayMs);
    void applyAtRest();
    void setDrawn(double opacity, double offset);

    QPointer<QWidget> block_;
    bool entered_;
    int index_;
    bool laat_ = false;
    bool zichtbaar_ = false;
    QPointer<KavrelTransformEffect> effect_;
    QVariantAnimation* animation_ = nullptr;
};

/// Attaches a `KavrelScreenEnter` to `block` (owned by the block).
KavrelScreenEnter* kavrelScreenEnter(QWidget* block, bool entered, int index);

}  // namespace kavrel
