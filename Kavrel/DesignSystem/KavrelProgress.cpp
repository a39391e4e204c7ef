/*
 * Draws a capsule track with a fill that follows a tweened value, under an optional label. A new
 * value is stored as given, sent to the bar to animate and put in the accessible description at
 * once, so assistive technology reads the target and not the moving fill. Clamping happens where
 * the value is used, so value() returns exactly what was passed in.
 */
#include "Kavrel/DesignSystem/KavrelProgress.hpp"

#include "Kavrel/DesignSystem/KavrelColor.hpp"
#include "Kavrel/DesignSystem/KavrelLabel.hpp"
#include "Kavrel/DesignSystem/KavrelMotion.hpp"
#include "Kavrel/DesignSystem/KavrelShapes.hpp"
#include "Kavrel/DesignSystem/KavrelTween.hpp"

#include <QPainter>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

namespace kavrel {
namespace {
// NaN becomes 0 here because std::clamp would return it unchanged: comparisons with NaN are false.
double clamped(double value) { return std::isnan(value) ? 0.0 : std::clamp(value, 0.0, 1.0); }
}  // namespace

class KavrelProgress::Bar final : public QWidget {
    Q_OBJECT
public:
    explicit Bar(double value) : shown_(new KavrelTween(this, clamped(value))) {
        setFixedHeight(4);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }
    void show(double value) { shown_->animateTo(clamped(value), KavrelMotion::hoverMs, KavrelMotion::standard()); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.fillPath(KavrelShapes::capsule(QRectF(0, 0, width(), 4)), KavrelColor::skeletonHi.color());
        painter.fillPath(KavrelShapes::capsule(QRectF(0, 0, fillWidth(width(), shown_->value()), 4)),
                         KavrelColor::redSignal.color());
    }

private:
    KavrelTween* shown_;
};

KavrelProgress::KavrelProgress(double value, const std::optional<QString>& label, QWidget* parent)
    : QWidget(parent), value_(value), bar_(new Bar(value)) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    if (label) column->addWidget(new KavrelLabel(*label, KavrelTextStyle::caption, KavrelColor::textPrimary));
    column->addWidget(bar_);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    if (label) setAccessibleName(*label);
    setAccessibleDescription(accessibilityValue());
}

void KavrelProgress::setValue(double value) {
    value_ = value;
    bar_->show(value);
    setAccessibleDescription(accessibilityValue());
}

QString KavrelProgress::accessibilityValue() const {
    // Clamped before rounding: 0.426 reads as 43 and 1.7 as 100.
    return QString::asprintf("%lld", static_cast<long long>(std::lround(clamped(value_) * 100))) +
           QStringLiteral(" procent");
}

// In a bar 200 wide, 0.5 gives 100, while 0.01 gives 2 and is raised to 4. That minimum equals the
// bar's height, so even 0 shows a round dot.
double KavrelProgress::fillWidth(double width, double value) { return std::max(width * clamped(value), 4.0); }

}  // namespace kavrel

#include "KavrelProgress.moc"
