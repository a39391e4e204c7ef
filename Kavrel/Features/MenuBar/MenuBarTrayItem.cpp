#include "Kavrel/Features/MenuBar/MenuBarTrayItem.hpp"

#include "Kavrel/Copy/KavrelCopy.hpp"
#include "Kavrel/Model/AppModel.hpp"
#include "Kavrel/Native/DesktopColorScheme.hpp"
#include "Kavrel/Native/ScreenWorkArea.hpp"
#include "Platform/SystemLog.hpp"

#include <QCoreApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QScreen>
#include <QVBoxLayout>
#include <QWindow>

#include <algorithm>

namespace kavrel {

MenuBarTrayItem::MenuBarTrayItem(AppModel& model, MenuBarPopoverView::Actions actions, QObject* parent,
                                 DesktopSurfaces::TrayClick click, TrayMenuPlacement placement, QString trayWatcher,
                                 std::chrono::milliseconds registrationTimeout)
    : QObject(parent), model_(model), actions_(std::move(actions)), click_(click), mainWindow_(placement.mainWindow),
      menuOnMainWindow_(placement.waylandSession || placement.platformName.startsWith(QLatin1String("wayland"))),
      nativeWayland_(placement.platformName.startsWith(QLatin1String("wayland"))),
      waylandSession_(placement.waylandSession || nativeWayland_), environment_(std::move(placement.environment)),
      menu_(std::make_unique<QMenu>()), desktopScheme_(new DesktopColorScheme(QDBusConnection::sessionBus(), this)) {
    if (nativeWayland_) firstInput_ = new FirstInputWatch(this);
    glyphHint_ = schemeHint();
    connect(desktopScheme_, &DesktopColorScheme::changed, this, &MenuBarTrayItem::followModel);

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
    for (auto signal : {&AppModel::phaseChanged, &AppModel::isSignedInChanged, &AppModel::onboardingStepChanged}) {
        connect(&model_, signal, this, &MenuBarTrayItem::followModel);
    }
    connect(&KavrelCopy::shared(), &KavrelCopy::languageChanged, this, &MenuBarTrayItem::followModel);

    // The item on the bus hears where a click was; Qt's tray icon stands in where no host
    // listens, until one comes (a bar started after the app).
    const bool hostPresent = StatusNotifierItem::watcherPresent(trayWatcher);
    statusItem_ = new StatusNotifierItem(QCoreApplication::applicationName(), QStringLiteral("Kavrey"), menu_.get(),
                                         std::move(trayWatcher), this, registrationTimeout);
    connect(statusItem_, &StatusNotifierItem::activated, this, &MenuBarTrayItem::clicked);
    connect(statusItem_, &StatusNotifierItem::secondaryActivated, this, &MenuBarTrayItem::clicked);
    connect(statusItem_, &StatusNotifierItem::contextMenuRequested, this, &MenuBarTrayItem::showMenuAt);
    connect(statusItem_, &StatusNotifierItem::registeredChanged, this, [this](bool registered) {
        if (!registered || icon_ == nullptr) return;
        delete icon_;
        icon_ = nullptr;
    });
    // A host that will not take the item would leave the user without an icon at all. No
    // watcher on the bus (the name has no owner) is no refusal: Qt's icon is there already, or
    // the watcher went away between the look and the call; nor is a connection the bus ended,
    // which the item logs itself before it connects again.
    connect(statusItem_, &StatusNotifierItem::registrationRefused, this, [this](const QString& errorName) {
        if (errorName != QLatin1String("org.freedesktop.DBus.Error.ServiceUnknown") &&
            errorName != QLatin1String("org.freedesktop.DBus.Error.Disconnected")) {
            SystemLog("core").write(LogLevel::warn, "the tray host refused Kavrey's tray item (" +
                                                        errorName.toStdString() + "): Qt's tray icon stands in");
        }
        if (icon_ != nullptr) return;
        showFallbackIcon();
        showGlyph();
    });
    followModel();
    if (!hostPresent) showFallbackIcon();
    showGlyph();
}

void MenuBarTrayItem::showFallbackIcon() {
    icon_ = new QSystemTrayIcon(this);
    // A right click shows the menu. Most tray hosts draw it themselves from the exported copy;
    // those that only report the click leave it to the item.
    connect(icon_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::MiddleClick) clicked();
        if (reason == QSystemTrayIcon::Context) showMenu();
    });
    icon_->setContextMenu(menu_.get());
    if (!QSystemTrayIcon::isSystemTrayAvailable()) {
        SystemLog("core").write(LogLevel::info,
                                "no system tray on this desktop: Kavrey is reached through its main window");
    }
}

