/*
 * Lays out and paints a pill whose measurements all hang on one progress value, 0 expanded to 1
 * collapsed. A collapse change animates that value, and applyLook() turns each step into button,
 * text and gap sizes, lays the row out again and reports the new pill size. Text that grows the
 * pill by itself reaches the same report through an event filter. Clicks only emit requests; the
 * state changes when the owner calls the setters.
 */
#include "Kavrel/Native/LiveIndicatorContent.hpp"

#include "Kavrel/Copy/KavrelCopy.hpp"
#include "Kavrel/DesignSystem/KavrelColor.hpp"
#include "Kavrel/DesignSystem/KavrelMotion.hpp"
#include "Kavrel/DesignSystem/KavrelTextStyle.hpp"
#include "Kavrel/DesignSystem/RecordingTimerText.hpp"
#include "Kavrel/Native/PanelIconButton.hpp"
#include "Kavrel/Native/RecPilDot.hpp"

#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QVariantAnimation>

namespace kavrel {

namespace {

/// The fixed red of the stop button (FF3B30).
const QColor signalRed = QColor::fromRgb(255, 59, 48);
/// The collapse toggle's grey (6F6C66).
const QColor toggleGrey = QColor::fromRgb(111, 108, 102);

// Linear mix of the two looks: between(24, 20, 0.5) is 22.
double between(double expanded, double collapsed, double progress) {
    return expanded + (collapsed - expanded) * progress;
}

}  // namespace

LiveIndicatorContent::LiveIndicatorContent(QWidget* parent, AmbientAnimation::TimeSource pulseTime)
    : LiveIndicatorContent(parent, new RecPilDot(13, nullptr, std::move(pulseTime))) {}

LiveIndicatorContent::LiveIndicatorContent(FrameClock* frames, QWidget* parent)
    : LiveIndicatorContent(parent, new RecPilDot(13, frames)) {}

// Both public constructors end here with a dot that has no parent yet; setParent() below hands it
// to the pill, which then owns it. applyLook() comes last because it touches the buttons, the dot,
// the timer, the gaps and the row.
LiveIndicatorContent::LiveIndicatorContent(QWidget* parent, RecPilDot* dot) : QWidget(parent), dot_(dot) {
    setAttribute(Qt::WA_TranslucentBackground);
    pill_ = new QWidget(this);
    row_ = new QHBoxLayout(pill_);
    row_->setSizeConstraint(QLayout::SetFixedSize);
    collapseButton_ = new PanelIconButton({}, pill_);
    collapseButton_->setObjectName(QStringLiteral("liveIndicatorCollapse"));
    dot_->setParent(pill_);
    dot_->setBackdrop(KavrelColor::pillSurface);
    timer_ = new RecordingTimerText(std::nullopt, pill_);
    timer_->setObjectName(QStringLiteral("liveIndicatorTimer"));
    timer_->setColor(KavrelColor::textSecondary);
    PanelIconButton::Look stop;
    stop.systemImage = QStringLiteral("stop.fill");
    stop.accessibilityLabel = KavrelCopy::shared().text("mac.indicator_stop");
    stop.backgroundColor = signalRed;
    stop.iconColor = Qt::white;
    stop.size = 48;
    stop.circular = true;
    stop.iconPointSize = 16;
    stop.symbolWeight = QFont::DemiBold;
    stop.glowColor = signalRed;
    stopButton_ = new PanelIconButton(stop, pill_);
    stopButton_->setObjectName(QStringLiteral("liveIndicatorStop"));
    // The time takes more room once it passes the hour: the pill grows with its text.
    pill_->installEventFilter(this);
    // The gaps are spacers: the dot's widget reaches past the dot for its ring, so the gaps
    // beside it are that much narrower.
    row_->setSpacing(0);
    for (auto*& gap : gaps_) gap = new QSpacerItem(0, 0, QSizePolicy::Fixed, QSizePolicy::Minimum);
    row_->addWidget(collapseButton_, 0, Qt::AlignVCenter);
    row_->addSpacerItem(gaps_[0]);
    row_->addWidget(dot_, 0, Qt::AlignVCenter);
    row_->addSpacerItem(gaps_[1]);
    row_->addWidget(timer_, 0, Qt::AlignVCenter);
    row_->addSpacerItem(gaps_[2]);
    row_->addWidget(stopButton_, 0, Qt::AlignVCenter);
    connect(collapseButton_, &QAbstractButton::clicked, this, &LiveIndicatorContent::collapseToggleRequested);
    connect(stopButton_, &QAbstractButton::clicked, this, &LiveIndicatorContent::stopRequested);
    applyLook(0);
}

void LiveIndicatorContent::setCollapsed(bool collapsed) {
    if (collapsed == collapsed_) {
        return;
    }
    // Set before animating: applyLook() picks the toggle's icon and label from `collapsed_`, so
    // they switch on the first step while the sizes are still moving.
    collapsed_ = collapsed;
    animateTo(collapsed);
}

void LiveIndicatorContent::animateTo(bool collapsed) {
    const double target = collapsed ? 1.0 : 0.0;
    if (KavrelMotion::reduceMotion()) {
        applyLook(target);
        return;
    }
    // A toggle in mid-animation stops the old run, which deletes itself, and the new one starts
    // from the current `progress_`. Reversed at 0.4, the pill goes from 0.4 back to 0 without a
    // jump, again over the full 200 ms.
    if (animation_) {
        animation_->stop();
    }
    auto* animation = new QVariantAnimation(this);
    animation_ = animation;
    animation->setStartValue(progress_);
    animation->setEndValue(target);
    animation->setDuration(200);
    animation->setEasingCurve(KavrelMotion::entrance());
    connect(animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        applyLook(value.toDouble());
    });
    // The animation frees itself when it ends; `animation_` is a QPointer and turns null then, so
    // the check above never meets a dangling pointer.
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

void LiveIndicatorContent::setPaused(bool paused) {
    if (paused == paused_) return;
    paused_ = paused;
    dot_->setPaused(paused);
}

void LiveIndicatorContent::setTimerAnchor(std::optional<RecordingTimerAnchor> anchor) { timer_->setAnchor(anchor); }

// Applies the whole look for one progress value, so a step does not depend on the ones before it.
// At 0.5 the toggle is 22 wide, the spacing 15 and the left margin 18.
void LiveIndicatorContent::applyLook(double progress) {
    progress_ = progress;
    const bool showsCollapsed = collapsed_;
    PanelIconButton::Look toggle;
    toggle.systemImage = showsCollapsed ? QStringLiteral("plus") : QStringLiteral("minus");
    toggle.accessibilityLabel = KavrelCopy::shared().text(showsCollapsed ? "mac.indicator_expand" : "mac.indicator_collapse");
    toggle.backgroundColor = Qt::transparent;
    toggle.iconColor = toggleGrey;
    toggle.size = between(24, 20, progress);
    toggle.circular = true;
    toggle.iconPointSize = between(18, 14, progress);
    toggle.symbolWeight = QFont::Light;
    collapseButton_->setLook(toggle);

    dot_->setDotSize(between(13, 10, progress));
    timer_->setFormat(KavrelTextFormat::inter(between(21, 13, progress), 600, true, between(0.42, 0.26, progress)));

    // Starts from the button's present look, so the colours, glow and label given in the
    // constructor survive and only the sizes change.
    PanelIconButton::Look stop = stopButton_->look();
    stop.size = between(48, 32, progress);
    stop.iconPointSize = between(16, 11, progress);
    stopButton_->setLook(stop);

    const int spacing = qRound(between(18, 12, progress));
    // The dot's widget already holds `ringRoom` beyond the dot, so both gaps beside it give that
    // much up and the visible spacing stays equal to the third gap.
    gaps_[0]->changeSize(spacing - RecPilDot::ringRoom, 0, QSizePolicy::Fixed, QSizePolicy::Minimum);
    gaps_[1]->changeSize(spacing - RecPilDot::ringRoom, 0, QSizePolicy::Fixed, QSizePolicy::Minimum);
    gaps_[2]->changeSize(spacing, 0, QSizePolicy::Fixed, QSizePolicy::Minimum);
    // Changing a spacer's size does not tell its layout. Without this the row would keep its
    // cached sizes, and pillSize(), read further down, would be out of date.
    row_->invalidate();
    const int vertical = qRound(between(10, 7, progress));
    row_->setContentsMargins(qRound(between(22, 14, progress)), vertical, qRound(between(10, 8, progress)), vertical);
    row_->activate();
    pill_->adjustSize();
    updateGeometry();
    // Called directly because the pill must move even when this widget's own size stays the same.
    // The handler ignores its argument, so null is fine.
    resizeEvent(nullptr);
    update();
    reportPillSize();
}

void LiveIndicatorContent::reportPillSize() {
    const QSize size = pillSize();
    if (size == lastReported_) return;
    // Stored before anything else happens: placing the pill can send it a resize event, which
    // comes back here through eventFilter() and must find the size already reported. The report
    // made during construction reaches no listener, so an owner reads pillSize() for the first
    // size.
    lastReported_ = size;
    updateGeometry();
    resizeEvent(nullptr);
    update();
    emit pillSizeChanged(size);
}

bool LiveIndicatorContent::eventFilter(QObject* watched, QEvent* event) {
    // The row's fixed-size constraint resizes the pill when the time text widens. The event is
    // only observed and passed on.
    if (watched == pill_ && event->type() == QEvent::Resize) reportPillSize();
    return QWidget::eventFilter(watched, event);
}

QSize LiveIndicatorContent::pillSize() const { return pill_->sizeHint(); }

QSize LiveIndicatorContent::sizeHint() const { return pillSize(); }

void LiveIndicatorContent::resizeEvent(QResizeEvent*) {
    // The pill hugs the top-right corner when the panel is larger than the pill.
    const QSize size = pillSize();
    // With a widget 300 wide and a pill of 220, the pill starts at x = 80.
    pill_->setGeometry(width() - size.width(), 0, size.width(), size.height());
}

void LiveIndicatorContent::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The one-pixel pen is centred on the outline; half a pixel of inset keeps the whole stroke
    // within the pill's bounds. A radius of half the height makes the ends semicircles.
    const QRectF shape = QRectF(pill_->geometry()).adjusted(0.5, 0.5, -0.5, -0.5);
    const double radius = shape.height() / 2;
    painter.setPen(QPen(KavrelColor::hairline.color(), 1));
    painter.setBrush(KavrelColor::pillSurface.color());
    painter.drawRoundedRect(shape, radius, radius);
}

}  // namespace kavrel
