#include "Kavrel/Features/MenuBar/MenuBarTrayItem.hpp"

#include "Kavrel/Copy/KavrelCopy.hpp"
#include "Kavrel/Model/AppModel.hpp"
#include "Platform/SystemLog.hpp"

#include <QCursor>
#include <QGuiApplication>
#include <QScreen>
#include <QVBoxLayout>

namespace kavrel {

MenuBarTrayItem::MenuBarTrayItem(AppModel& model, MenuBarPopoverView::Actions actions, QObject* parent,
                                 DesktopSurfaces::TrayClick click)
    : QObject(parent), model_(model), actions_(std::move(actions)), click_(click),
      icon_(new QSystemTrayIcon(TrayGlyph::icon(TrayGlyph::State::idle), this)), menu_(std::make_unique<QMenu>()) {
    // A right click shows the menu (the tray host draws it from the exported copy).
    connect(icon_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::MiddleClick) clicked();
    });

    // The popover's actions. Every row stays where it is whatever the state, so a click meant
    // for one row never lands on the row that moved into its place.
    menu_->setObjectName(QStringLiteral("trayMenu"));
    const auto addRow = [this](const char* name, std::function<void()> action) {
        QAction* row = menu_->addAction(QString(), this, std::move(action));
        row->setObjectName(QString::fromLatin1(name));
        return row;
    };
    openAction_ = addRow("trayMenuOpen", [this] {
        if (actions_.openMainWindow) actions_.openMainWindow();
    });
    recordAction_ = addRow("trayMenuRecord", [this] {
        if (MenuBarPopoverView::canPauseOrStop(model_)) {
            MenuBarPopoverView::stopRecording(model_, actions_);
        } else if (MenuBarPopoverView::canStartRecording(model_)) {
            MenuBarPopoverView::startRecording(model_, actions_);
        }
    });
    pauseAction_ = addRow("trayMenuPause", [this] {
        if (MenuBarPopoverView::canPauseOrStop(model_)) MenuBarPopoverView::pauseOrResume(model_);
    });
    menu_->addSeparator();
    updatesAction_ = addRow("trayMenuUpdates", [this] {
        MenuBarPopoverView::Actions actions = actions_;
        actions.dismiss = [this] {
            if (popover_) popover_->close();
        };
        MenuBarPopoverView::checkForUpdates(model_, actions);
    });
    settingsAction_ = addRow("trayMenuSettings", [this] { MenuBarPopoverView::openSettings(model_, actions_); });
    menu_->addSeparator();
    quitAction_ = addRow("trayMenuQuit", [this] {
        if (popover_) popover_->close();
        if (actions_.quit) actions_.quit();
    });
    for (auto signal : {&AppModel::phaseChanged, &AppModel::isSignedInChanged}) {
        connect(&model_, signal, this, &MenuBarTrayItem::followModel);
    }
    connect(&KavrelCopy::shared(), &KavrelCopy::languageChanged, this, &MenuBarTrayItem::followModel);
    followModel();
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

void MenuBarTrayItem::clicked() {
    if (click_ == DesktopSurfaces::TrayClick::popover) {
        togglePopover(QCursor::pos());
    } else if (actions_.openMainWindow) {
        actions_.openMainWindow();
    }
}

void MenuBarTrayItem::followModel() {
    const bool recording = model_.menuBarShowsRecording();
    const bool paused = MenuBarPopoverView::showsPause(model_);
    const bool acts = MenuBarPopoverView::canPauseOrStop(model_);
    openAction_->setText(copy("mac.menubar_open"));
    recordAction_->setText(copy(recording ? "mac.menubar_stop" : "dashboard.start_recording"));
    recordAction_->setEnabled(acts || MenuBarPopoverView::canStartRecording(model_));
    pauseAction_->setText(copy(paused ? "mac.menubar_resume" : "mac.menubar_pause"));
    pauseAction_->setEnabled(acts);
    updatesAction_->setText(copy("mac.menubar_updates"));
    settingsAction_->setText(copy("dashboard.menu_settings"));
    quitAction_->setText(copy("mac.menubar_quit"));

    const TrayGlyph::State state = TrayGlyph::of(model_);
    if (state != glyphState_) {
        glyphState_ = state;
        icon_->setIcon(TrayGlyph::icon(state));
    }
    const QString name = QStringLiteral("Kavrey");
    icon_->setToolTip(state == TrayGlyph::State::idle
                          ? name
                          : name + QStringLiteral(" · ") +
                                copy(state == TrayGlyph::State::paused ? "common.recording_bar_paused"
                                                                       : "common.recording_bar_live"));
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
