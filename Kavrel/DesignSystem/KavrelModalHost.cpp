#include "Kavrel/DesignSystem/KavrelModalHost.hpp"

#include "Kavrel/DesignSystem/KavrelColor.hpp"
#include "Kavrel/DesignSystem/KavrelFirstFocus.hpp"
#include "Kavrel/DesignSystem/KavrelFittedScrollArea.hpp"
#include "Kavrel/DesignSystem/KavrelIcon.hpp"
#include "Kavrel/DesignSystem/KavrelLabel.hpp"
#include "Kavrel/DesignSystem/KavrelMotion.hpp"
#include "Kavrel/DesignSystem/KavrelOverlayClaims.hpp"
#include "Kavrel/DesignSystem/KavrelPressable.hpp"
#include "Kavrel/DesignSystem/KavrelShadow.hpp"
#include "Kavrel/DesignSystem/KavrelShapes.hpp"
#include "Kavrel/DesignSystem/KavrelSurface.hpp"
#include "Kavrel/DesignSystem/KavrelTransformEffect.hpp"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QHideEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <algorithm>
#include <cmath>

namespace kavrel {
namespace {

constexpr double cardRadius = 32;
constexpr double windowMargin = 20;
constexpr int cardPadding = 28;
// Room for a focus ring (1 to 3 points outside its control) inside the part that scrolls.
constexpr int ringRoom = 4;

// The hosts that own their window's keyboard, the newest last.
QList<KavrelModalHost*>& keyboardOwners() {
    static QList<KavrelModalHost*> owners;
    return owners;
}

bool isTab(const QKeyEvent* key) {
    const Qt::KeyboardModifiers others = key->modifiers() & ~(Qt::ShiftModifier | Qt::KeypadModifier);
    return (key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) && others == Qt::NoModifier;
}

}  // namespace

class KavrelModalHost::Card final : public KavrelSurface {
    Q_OBJECT
public:
    Card() : KavrelSurface(Look{KavrelColor::canvas, cardRadius, KavrelColor::hairline, std::nullopt}) {
        setFocusPolicy(Qt::StrongFocus);
    }

protected:
    // Presses on the card never reach the dimmed layer.
    void mousePressEvent(QMouseEvent* event) override { event->accept(); }
    void mouseReleaseEvent(QMouseEvent* event) override { event->accept(); }
};

class KavrelModalHost::CloseButton final : public KavrelPressable {
    Q_OBJECT
public:
    CloseButton(bool enabled, KavrelModalHost* host) {
        setFixedSize(30, 30);
        setEnabled(enabled);
        setAccessibleName(QStringLiteral("Sluiten"));
        connect(this, &QAbstractButton::clicked, host, &KavrelModalHost::dismissByUser);
    }

protected:
    QPainterPath hitShape() const override { return KavrelShapes::circle(QRectF(0, 0, 30, 30)); }
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        if (hovering() && isEnabled()) painter.fillPath(hitShape(), KavrelColor::pressed.color());
        KavrelIcon::paint(painter, rect(), Lucide::x, 16,
                          (isEnabled() ? KavrelColor::textSecondary : KavrelColor::textDisabled).color());
    }
};

