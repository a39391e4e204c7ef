#include "Kavrel/Features/Onboarding/OnboardingFrame.hpp"

#include "Kavrel/DesignSystem/KavrelColor.hpp"
#include "Kavrel/DesignSystem/KavrelScreenEnter.hpp"

#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QScrollBar>
#include "Kavrel/DesignSystem/KavrelScrollArea.hpp"
#include <QVBoxLayout>

namespace kavrel {

OnboardingFrame::OnboardingFrame(int width, QWidget* parent) : QWidget(parent) {
    // It paints every pixel of its own: what lies under it is not painted first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // A small window or a long step scrolls rather than squeezing the column.
    auto* scroll = new KavrelScrollArea(this);

    auto* page = new QWidget;
    auto* centring = new QHBoxLayout(page);
    centring->setContentsMargins(0, 0, 0, 0);
    auto* holder = new QWidget;
    holder->setObjectName(QStringLiteral("onboardingColumn"));
    holder->setFixedWidth(width + 48);
    holder_ = holder;
    holder->installEventFilter(this);
    column_ = new QVBoxLayout(holder);
    column_->setContentsMargins(24, 40, 24, 24);
    column_->setSpacing(0);
    centring->addStretch(1);
    centring->addWidget(holder);
    centring->addStretch(1);
    scroll->setContent(page);
    // The column stays centred on the page whether or not the scroll bar shows: while it does,
    // as much room is kept free on the other side.
    QScrollBar* bar = scroll->verticalScrollBar();
    connect(bar, &QScrollBar::rangeChanged, this, [centring, bar](int minimum, int maximum) {
        const int balance = maximum > minimum ? bar->sizeHint().width() : 0;
        if (centring->contentsMargins().left() != balance) centring->setContentsMargins(balance, 0, 0, 0);
    });

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(scroll);
}

bool OnboardingFrame::eventFilter(QObject* watched, QEvent* event) {
    // Wrapped text makes the column's height depend on its width; keep the whole column as its
    // floor, so a short window scrolls instead of squeezing the fields.
    if (watched == holder_ && (event->type() == QEvent::LayoutRequest || event->type() == QEvent::Show)) {
        const int needed = column_->hasHeightForWidth() ? column_->totalHeightForWidth(holder_->width())
                                                        : column_->totalMinimumSize().height();
        if (holder_->minimumHeight() != needed) holder_->setMinimumHeight(needed);
    }
    return QWidget::eventFilter(watched, event);
}

void OnboardingFrame::add(QWidget* block, int spaceAbove, std::optional<int> enterIndex) {
    if (spaceAbove != 0) column_->addSpacing(spaceAbove);
    column_->addWidget(block);
    if (enterIndex) entering_.emplace_back(kavrelScreenEnter(block, false, *enterIndex));
}

void OnboardingFrame::addFlexibleSpace(int minimum) {
    column_->addSpacing(minimum);
    column_->addStretch(1);
}

void OnboardingFrame::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    for (const auto& enter : entering_)
        if (enter) enter->setEntered(true);
}

void OnboardingFrame::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), KavrelColor::canvas.color());
}

}  // namespace kavrel
