#include "Kavrel/Native/RecPilDot.hpp"

#include "Kavrel/DesignSystem/KavrelColor.hpp"
#include "Kavrel/DesignSystem/KavrelMotion.hpp"
#include "Kavrel/Native/X11FrameLoop.hpp"
#include "Kavrel/Native/X11FramePixmaps.hpp"

#include <QEasingCurve>
#include <QEvent>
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
/// How long the dot keeps its size and place before its loop goes back to the display server:
/// a collapse or expansion of the pill changes both on every step of its animation.
constexpr int loopRestartMs = 300;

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
    loopRestart_.setSingleShot(true);
    loopRestart_.setInterval(loopRestartMs);
    connect(&loopRestart_, &QTimer::timeout, this, [this] { updatePulse(); });
    // The server holds a few seconds of frames: topped up once a loop, the process wakes for
    // the pulse less than once a second.
    loopRefill_.setInterval(loopMs);
    connect(&loopRefill_, &QTimer::timeout, this, [this] {
        if (loop_ && !loop_->refill()) {
            loopRefusedWindow_ = loop_->window();
            endLoop();
            updatePulse();
        }
    });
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
    restartLoopLater();
    setFixedSize(sizeHint());
    update();
}

void RecPilDot::setBackdrop(KavrelColor backdrop) {
    backdrop_ = backdrop;
    setAttribute(Qt::WA_OpaquePaintEvent);
    frames_.clear();
    restartLoopLater();
    update();
    // Over a backdrop the frames can go to the display server.
    updatePulse();
}

bool RecPilDot::isPulsing() const { return pulse_->isRunning() || loop_ != nullptr; }

QImage RecPilDot::frameImage(int index) { return pulseFrame(index % framesPerLoop, devicePixelRatioF()); }

QSize RecPilDot::sizeHint() const {
    const int edge = static_cast<int>(std::ceil(size_)) + 2 * ringRoom;
    return {edge, edge};
}

void RecPilDot::showEvent(QShowEvent*) { updatePulse(); }

void RecPilDot::hideEvent(QHideEvent*) {
    endLoop();
    loopRestart_.stop();
    pulse_->stop();
    // Its window may be gone before it shows again.
    onServer_.reset();
    refusedWindow_ = 0;
    loopRefusedWindow_ = 0;
}

void RecPilDot::moveEvent(QMoveEvent*) { placeLoop(); }

bool RecPilDot::eventFilter(QObject* watched, QEvent* event) {
    // A container between the dot and its window moved: so did the dot in the window.
    if (event->type() == QEvent::Move || event->type() == QEvent::Resize) placeLoop();
    return QWidget::eventFilter(watched, event);
}

void RecPilDot::updatePulse() {
    const bool pulse = !paused_ && !KavrelMotion::reduceMotion() && isVisible();
    if (!pulse) {
        endLoop();
        loopRestart_.stop();
        pulse_->stop();
        return;
    }
    if (!loop_ && !pulse_->isRunning()) loopOrigin_ = X11FrameLoop::monotonicNs();
    if (loop_ || (!loopRestart_.isActive() && loopOnServer())) {
        pulse_->stop();
        return;
    }
    pulse_->start();
}

void RecPilDot::restartLoopLater() {
    if (!loop_ && !loopRestart_.isActive()) return;
    endLoop();
    loopRestart_.start();
    updatePulse();
}

bool RecPilDot::loopOnServer() {
    // Over a backdrop each frame is opaque: the server can put it in place of what was there.
    if (!backdrop_) return false;
    QWidget* host = nativeParentWidget();
    if (host == nullptr || !host->isVisible()) return false;
    const WId id = host->internalWinId();
    if (id == 0 || id == loopRefusedWindow_) return false;
    const double pixelRatio = devicePixelRatioF();
    std::vector<QImage> frames;
    for (int index = 0; index < framesPerLoop; ++index) frames.push_back(pulseFrame(index, pixelRatio));
    loop_ = X11FrameLoop::start(id, frames, framesPerSecond, mapTo(host, QPoint(0, 0)) * pixelRatio, loopOrigin_);
    if (!loop_) {
        loopRefusedWindow_ = id;
        return false;
    }
    for (QWidget* between = parentWidget(); between != nullptr && between != host; between = between->parentWidget())
        between->installEventFilter(this);
    loopRefill_.start();
    return true;
}

void RecPilDot::endLoop() {
    // Closing the loop's connection drops the frames still waiting on the server.
    loop_.reset();
    loopRefill_.stop();
}

void RecPilDot::placeLoop() {
    if (!loop_) return;
    // The frames on their way go to the old place: they are dropped, and sent again for the new
    // one once the dot keeps still.
    const QWidget* host = nativeParentWidget();
    if (host == nullptr || mapTo(host, QPoint(0, 0)) * devicePixelRatioF() != loop_->place()) restartLoopLater();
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
    const int index = loop_ ? loop_->frame() : static_cast<int>(pulse_->frame() % framesPerLoop);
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
        // The server's loop shows the old pictures (the appearance changed): it starts again
        // with the new ones, after this paint.
        if (loop_) QMetaObject::invokeMethod(this, [this] { restartLoopLater(); }, Qt::QueuedConnection);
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