void MenuBarTrayItem::showGlyph() {
    statusItem_->setImages(
        {TrayGlyph::image(glyphState_, 22, glyphHint_), TrayGlyph::image(glyphState_, 44, glyphHint_)});
    statusItem_->setToolTip(toolTip_);
    if (icon_ == nullptr) return;
    icon_->setIcon(TrayGlyph::icon(glyphState_, glyphHint_));
    icon_->setToolTip(toolTip_);
    icon_->show();
}

MenuBarTrayItem::~MenuBarTrayItem() {
    delete popover_;
    delete menuInWindow_;
    // The item on the bus and the icon let go of the menu before the menu goes.
    delete statusItem_;
    delete icon_;
}

void MenuBarTrayItem::clicked(QPoint position) {
    if (click_ == DesktopSurfaces::TrayClick::popover) {
        togglePopover(takesHostPoint(position) ? position : QCursor::pos());
    } else if (actions_.openMainWindow) {
        actions_.openMainWindow();
    }
}

bool MenuBarTrayItem::takesHostPoint(QPoint position) const {
    // A host that knows no point passes 0,0. On native Wayland the compositor places every
    // window; on X11 and XWayland the point is in the screens' own coordinates, where the host
    // knows them: waybar, itself on Wayland, passes the click's place inside the icon (6,12).
    if (position.isNull() || nativeWayland_) return false;
    QScreen* screen = QGuiApplication::screenAt(position);
    if (screen == nullptr) return false;
    // On X11 the app knows the pointer, and the click was where it is.
    if (!waylandSession_ && (QCursor::pos() - position).manhattanLength() <= hostPointReach) return true;
    // Elsewhere the point is the bar's only where no window may go.
    const QRect area = usableArea(*screen);
    if (area.contains(position)) return false;
    // A point inside the icon lies in the screen's top left corner, on the bar there where one
    // runs along the top or the left: a tray's icons are not in that corner.
    const QRect geometry = screen->geometry();
    const int barDepth = std::max(area.top() - geometry.top(), area.left() - geometry.left());
    return position.x() - geometry.left() >= barDepth || position.y() - geometry.top() >= barDepth;
}

QRect MenuBarTrayItem::usableArea(QScreen& screen) const { return ScreenWorkArea::of(screen, environment_); }

void MenuBarTrayItem::showMenuAt(QPoint position) {
    if (menu_->isVisible()) return;
    if (!takesHostPoint(position)) {
        showMenu();
        return;
    }
    // Opened on the main window before, the menu stands by itself now, at the click.
    if (menu_->windowHandle() != nullptr) menu_->windowHandle()->setTransientParent(nullptr);
    menu_->popup(position);
}

void MenuBarTrayItem::showMenu() {
    // A menu already open (the X11 tray's own) stays where it is.
    if (menu_->isVisible()) return;
    if (!menuOnMainWindow_) {
        menu_->popup(QCursor::pos());
        return;
    }
    // On a Wayland session the pointer on the bar is unknown to the app (XWayland reports where
    // it last left an X11 window), and on native Wayland a window of the app's own comes up
    // wherever the compositor likes (a titled window mid-screen, or tiled over the workspace):
    // the menu opens on the main window, brought forward, near its corner, as its transient.
    if (actions_.openMainWindow) actions_.openMainWindow();
    openMenuOnMainWindow();
}

