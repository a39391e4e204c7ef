#pragma once

#include "Kavrel/DesignSystem/KavrelPressable.hpp"

#include <functional>

class QVariantAnimation;

namespace kavrel {

class KavrelHalo;

/// The circular record button with its label under it: a 72-point face with a red circle
/// (start) or a red rounded square holding a white chip (stop), an optional pulse ring behind
/// it, greyed out while `pending` (then presses do nothing) or while disabled from outside.
class RecordControl final : public KavrelPressable {
    Q_OBJECT
public:
    enum class Mode { start, stop };

    RecordControl(Mode mode, const QString& label, bool pending, bool pulsing, std::function<void()> action,
                  QWidget* parent = nullptr);

    Mode mode() const { return mode_; }
    void setMode(Mode mode);
    bool isPending() const { return pending_; }
    void setPending(bool pending);
    bool isPulsing() const { return pulsing_; }
    void setPulsing(bool pulsing);
    void setLabel(const QString& label);

    /// Whether the glyph and label are drawn greyed.
    bool isGreyed() const { return pending_ || !isEnabled(); }
    /// Whether the pulse ring is on screen (pulsing and motion allowed).
    bool showsPulseRing() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    QPainterPath hitShape() const override;
    KavrelFocusRing::Outline focusOutline() const override;
    void changeEvent(QEvent* event) override;

private:
    QRectF faceRect() const;
    void syncRing();

    Mode mode_;
    bool pending_;
    bool pulsing_;
    std::function<void()> action_;
    KavrelHalo* ring_;
    QVariantAnimation* pulse_;
};

}  // namespace kavrel