KavrelModalHost::KavrelModalHost(Options options, std::function<void()> onDismiss, QWidget* content,
                                 QList<QWidget*> actions, QWidget* parent)
    : QWidget(parent), options_(std::move(options)), onDismiss_(std::move(onDismiss)), card_(new Card()),
      close_(nullptr), appearAnimation_(new QVariantAnimation(this)), fadeAnimation_(new QVariantAnimation(this)) {
    card_->setParent(this);
    close_ = new CloseButton(options_.dismissible, this);

    // The card's rows stand a ring's width in from its padding, so that the part that scrolls
    // can leave room for the focus rings of the controls at its edges.
    auto* column = new QVBoxLayout(card_);
    column->setContentsMargins(cardPadding - ringRoom, cardPadding, cardPadding - ringRoom, cardPadding);
    column->setSpacing(0);
    const auto inset = [column](QLayout* row) {
        row->setContentsMargins(ringRoom, 0, ringRoom, 0);
        column->addLayout(row);
    };
    if (options_.eyebrow) {
        KavrelTextFormat eyebrow = KavrelTextFormat::inter(11, 700, false, 1.21);
        eyebrow.upperCase = true;
        auto* label = new KavrelLabel(*options_.eyebrow, eyebrow, KavrelColor::textSecondary);
        label->setWrapping(true);
        auto* row = new QVBoxLayout();
        row->addWidget(label);
        inset(row);
        column->addSpacing(8);
    }
    auto* titleRow = new QHBoxLayout();
    titleRow->setSpacing(12);
    auto* title = new KavrelLabel(options_.title, KavrelTextStyle::titleM, KavrelColor::textPrimary);
    title->setRuns({{options_.title, KavrelColor::textPrimary}, {options_.titleMark.value_or(QString()), KavrelColor::textSignal}});
    title->setWrapping(true);
    titleRow->addWidget(title, 1, Qt::AlignTop);
    titleRow->addWidget(close_, 0, Qt::AlignTop);
    inset(titleRow);
    if (options_.description || content) {
        // What the dialog says and holds scrolls when the card is taller than its window; the
        // title and the actions stay in view.
        auto* body = new QWidget;
        body->setObjectName(QStringLiteral("modalBody"));
        auto* stack = new QVBoxLayout(body);
        stack->setSpacing(0);
        if (options_.description) {
            auto* description = new KavrelLabel(*options_.description, KavrelTextStyle::body, KavrelColor::textSecondary);
            description->setWrapping(true);
            stack->addWidget(description);
            if (content) stack->addSpacing(20);
        }
        if (content) stack->addWidget(content);
        const int above = options_.description ? 8 : 20;
        // Content that scrolls by itself keeps doing so: no scroll area inside another.
        const bool scrollsItself = content && (qobject_cast<QAbstractScrollArea*>(content) ||
                                               content->findChild<QAbstractScrollArea*>());
        if (scrollsItself) {
            stack->setContentsMargins(ringRoom, 0, ringRoom, 0);
            column->addSpacing(above);
            column->addWidget(body);
        } else {
            stack->setContentsMargins(ringRoom, ringRoom, ringRoom, ringRoom);
            column->addSpacing(above - ringRoom);
            bodyScroll_ = new KavrelFittedScrollArea(body);
            bodyScroll_->setObjectName(QStringLiteral("modalBodyScroll"));
            column->addWidget(bodyScroll_);
            // The body's own room below it stands in for part of the space after it.
            if (actions.isEmpty()) column->setContentsMargins(cardPadding - ringRoom, cardPadding, cardPadding - ringRoom, cardPadding - ringRoom);
        }
    }
    if (!actions.isEmpty()) {
        column->addSpacing(bodyScroll_ ? 24 - ringRoom : 24);
        auto* stack = new QVBoxLayout();
        stack->setSpacing(8);
        for (QWidget* action : actions) {
            actions_.append(action);
            const bool stretches = action->sizePolicy().horizontalPolicy() & QSizePolicy::ExpandFlag;
            if (stretches) stack->addWidget(action);
            else stack->addWidget(action, 0, Qt::AlignHCenter);
        }
        inset(stack);
    }

    appearAnimation_->setStartValue(0.0);
    appearAnimation_->setEndValue(1.0);
    appearAnimation_->setDuration(KavrelMotion::dialogMs);
    appearAnimation_->setEasingCurve(KavrelMotion::entrance());
    connect(appearAnimation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        appear_ = v.toDouble();
        applyCardLook();
    });

    if (parent) {
        parent->installEventFilter(this);
        setGeometry(parent->rect());
    }
    applyCardLook();
}

KavrelModalHost::~KavrelModalHost() {
    // Deleted with a page around it that had the focus: that page is being destroyed too.
    if (previousFocus_ && previousFocus_->isAncestorOf(this)) previousFocus_ = nullptr;
    disappear();
    keyboardOwners().removeAll(this);
}

QWidget* KavrelModalHost::closeButton() const { return close_; }

void KavrelModalHost::setDismissible(bool dismissible) {
    options_.dismissible = dismissible;
    close_->setEnabled(dismissible);
}
QWidget* KavrelModalHost::card() const { return card_; }

void KavrelModalHost::showEvent(QShowEvent*) {
    raise();
    layoutCard();
    if (!appeared_) appear();
    else if (!ended_) takeKeyboard();
}

void KavrelModalHost::hideEvent(QHideEvent* event) {
    // Hidden with its page, the dialog gives the keyboard back until it shows again.
    if (!event->spontaneous()) releaseKeyboard();
    shadowCache_.clear();
}

void KavrelModalHost::appear() {
    appeared_ = true;
    if (KavrelMotion::reduceMotion()) {
        appear_ = 1;
        applyCardLook();
    } else {
        appearAnimation_->start();
    }
    takeKeyboard();
}

