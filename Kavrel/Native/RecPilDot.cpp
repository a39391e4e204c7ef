#include "Kavrel/Native/RecPilDot.hpp"

#include "Kavrel/DesignSystem/KavrelColor.hpp"
#include "Kavrel/DesignSystem/KavrelMotion.hpp"
#include "Kavrel/Native/X11FramePixmaps.hpp"

#include <QEasingCurve>
#include <QPainter>

#include <cmath>

namespace kavrel {

namespace {

/// The dot breathes: opacity 1 → 0.55 and back, 0.75 s each way, eased in and out.
constexpr int breathMs = RecPilDot::loopMs;
/// The ring spreads out and fades over 1.5 s, again and again, eased out.
constexpr int ringMs = RecPilDot::loopMs;
/// The ring grows this many points in diameter.
constexpr double ringGrowth = 12;

}  // namespace

RecPilDot::RecPilDot(double size, QWidget* parent, AmbientAnimation::TimeSource time)
    : RecPilDot(size, parent, nullptr, std::move(time)) {}

RecPilDot::RecPilDot(double size, FrameClock* frames, QWidget* parent) : RecPilDot(size, parent, frames, {}) {}

RecPilDot::RecPilDot(double size, QWidget* parent, FrameClock* frames, AmbientAnimation::TimeSource time)
    : QWidget(parent),
      size_(size),
      // A shared clock only at this pace: the loop is a whole number of frames at it alone.
      pulse_(frames && frames->framesPerSecond() == framesPerSecond
                 ? new AmbientAnimation(this, frames)
                 : new AmbientAnimation(this, framesPerSecond, std::move(time))) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAccessibleName(QString());
    setFixedSize(sizeHint());
    pulse_->setDraw([this] { drawFrame(); });
}

RecPilDot::~RecPilDot() = default;

void RecPilDot::setPaused(bool paused) {
    if (paused == paused_) return;
    paused_ = paused;
    updatePulse();
    update();
}

void RecPilDot::setDotSize(double size) {
    if (size == size_) return;
    size_ = size;
    frames_.clear();
    setFixedSize(sizeHint());
    update();
}

void RecPilDot::setBackdrop(KavrelColor backdrop) {
    backdrop_ = backdrop;
    setAttribute(Qt::WA_OpaquePaintEvent);
    frames_.clear();
    update();
}

bool RecPilDot::isPulsing() const { return pulse_->isRunning(); }

QSize RecPilDot::sizeHint() const {
    const int edge = static_cast<int>(std::ceil(size_)) + 2 * ringRoom;
    return {edge, edge};
}

void RecPilDot::showEvent(QShowEvent*) { updatePulse(); }

void RecPilDot::hideEvent(QHideEvent*) {
    pulse_->stop();
    // Its window may be gone before it shows again.
    onServer_.reset();
    refusedWindow_ = 0;
}

void RecPilDot::updatePulse() {
    const bool pulse = !paused_ && !KavrelMotion::reduceMotion() && isVisible();
    if (pulse) {
        pulse_->start();
    } else {
        pulse_->stop();
    }
}

void RecPilDot::drawFrame() {
    drewOnServer_ = showOnServer();
    if (!drewOnServer_) repaint();
}

bool RecPilDot::showOnServer() {
    // Over a backdrop each frame is opaque: the server can put it in place of what was there.
    if (!backdrop_ || !isPulsing()) return false;
    // The window the dot is drawn in: its nearest ancestor with one of its own.
    QWidget* host = nativeParentWidget();
    if (host == nullptr || !host->isVisible()) return false;
    const WId id = host->internalWinId();
    if (id == 0) return false;
    if (!onServer_ || onServer_->window() != id) {
        onServer_.reset();
        if (id == refusedWindow_) return false;
        onServer_ = X11FramePixmaps::forWindow(id, framesPerLoop);
        if (!onServer_) {
            refusedWindow_ = id;
            return false;
        }
    }
    const double pixelRatio = devicePixelRatioF();
    const int index = static_cast<int>(pulse_->frame() % framesPerLoop);
    const QImage& frame = pulseFrame(index, pixelRatio);
    if (!onServer_->has(index) && !onServer_->store(index, frame)) return false;
    onServer_->show(index, mapTo(host, QPoint(0, 0)) * pixelRatio);
    return true;
}

void RecPilDot::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    if (paused_ || !isPulsing()) {
        if (backdrop_) painter.fillRect(rect(), backdrop_->color());
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(paused_ ? KavrelColor::controlOff.color() : KavrelColor::redSignal.color());
        const double radius = size_ / 2;
        painter.drawEllipse(QRectF(rect()).center(), radius, radius);
        return;
    }
    // The loop repeats every 1.5 s: each of its frames is drawn once and then only copied,
    // which costs a fraction of filling the shapes again.
    const int index = static_cast<int>(pulse_->frame() % framesPerLoop);
    painter.drawImage(QPointF(0, 0), pulseFrame(index, painter.device()->devicePixelRatioF()));
}

const QImage& RecPilDot::pulseFrame(int index, double pixelRatio) {
    // The backdrop's colour follows the appearance.
    const QColor backdrop = backdrop_ ? backdrop_->color() : QColor(Qt::transparent);
    if (pixelRatio != framesRatio_ || backdrop != framesBackdrop_ ||
        frames_.size() != static_cast<std::size_t>(framesPerLoop)) {
        frames_.assign(framesPerLoop, QImage());
        framesRatio_ = pixelRatio;
        framesBackdrop_ = backdrop;
        if (onServer_) onServer_->clear();
    }
    QImage& frame = frames_[static_cast<std::size_t>(index)];
    if (frame.isNull()) {
        frame = QImage(size() * pixelRatio, QImage::Format_ARGB32_Premultiplied);
        frame.setDevicePixelRatio(pixelRatio);
        frame.fill(backdrop);
        QPainter painter(&frame);
        drawPulse(painter, static_cast<double>(index) * 1000 / framesPerSecond);
    }
    return frame;
}

void RecPilDot::drawPulse(QPainter& painter, double atMs) const {
    painter.setRenderHint(QPainter::Antialiasing);
    const QPointF centre = QRectF(rect()).center();
    const double radius = size_ / 2;
    painter.setPen(Qt::NoPen);
    // Out and back along one eased half each.
    const double breathPhase = std::fmod(atMs, breathMs) / breathMs;
    const double breath =
        QEasingCurve(QEasingCurve::InOutQuad).valueForProgress(breathPhase < 0.5 ? breathPhase * 2 : 2 - breathPhase * 2);
    QColor red = KavrelColor::redSignal.color();
    red.setAlphaF(1.0 - 0.45 * breath);
    painter.setBrush(red);
    painter.drawEllipse(centre, radius, radius);

    const double spread = QEasingCurve(QEasingCurve::OutQuad).valueForProgress(std::fmod(atMs, ringMs) / ringMs);
    QColor ring = KavrelColor::redSignal.color();
    ring.setAlphaF(0.5 * (1.0 - spread));
    painter.setPen(QPen(ring, 2));
    painter.setBrush(Qt::NoBrush);
    const double ringRadius = radius + ringGrowth / 2 * spread;
    painter.drawEllipse(centre, ringRadius, ringRadius);
}

}  // namespace kavrel
