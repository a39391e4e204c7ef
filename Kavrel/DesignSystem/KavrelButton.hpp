#pragma once

#include "Kavrel/DesignSystem/KavrelButtonChrome.hpp"
#include "Kavrel/DesignSystem/KavrelGrowthOverflow.hpp"
#include "Kavrel/DesignSystem/KavrelPressable.hpp"

#include <QPointer>

namespace kavrel {

class KavrelShadowCaster;
class KavrelTween;

/// A text button of the interface: a capsule with a one-line label in one of six variants and
/// three sizes, darkening while pressed or hovered, shrinking slightly while pressed. The big
/// primary grows under the pointer beyond its own frame (`KavrelGrowthOverflow` draws what lies
/// outside it), so at rest it fills its frame like every other button.
class KavrelButton final : public KavrelPressable {
    Q_OBJECT
public:
    KavrelButton(const QString& title, KavrelButtonStyle style, QWidget* parent = nullptr);
    ~KavrelButton() override;

    KavrelButtonStyle buttonStyle() const { return style_; }
    void setButtonStyle(KavrelButtonStyle style);

    /// The chrome for the button's current state.
    KavrelButtonChrome chrome() const;
    /// The scale the button is drawn at right now (animated).
    double currentScale() const;
    /// The capsule at rest, in widget coordinates: the whole widget.
    QRectF capsule() const;
    /// The capsule drawn at `scale` about its centre.
    QRectF scaledCapsule(double scale) const;
    /// What draws the growth beyond the widget's edges; none for a button that never grows.
    KavrelGrowthOverflow* growthOverflow() const { return overflow_; }

    /// A view drawn before the label (an icon, a glyph, a spinner), `spacing` points from it;
    /// the pair is centred. The button takes ownership; null removes it.
    void setLeading(QWidget* leading, double spacing);
    QWidget* leading() const { return leading_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    QPainterPath hitShape() const override;
    void hoverChanged() override;
    void changeEvent(QEvent* event) override;

private:
    void stateChanged(int durationMs);
    void applyStyle();
    void placeLeading();
    double leadingWidth() const;
    /// The background now, between its rest and active colours as far as the change has come.
    QColor currentBackground() const;

    KavrelButtonStyle style_;
    KavrelTween* active_;
    KavrelTween* scale_;
    KavrelShadowCaster* shadow_ = nullptr;
    QPointer<KavrelGrowthOverflow> overflow_;
    QWidget* leading_ = nullptr;
    double leadingSpacing_ = 0;
};

}  // namespace kavrel
