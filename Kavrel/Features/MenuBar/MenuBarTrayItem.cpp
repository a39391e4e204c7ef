#include "Kavrel/Features/MenuBar/MenuBarTrayItem.hpp"

#include "Kavrel/DesignSystem/KavrelIcon.hpp"
#include "Platform/SystemLog.hpp"

#include <QCursor>
#include <QGuiApplication>
#include <QPainter>
#include <QScreen>
#include <QVBoxLayout>

namespace kavrel {

MenuBarTrayItem::MenuBarTrayItem(AppModel& model, MenuBarPopoverView::Actions actions, QObject* parent)
    : QObject(parent), model_(model), actions_(std::move(actions)), icon_(new QSystemTrayIcon(glyph(), this)) {
    icon_->setToolTip(QStringLiteral("Kavrey"));
    connect(icon_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::Context ||
            reason == QSystemTrayIcon::MiddleClick) {
            togglePopover(QCursor::pos());
        }
    });
    if (!QSystemTrayIcon::isSystemTrayAvailable()) {
        SystemLog("core").write(LogLevel::info,
                                "no system tray on this desktop: Kavrey is reached through its main window");
    }
    icon_->show();
}

MenuBarTrayItem::~MenuBarTrayItem() { delete popover_; }

QIcon MenuBarTrayItem::glyph() {
    QPixmap pixmap(44, 44);
    pixmap.setDevicePixelRatio(2);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    KavrelIcon::paint(painter, QRectF(0, 0, 16, 22), Lucide::audioWaveform, 15, QColor(0x6F, 0x6C, 0x66));
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor::fromRgb(255, 59, 48));
    painter.drawEllipse(QRectF(16, 14, 6, 6));
    painter.end();
    return QIcon(pixmap);
}

void MenuBarTrayItem::togglePopover(const QPoint& position) {
    if (popover_ && popover_->isVisible()) {
        popover_->close();
        return;
    }
    delete popover_;
    MenuBarPopoverView::Actions actions = actions_;
    QPointer<MenuBarTrayItem> self(this);
    actions.dismiss = [self] {
        if (self && self->popover_) self->popover_->close();
    };
    actions.openMainWindow = [self, open = actions_.openMainWindow] {
        if (self && self->popover_) self->popover_->close();
        if (open) open();
    };
    auto* window = new QWidget(nullptr, Qt::Popup | Qt::FramelessWindowHint);
    window->setObjectName(QStringLiteral("menuBarPopoverWindow"));
    window->setAttribute(Qt::WA_DeleteOnClose);
    auto* layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new MenuBarPopoverView(model_, actions, window));
    window->adjustSize();
    // Below and left of the pointer, kept inside the screen's usable area.
    QScreen* screen = QGuiApplication::screenAt(position);
    const QRect area = screen != nullptr ? screen->availableGeometry() : QRect(position, window->size());
    QPoint origin(position.x() - window->width() / 2, position.y() + 8);
    origin.setX(std::clamp(origin.x(), area.left(), std::max(area.left(), area.right() - window->width())));
    if (origin.y() + window->height() > area.bottom()) {
        origin.setY(std::max(area.top(), position.y() - 8 - window->height()));
    }
    window->move(origin);
    window->show();
    popover_ = window;
}

}  // namespace kavrel