void KavrelModalHost::takeKeyboard() {
    if (live_) return;
    // Save focus, claim Escape, take the keyboard.
    previousFocus_ = window()->focusWidget();
    if (previousFocus_ && holds(previousFocus_)) previousFocus_ = nullptr;
    KavrelOverlayClaims::claim();
    qApp->installEventFilter(this);
    keyboardOwners().append(this);
    live_ = true;
    lastInputByPointer_ = false;
    // Where the user types first: the dialog's first text field, else its default action (which
    // Return then presses), else the card itself.
    QWidget* defaultAction = nullptr;
    if (options_.defaultAction && *options_.defaultAction >= 0 && *options_.defaultAction < actions_.size())
        defaultAction = actions_.at(*options_.defaultAction);
    if (QWidget* field = KavrelFirstFocus::firstField(card_)) field->setFocus(Qt::TabFocusReason);
    else if (defaultAction && defaultAction->isEnabled()) defaultAction->setFocus(Qt::TabFocusReason);
    else card_->setFocus(Qt::OtherFocusReason);
}

void KavrelModalHost::releaseKeyboard() {
    if (!live_) return;
    live_ = false;
    qApp->removeEventFilter(this);
    keyboardOwners().removeAll(this);
    KavrelOverlayClaims::release();
    // The focus goes back unless something else (a newer dialog) has taken it meanwhile.
    QWidget* focus = window()->focusWidget();
    const bool focusIsOurs = !focus || holds(focus) || !focus->isVisible();
    if (!focusIsOurs || !window()->isVisible()) return;
    // Closed with the pointer, the control gets its focus back as a click gives it: no ring.
    if (previousFocus_) previousFocus_->setFocus(lastInputByPointer_ ? Qt::MouseFocusReason : Qt::OtherFocusReason);
    // Nothing had it before: the dialog takes it along rather than let it move on to whatever
    // comes next in the window.
    else if (focus && holds(focus)) focus->clearFocus();
}

void KavrelModalHost::disappear() {
    if (ended_) return;
    ended_ = true;
    setAttribute(Qt::WA_TransparentForMouseEvents);
    releaseKeyboard();
}

bool KavrelModalHost::ownsKeyboard() const {
    const QList<KavrelModalHost*>& owners = keyboardOwners();
    for (auto it = owners.crbegin(); it != owners.crend(); ++it) {
        if ((*it)->window() == window()) return *it == this;
    }
    return false;
}

bool KavrelModalHost::holds(const QWidget* widget) const { return widget == this || isAncestorOf(widget); }

QList<QWidget*> KavrelModalHost::tabStops() const { return KavrelFirstFocus::tabStops(card_); }

void KavrelModalHost::moveFocus(bool forward) {
    const QList<QWidget*> stops = tabStops();
    if (stops.isEmpty()) {
        card_->setFocus(Qt::OtherFocusReason);
        return;
    }
    const int n = int(stops.size());
    const int at = int(stops.indexOf(QApplication::focusWidget()));
    int next = forward ? at + 1 : at - 1;
    if (at < 0) next = forward ? 0 : n - 1;
    next = (next + n) % n;
    stops[next]->setFocus(forward ? Qt::TabFocusReason : Qt::BacktabFocusReason);
}

void KavrelModalHost::pullFocusInside() {
    // Queued: the focus is still being handed over while its event is delivered.
    QPointer<KavrelModalHost> self(this);
    QMetaObject::invokeMethod(this, [self] {
        if (!self || !self->live_ || !self->ownsKeyboard()) return;
        QWidget* focus = self->window()->focusWidget();
        if (focus && !self->holds(focus)) self->card_->setFocus(Qt::OtherFocusReason);
    }, Qt::QueuedConnection);
}

void KavrelModalHost::dismissByUser() {
    if (options_.dismissible && live_ && onDismiss_) onDismiss_();
}

void KavrelModalHost::setPresence(double presence) {
    presence_ = presence;
    applyCardLook();
}

void KavrelModalHost::fadeTo(double presence, std::function<void()> done) {
    fadeAnimation_->stop();
    fadeAnimation_->disconnect(this);
    if (KavrelMotion::reduceMotion()) {
        setPresence(presence);
        if (done) done();
        return;
    }
    fadeAnimation_->setStartValue(presence_);
    fadeAnimation_->setEndValue(presence);
    fadeAnimation_->setDuration(KavrelMotion::pressMs);
    fadeAnimation_->setEasingCurve(KavrelMotion::standard());
    connect(fadeAnimation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) { setPresence(v.toDouble()); });
    connect(fadeAnimation_, &QVariantAnimation::finished, this, [done = std::move(done)] {
        if (done) done();
    });
    fadeAnimation_->start();
}

