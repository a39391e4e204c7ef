#include "Kavrel/Features/MenuBar/MenuBarTrayItem.hpp"

#include "Kavrel/Copy/KavrelCopy.hpp"
#include "Kavrel/DesignSystem/AppGlyph.hpp"
#include "Kavrel/Model/AppModel.hpp"
#include "Platform/SystemLog.hpp"

#include <QCursor>
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
#include <QVBoxLayout>

namespace kavrel {

MenuBarTrayItem::MenuBarTrayItem(AppModel& model, MenuBarPopoverView::Actions actions, QObject* parent)
    : QObject(parent), model_(model), actions_(std::move(actions)), icon_(new QSystemTrayIcon(glyph(), this)),
      menu_(std::make_unique<QMenu>()) {
    icon_->setToolTip(QStringLiteral("Kavrey"));
    // A right click shows the menu (the tray host draws it from the exported copy).
    connect(icon_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::MiddleClick) {
            togglePopover(QCursor::pos());
        }
    });

    // The same actions as the popover's rows and buttons.
    menu_->setObjectName(QStringLiteral("trayMenu"));
    openAction_ = menu_->addAction(QString(), this, [this] {
        if (actions_.openMainWindow) actions_.openMainWindow();
    });
    openAction_->setObjectName(QStringLiteral("trayMenuOpen"));
    recordAction_ = menu_->addAction(QString(), this, [this] {
        if (model_.menuBarShowsRecording()) {
            MenuBarPopoverView::stopRecording(model_, actions_);
        } else if (MenuBarPopoverView::canStartRecording(model_)) {
            MenuBarPopoverView::startRecording(model_, actions_);
        }
    });
    recordAction_->setObjectName(QStringLiteral("trayMenuRecord"));
    menu_->addSeparator();
    quitAction_ = menu_->addAction(QString(), this, [this] {
        if (popover_) popover_->close();
        if (actions_.quit) actions_.quit();
    });
    quitAction_->setObjectName(QStringLiteral("trayMenuQuit"));
    for (auto signal : {&AppModel::phaseChanged, &AppModel::isSignedInChanged}) {
        connect(&model_, signal, this, &MenuBarTrayItem::updateMenu);
    }
    connect(&KavrelCopy::shared(), &KavrelCopy::languageChanged, this, &MenuBarTrayItem::updateMenu);
    updateMenu();
    icon_->setContextMenu(menu_.get());
    if (!QSystemTrayIcon::isSystemTrayAvailable()) {
        SystemLog("core").write(LogLevel::info,
                                "no system tray on this desktop: Kavrey is reached through its main window");
    }
    icon_->show();
}

MenuBarTrayItem::~MenuBarTrayItem() {
    delete popover_;
    // The icon lets go of the menu before the menu goes.
    delete icon_;
}

void MenuBarTrayItem::updateMenu() {
    openAction_->setText(copy("mac.menubar_open"));
    quitAction_->setText(copy("mac.menubar_quit"));
    const bool recording = model_.menuBarShowsRecording();
    recordAction_->setText(copy(recording ? "mac.menubar_stop" : "dashboard.start_recording"));
    recordAction_->setVisible(recording || MenuBarPopoverView::canStartRecording(model_));
    // As the popover's stop button: not while the recording resumes.
    recordAction_->setEnabled(model_.phase() != RecordingPhase::resuming);
}

QIcon MenuBarTrayItem::glyph() {
    QPixmap pixmap = QPixmap::fromImage(AppGlyph::image(44));
    pixmap.setDevicePixelRatio(2);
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
