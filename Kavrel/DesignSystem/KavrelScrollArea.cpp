#include "Kavrel/DesignSystem/KavrelScrollArea.hpp"

#include "Kavrel/DesignSystem/KavrelFocusRing.hpp"
#include "Kavrel/DesignSystem/KavrelScrollBars.hpp"
#include "Kavrel/DesignSystem/KavrelShapes.hpp"
#include "Kavrel/DesignSystem/KavrelTextStyle.hpp"

#include <QApplication>
#include <algorithm>
#include <QEvent>
#include <QKeyEvent>
#include <QScrollBar>
#include <optional>

namespace kavrel {
namespace {
constexpr int focusMargin = 24;  // room kept around the focused control when scrolling to it
constexpr double ringRadius = 12;

std::optional<QAbstractSlider::SliderAction> scrollActionFor(const QKeyEvent& event) {
    switch (event.key()) {
        case Qt::Key_Up: return QAbstractSlider::SliderSingleStepSub;
        case Qt::Key_Down: return QAbstractSlider::SliderSingleStepAdd;
        case Qt::Key_PageUp: return QAbstractSlider::SliderPageStepSub;
        case Qt::Key_PageDown: return QAbstractSlider::SliderPageStepAdd;
        case Qt::Key_Space:
            return event.modifiers() & Qt::ShiftModifier ? QAbstractSlider::SliderPageStepSub
                                                         : QAbstractSlider::SliderPageStepAdd;
        case Qt::Key_Home: return QAbstractSlider::SliderToMinimum;
        case Qt::Key_End: return QAbstractSlider::SliderToMaximum;
        default: return std::nullopt;
    }
}
}  // namespace

KavrelScrollArea::KavrelScrollArea(QWidget* parent) : QScrollArea(parent) {
    setFrameShape(QFrame::NoFrame);
    // Qt bounds the area's size hint by its font's line height. With the toolkit's default font
    // that loads the system's sans-serif only for the measurement (a font engine and a fallback
    // search through fontconfig before the first frame); the design's own text is loaded anyway.
    setFont(KavrelTextFormat::of(KavrelTextStyle::subtext).font());
    // No Tab stop of its own while the content has controls (it would hold the focus unseen):
    // they are the stops, and the area scrolls to each.
    setFocusPolicy(Qt::NoFocus);
    focusRing_ = new KavrelFocusRing(
        this, [this] { return KavrelFocusRing::Outline{KavrelShapes::continuousRect(rect(), ringRadius), true}; });
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setAutoFillBackground(false);
    viewport()->setAutoFillBackground(false);
    setAttribute(Qt::WA_TranslucentBackground);
    viewport()->setAttribute(Qt::WA_TranslucentBackground);
    KavrelScrollBars::apply(this);
    focusWatch_ = connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) { follow(now); });
    connect(verticalScrollBar(), &QScrollBar::rangeChanged, this, [this] { scheduleKeyboardStopUpdate(); });
}

KavrelScrollArea::~KavrelScrollArea() {
    // The content is destroyed after this body, and a focused control going with it moves the
    // focus: that must no longer reach this area's members.
    disconnect(focusWatch_);
    delete focusRing_;
    for (const QPointer<QWidget>& w : followed_) {
        if (w) w->removeEventFilter(this);
    }
}

void KavrelScrollArea::setContent(QWidget* content) {
    content->setAttribute(Qt::WA_TranslucentBackground);
    setWidget(content);
    content->setAutoFillBackground(false);
    scheduleKeyboardStopUpdate();
}

void KavrelScrollArea::follow(QWidget* focus) {
    for (const QPointer<QWidget>& w : followed_) {
        if (w) w->removeEventFilter(this);
    }
    followed_.clear();
    QWidget* content = widget();
    if (!focus || !content || !content->isAncestorOf(focus)) return;
    // The content itself moves when it scrolls: only what moves inside it is followed.
    for (QWidget* w = focus; w && w != content; w = w->parentWidget()) {
        followed_.append(w);
        w->installEventFilter(this);
    }
    keepFocusInView();
}

bool KavrelScrollArea::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    // Controls shown, hidden, added or removed inside lay the content out again.
    if (watched == widget() && (type == QEvent::LayoutRequest || type == QEvent::ChildAdded || type == QEvent::ChildRemoved))
        scheduleKeyboardStopUpdate();
    // Only the focused control and its holders inside the content: the content itself moves on
    // every scroll, which must not pull the view back to the focus.
    const bool followed = std::any_of(followed_.begin(), followed_.end(),
                                      [watched](const QPointer<QWidget>& w) { return w == watched; });
    if ((type == QEvent::Move || type == QEvent::Resize) && followed && !keepPending_) {
        // After the layout pass that moved it has finished.
        keepPending_ = true;
        QMetaObject::invokeMethod(this, [this] { keepFocusInView(); }, Qt::QueuedConnection);
    }
    return QScrollArea::eventFilter(watched, event);
}

void KavrelScrollArea::keepFocusInView() {
    keepPending_ = false;
    QWidget* focus = followed_.isEmpty() ? nullptr : followed_.front().data();
    if (focus && focus->isVisible() && widget() && widget()->isAncestorOf(focus)) {
        ensureWidgetVisible(focus, focusMargin, focusMargin);
    }
}

bool KavrelScrollArea::holdsControl() const {
    const QWidget* content = widget();
    if (!content) return false;
    const auto children = content->findChildren<QWidget*>();
    return std::any_of(children.begin(), children.end(), [content](const QWidget* child) {
        return (child->focusPolicy() & Qt::TabFocus) && child->isEnabled() && child->isVisibleTo(content);
    });
}

void KavrelScrollArea::scheduleKeyboardStopUpdate() {
    if (stopUpdatePending_) return;
    stopUpdatePending_ = true;
    QMetaObject::invokeMethod(this, [this] { updateKeyboardStop(); }, Qt::QueuedConnection);
}

void KavrelScrollArea::updateKeyboardStop() {
    stopUpdatePending_ = false;
    const bool scrolls = verticalScrollBar()->maximum() > verticalScrollBar()->minimum();
    const bool stop = scrolls && !holdsControl();
    // The focus is not pulled from under the user; the stop goes once it has moved on.
    if (!stop && hasFocus()) return;
    setFocusPolicy(stop ? Qt::TabFocus : Qt::NoFocus);
}

void KavrelScrollArea::showEvent(QShowEvent* event) {
    QScrollArea::showEvent(event);
    scheduleKeyboardStopUpdate();
}

void KavrelScrollArea::focusInEvent(QFocusEvent* event) {
    QScrollArea::focusInEvent(event);
    // Content that gained a control since the stop was decided: the focus goes on to it.
    const bool tabbed = event->reason() == Qt::TabFocusReason || event->reason() == Qt::BacktabFocusReason;
    if (tabbed && holdsControl()) {
        setFocusPolicy(Qt::NoFocus);
        focusNextPrevChild(event->reason() == Qt::TabFocusReason);
    }
}

void KavrelScrollArea::keyPressEvent(QKeyEvent* event) {
    const auto action = hasFocus() ? scrollActionFor(*event) : std::nullopt;
    if (!action || event->modifiers() & ~(Qt::ShiftModifier | Qt::KeypadModifier)) {
        QScrollArea::keyPressEvent(event);
        return;
    }
    verticalScrollBar()->triggerAction(*action);
    event->accept();
}

}  // namespace kavrel
