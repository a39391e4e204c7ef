#include "Kavrel/DesignSystem/KavrelModalHost.hpp"

#include "Kavrel/DesignSystem/KavrelColor.hpp"
#include "Kavrel/DesignSystem/KavrelIcon.hpp"
#include "Kavrel/DesignSystem/KavrelLabel.hpp"
#include "Kavrel/DesignSystem/KavrelMotion.hpp"
#include "Kavrel/DesignSystem/KavrelOverlayClaims.hpp"
#include "Kavrel/DesignSystem/KavrelPressable.hpp"
#include "Kavrel/DesignSystem/KavrelShadow.hpp"
#include "Kavrel/DesignSystem/KavrelShapes.hpp"
#include "Kavrel/DesignSystem/KavrelSurface.hpp"
#include "Kavrel/DesignSystem/KavrelTransformEffect.hpp"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <cmath>

namespace kavrel {
namespace {

constexpr double cardRadius = 32;
constexpr double windowMargin = 20;

}  // namespace

class KavrelModalHost::Card final : public KavrelSurface {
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

    auto* column = new QVBoxLayout(card_);
    column->setContentsMargins(28, 28, 28, 28);
    column->setSpacing(0);
    if (options_.eyebrow) {
        KavrelTextFormat eyebrow = KavrelTextFormat::inter(11, 700, false, 1.21);
        eyebrow.upperCase = true;
        auto* label = new KavrelLabel(*options_.eyebrow, eyebrow, KavrelColor::textSecondary);
        label->setWrapping(true);
        column->addWidget(label);
        column->addSpacing(8);
    }
    auto* titleRow = new QHBoxLayout();
    titleRow->setSpacing(12);
    auto* title = new KavrelLabel(options_.title, KavrelTextStyle::titleM, KavrelColor::textPrimary);
    title->setRuns({{options_.title, KavrelColor::textPrimary}, {options_.titleMark.value_or(QString()), KavrelColor::textSignal}});
    title->setWrapping(true);
    titleRow->addWidget(title, 1, Qt::AlignTop);
    titleRow->addWidget(close_, 0, Qt::AlignTop);
    column->addLayout(titleRow);
    if (options_.description) {
        column->addSpacing(8);
        auto* description = new KavrelLabel(*options_.description, KavrelTextStyle::body, KavrelColor::textSecondary);
        description->setWrapping(true);
        column->addWidget(description);
    }
    if (content) {
        column->addSpacing(20);
        column->addWidget(content);
    }
    if (!actions.isEmpty()) {
        column->addSpacing(24);
        auto* stack = new QVBoxLayout();
        stack->setSpacing(8);
        for (QWidget* action : actions) {
            const bool stretches = action->sizePolicy().horizontalPolicy() & QSizePolicy::ExpandFlag;
            if (stretches) stack->addWidget(action);
            else stack->addWidget(action, 0, Qt::AlignHCenter);
        }
        column->addLayout(stack);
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

KavrelModalHost::~KavrelModalHost() { disappear(); }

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
}

void KavrelModalHost::appear() {
    appeared_ = true;
    // Save focus, animate in, claim Escape.
    if (QApplication::activeWindow()) previousFocus_ = QApplication::focusWidget();
    if (KavrelMotion::reduceMotion()) {
        appear_ = 1;
        applyCardLook();
    } else {
        appearAnimation_->start();
    }
    KavrelOverlayClaims::claim();
    qApp->installEventFilter(this);
    live_ = true;
    card_->setFocus(Qt::OtherFocusReason);
}

void KavrelModalHost::disappear() {
    if (!live_) return;
    live_ = false;
    qApp->removeEventFilter(this);
    KavrelOverlayClaims::release();
    setAttribute(Qt::WA_TransparentForMouseEvents);
    if (previousFocus_ && QApplication::activeWindow()) previousFocus_->setFocus(Qt::OtherFocusReason);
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
    if (event->type() == QEvent::ShortcutOverride || event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() != Qt::Key_Escape) return false;
        if (event->type() == QEvent::ShortcutOverride) {
            // Keeps Escape from becoming a shortcut anywhere; the key press follows.
            event->accept();
            return true;
        }
        dismissByUser();
        return true;
    }
    return false;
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
    KavrelShadowPainter::paint(painter, KavrelShapes::continuousRect(card, cardRadius), KavrelShadow::e3);
}

}  // namespace kavrel