void MenuBarTrayItem::openMenuOnMainWindow() {
    QWidget* topLevel = mainWindow_ ? mainWindow_->window() : nullptr;
    QWindow* window = topLevel != nullptr ? topLevel->windowHandle() : nullptr;
    if (window == nullptr || !mainWindow_->isVisible()) return;
    // A window just shown again is not on screen yet: the menu follows once it is.
    if (!window->isExposed()) {
        if (menuAwaits_ != window) {
            if (menuAwaits_) menuAwaits_->removeEventFilter(this);
            menuAwaits_ = window;
            window->installEventFilter(this);
        }
        return;
    }
    // On native Wayland, before any input, Qt cannot make the menu a popup at the window: the
    // rows show inside the window instead.
    if (firstInput_ != nullptr && !firstInput_->seen()) {
        if (menuInWindow_ && menuInWindow_->parentWidget() != topLevel) delete menuInWindow_;
        if (!menuInWindow_) menuInWindow_ = new TrayMenuInWindow(*menu_, topLevel);
        if (!menuInWindow_->isVisible()) menuInWindow_->showAt(QPoint(16, 16));
        return;
    }
    if (menuInWindow_) menuInWindow_->hide();
    menu_->winId();
    menu_->windowHandle()->setTransientParent(window);
    menu_->popup(mainWindow_->window()->mapToGlobal(QPoint(16, 16)));
}

bool MenuBarTrayItem::eventFilter(QObject* watched, QEvent* event) {
    auto* window = qobject_cast<QWindow*>(watched);
    if (window != nullptr && window == menuAwaits_ && event->type() == QEvent::Expose && window->isExposed()) {
        window->removeEventFilter(this);
        menuAwaits_ = nullptr;
        if (!menu_->isVisible()) openMenuOnMainWindow();
    }
    return QObject::eventFilter(watched, event);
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
    settingsAction_->setEnabled(MenuBarPopoverView::canOpenSettings(model_));
    quitAction_->setText(copy("mac.menubar_quit"));

    const QString name = QStringLiteral("Kavrey");
    const TrayGlyph::State state = TrayGlyph::of(model_);
    toolTip_ = state == TrayGlyph::State::idle
                   ? name
                   : name + QStringLiteral(" · ") +
                         copy(state == TrayGlyph::State::paused ? "common.recording_bar_paused"
                                                                : "common.recording_bar_live");
    const std::optional<KavrelScheme> hint = schemeHint();
    const bool glyphChanged = state != glyphState_ || hint != glyphHint_;
    glyphState_ = state;
    glyphHint_ = hint;
    // Drawn again only when it looks different; the tooltip is cheap and checked where it goes.
    if (glyphChanged) {
        showGlyph();
    } else if (statusItem_ != nullptr) {
        statusItem_->setToolTip(toolTip_);
        if (icon_ != nullptr) icon_->setToolTip(toolTip_);
    }
}

QPoint MenuBarTrayItem::popoverOrigin(const QPoint& pointer, const QSize& size, const QRect& area) {
    // Centred below the pointer, or above it where there is no room below; then kept inside the
    // usable area on every side, clear of the panel the pointer is on wherever that panel sits.
    QPoint origin(pointer.x() - size.width() / 2, pointer.y() + 8);
    if (origin.y() + size.height() > area.bottom() + 1) origin.setY(pointer.y() - 8 - size.height());
    origin.setX(std::clamp(origin.x(), area.left(), std::max(area.left(), area.right() + 1 - size.width())));
    origin.setY(std::clamp(origin.y(), area.top(), std::max(area.top(), area.bottom() + 1 - size.height())));
    return origin;
}

std::optional<KavrelScheme> MenuBarTrayItem::schemeHint() const {
    switch (desktopScheme_->preference()) {
        case DesktopColorScheme::Preference::dark: return KavrelScheme::dark;
        case DesktopColorScheme::Preference::light: return KavrelScheme::light;
        case DesktopColorScheme::Preference::none: break;
    }
    return std::nullopt;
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
    QScreen* screen = QGuiApplication::screenAt(position);
    const QRect area = screen != nullptr ? usableArea(*screen) : QRect(position, window->size());
    window->move(popoverOrigin(position, window->size(), area));
    window->show();
    popover_ = window;
}

}  // namespace kavrel