void KavrelModalHost::applyCardLook() {
    const double opacity = presence_ * appear_;
    const double scale = 0.96 + 0.04 * appear_;
    if (opacity >= 1 && scale >= 1) {
        if (effect_) card_->setGraphicsEffect(nullptr);
    } else {
        if (!effect_) {
            effect_ = new KavrelTransformEffect(card_);
            card_->setGraphicsEffect(effect_);
        }
        effect_->setOpacity(opacity);
        effect_->setScale(scale);
    }
    update();
}

QRectF KavrelModalHost::cardGeometryF() const { return QRectF(card_->geometry()); }

void KavrelModalHost::layoutCard() {
    const double available = std::max(0.0, width() - 2 * windowMargin);
    const int w = int(std::floor(std::min(options_.maxWidth, available)));
    int h = card_->hasHeightForWidth() ? card_->heightForWidth(w) : card_->sizeHint().height();
    if (h <= 0) h = card_->sizeHint().height();
    h = std::min(h, std::max(0, int(height() - 2 * windowMargin)));
    card_->setGeometry((width() - w) / 2, (height() - h) / 2, w, h);
}

void KavrelModalHost::resizeEvent(QResizeEvent*) { layoutCard(); }

bool KavrelModalHost::event(QEvent* event) {
    // The card is no part of a layout: when its content grows or shrinks, it is sized again here.
    if (event->type() == QEvent::LayoutRequest) layoutCard();
    return QWidget::event(event);
}

bool KavrelModalHost::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parentWidget() && event->type() == QEvent::Resize) {
        setGeometry(parentWidget()->rect());
        return false;
    }
    if (!live_) return false;
    const QEvent::Type type = event->type();
    if (type == QEvent::MouseButtonPress || type == QEvent::KeyPress) {
        auto* target = qobject_cast<QWidget*>(watched);
        if (target && target->window() == window()) lastInputByPointer_ = type == QEvent::MouseButtonPress;
    }
    if (type != QEvent::ShortcutOverride && type != QEvent::KeyPress && type != QEvent::KeyRelease &&
        type != QEvent::FocusIn) {
        return false;
    }
    // Only this window's widgets, and only while no newer dialog in it owns the keyboard.
    auto* widget = qobject_cast<QWidget*>(watched);
    if (!widget || widget->window() != window() || !ownsKeyboard()) return false;
    if (type == QEvent::FocusIn) {
        if (!holds(widget)) pullFocusInside();
        return false;
    }
    auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() == Qt::Key_Escape) {
        if (type == QEvent::ShortcutOverride) {
            // Keeps Escape from becoming a shortcut anywhere in the window; the key press follows.
            event->accept();
            return true;
        }
        if (type == QEvent::KeyPress) dismissByUser();
        return true;
    }
    if (type == QEvent::KeyPress && isTab(key)) {
        moveFocus(key->key() == Qt::Key_Tab && !(key->modifiers() & Qt::ShiftModifier));
        return true;
    }
    // Nothing behind the dimmed layer takes a key; what the dialog leaves unused still rises
    // to the widgets around it (a screen's own Return).
    return type != QEvent::ShortcutOverride && !holds(widget) && !widget->isAncestorOf(this);
}

void KavrelModalHost::mousePressEvent(QMouseEvent* event) {
    pressOnScrim_ = !cardGeometryF().contains(event->position());
    event->accept();
}

void KavrelModalHost::mouseReleaseEvent(QMouseEvent* event) {
    const bool onScrim = pressOnScrim_ && !cardGeometryF().contains(event->position());
    pressOnScrim_ = false;
    event->accept();
    if (onScrim) dismissByUser();
}

void KavrelModalHost::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(presence_);
    painter.fillRect(rect(), KavrelColor::scrim.color());
    // The card's shadow grows and fades with the card.
    const QRectF card = cardGeometryF();
    const double scale = 0.96 + 0.04 * appear_;
    painter.setOpacity(presence_ * appear_);
    painter.translate(card.center());
    painter.scale(scale, scale);
    painter.translate(-card.center());
    KavrelShadowPainter::paint(painter, KavrelShapes::continuousRect(card, cardRadius), KavrelShadow::e3, shadowCache_);
}

}  // namespace kavrel

#include "KavrelModalHost.moc"
