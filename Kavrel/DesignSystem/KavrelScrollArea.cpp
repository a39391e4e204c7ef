#include "Kavrel/DesignSystem/KavrelScrollArea.hpp"

#include "Kavrel/DesignSystem/KavrelScrollBars.hpp"

#include <QApplication>
#include <QEvent>

namespace kavrel {
namespace {
constexpr int focusMargin = 24;  // room kept around the focused control when scrolling to it
}

KavrelScrollArea::KavrelScrollArea(QWidget* parent) : QScrollArea(parent) {
    setFrameShape(QFrame::NoFrame);
    // No Tab stop of its own (it would hold the focus unseen): the controls inside are the stops,
    // and the area scrolls to each.
    setFocusPolicy(Qt::NoFocus);
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setAutoFillBackground(false);
    viewport()->setAutoFillBackground(false);
    setAttribute(Qt::WA_TranslucentBackground);
    viewport()->setAttribute(Qt::WA_TranslucentBackground);
    KavrelScrollBars::apply(this);
    focusWatch_ = connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) { follow(now); });
}

KavrelScrollArea::~KavrelScrollArea() {
    // The content is destroyed after this body, and a focused control going with it moves the
    // focus: that must no longer reach this area's members.
    disconnect(focusWatch_);
    for (const QPointer<QWidget>& w : followed_) {
        if (w) w->removeEventFilter(this);
    }
}

void KavrelScrollArea::setContent(QWidget* content) {
    content->setAttribute(Qt::WA_TranslucentBackground);
    setWidget(content);
    content->setAutoFillBackground(false);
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
    if ((type == QEvent::Move || type == QEvent::Resize) && !keepPending_ && !followed_.isEmpty()) {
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

}  // namespace kavrel
