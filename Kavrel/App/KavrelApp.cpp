#include "Kavrel/App/KavrelApp.hpp"

#include "Kavrel/Model/AppEnvironment.hpp"
#include "Kavrel/Model/AppModel.hpp"
#include "Kavrel/App/DesktopEntry.hpp"
#include "Kavrel/Copy/KavrelCopy.hpp"
#include "Kavrel/DesignSystem/KavrelFontWarmUp.hpp"
#include "Kavrel/App/LiveAppModelDesktop.hpp"
#include "Kavrel/App/MainWindow.hpp"
#include "Kavrel/Model/OAuthURLRouter.hpp"
#include "Kavrel/App/QuitConfirmation.hpp"
#include "Kavrel/Model/OAuthController.hpp"
#include "Kavrel/Features/Shared/ExternalLink.hpp"
#include "Kavrel/Features/Shell/MainWindowView.hpp"
#include "Kavrel/Features/Shared/UnopenedAddressNotice.hpp"
#include "Kavrel/Features/Onboarding/RootView.hpp"
#include "Kavrel/App/SingleInstance.hpp"
#include "Kavrel/Features/MenuBar/MenuBarTrayItem.hpp"
#include "Kavrel/Features/Shared/BackgroundCall.hpp"
#include "Kavrel/App/UpdatePrompt.hpp"
#include "Kavrel/Native/DesktopOpener.hpp"
#include "Kavrel/Native/NotificationService.hpp"
#include "Kavrel/Native/SoftwareUpdater.hpp"
#include "Kavrel/Native/ThemeService.hpp"
#include "KavrelCore/Auth/BackgroundSessionStore.hpp"
#include "KavrelCore/Networking/CurlHTTPClient.hpp"
#include "KavrelCore/Support/KeyValueStore.hpp"

#include <QAction>
#include <QApplication>
#include <QPointer>
#include <QSocketNotifier>
#include <QTimer>

#include <csignal>
#include <utility>
#include <fcntl.h>
#include <malloc.h>
#include <unistd.h>

namespace kavrel {

namespace {

/// The write end of the pipe the termination signals go through into the event loop.
int signalPipe[2] = {-1, -1};

// Start-up reads the catalogue, decodes images and runs short-lived loaders; what they freed
// stays in the allocator's pools unless handed back. Once the first screen's loads are over,
// it goes back to the system; and again once the screens of a sign-in or sign-out, which
// replace most of the window, have settled.
constexpr int settleBeforeTrim = 1500;  // ms after the first screen, or after signing in or out
// When the window shows no frame (closed, or on a display that never paints it), the rest of
// the application is built after this long all the same.
constexpr int restWithoutFrame = 1000;  // ms

void onTerminationSignal(int) {
    const char byte = 1;
    [[maybe_unused]] const auto written = ::write(signalPipe[1], &byte, 1);
}

}  // namespace

KavrelApp::KavrelApp(AppEnvironment::Host host) : host_(std::move(host)) {}

KavrelApp::~KavrelApp() {
    startWrites_.reset();
    removeTerminationSignals();
    if (qApp) qApp->removeEventFilter(this);
    // The window reads the model and the model calls the services: both go before the shutdown.
    delete trayItem_;
    trayItem_ = nullptr;
    window_.reset();
    oauth_.reset();
    model_.reset();
    if (environment_) environment_->shutdown();
    // The screens' background calls end before the services they hold go; the shutdown has
    // already aborted the waits that could keep them.
    BackgroundCall::finishAll();
}

std::optional<int> KavrelApp::launch() {
    mode_ = AppEnvironment::detectMode(host_);
    const auto launch = LaunchConfiguration::resolve(mode_, host_.propertyList, host_.dataHome);
    schemes_ = QStringList{QString::fromStdString(launch.config.oauthCallbackScheme()).toLower(),
                           QString::fromStdString(launch.config.urlScheme()).toLower()};

    instance_ = std::make_unique<SingleInstance>(SingleInstance::defaultRuntimeFolder(),
                                                 SingleInstance::ownFolderIn(QString::fromStdString(host_.dataHome.string())),
                                                 schemes_);
    const QString address = SingleInstance::addressArgument(QCoreApplication::arguments());
    switch (instance_->claim(address)) {
    case SingleInstance::Role::handedOver:
        return 0;
    case SingleInstance::Role::unreachable:
        qWarning("Kavrey already runs but does not answer.");
        return 1;
    case SingleInstance::Role::primary:
        break;
    }
    // The stored session is asked for first: the keyring answers while the window is built.
    const auto store = host_.sessionStore(launch.sessionService);
    host_.sessionStore = [store](const std::string&) { return store; };
    const auto background = std::dynamic_pointer_cast<BackgroundSessionStore>(store);
    // Called on the store's worker; the store lives until the environment's shutdown, after
    // this object has stopped taking events. The call arrives through the event loop, so after
    // the window below is built.
    if (background) {
        background->preload(
            [this] { QMetaObject::invokeMethod(this, &KavrelApp::buildApplication, Qt::QueuedConnection); });
    }
    // Written once the first frame is out: its only reader is a browser sign-in, which starts
    // from a screen.
    deferredStarts_->run([schemes = schemes_] {
        if (!DesktopEntry::install(DesktopEntry::defaultApplicationsFolder(), QCoreApplication::applicationFilePath(),
                                   schemes)) {
            qWarning("Kavrey: the desktop entry could not be written; browser sign-in cannot return to the app.");
        }
    });
    if (!address.isEmpty()) waitingAddresses_.append(QUrl(address, QUrl::StrictMode));

    window_ = std::make_unique<MainWindow>(KavrelCopy::shared(), MainWindow::ContentFactory{}, launch.mockServices);
    ThemeService::apply(host_.userDefaults->stringForKey("kavrel_theme"));
    connect(instance_.get(), &SingleInstance::activationRequested, window_.get(), &MainWindow::present);
    connect(instance_.get(), &SingleInstance::urlReceived, this, &KavrelApp::route);
    connect(qApp, &QCoreApplication::aboutToQuit, this, [this] {
        if (environment_) environment_->shutdown();
    });
    qApp->installEventFilter(this);
    installTerminationSignals();

    // The environment takes the store that is already reading.
    if (!background) {
        buildApplication();
        return std::nullopt;
    }
    // The UI thread has nothing to do until the keyring answers: meanwhile it makes the demo
    // marker and the window's canvas, and readies the fonts (the marker and the fonts wait for
    // the fonts being set up at the start).
    QTimer::singleShot(0, window_.get(), [window = window_.get()] { window->readyCanvas(); });
    fontWarmUp_ = std::make_unique<KavrelFontWarmUp>();
    QTimer::singleShot(windowGrace, window_.get(), [this] {
        if (isReady()) return;
        shownBeforeReady_ = true;
        window_->present();
    });
    return std::nullopt;
}

void KavrelApp::buildApplication() {
    if (environment_) return;
    fontWarmUp_.reset();
    // When the keyring answered before the UI thread was free (under X11 its connection takes
    // longer than the read), the canvas is filled now, beside the build below rather than in the
    // first paint after it. Done already when the answer came later.
    window_->readyCanvas();
    if (auto preferences = std::dynamic_pointer_cast<UserDefaultsStore>(host_.userDefaults)) {
        startWrites_.emplace(std::move(preferences));
    }
    environment_ = std::make_shared<AppEnvironment>(mode_, std::move(host_));
    const auto windows = makeDesktopWindowSource(*environment_, *deferredStarts_);
    model_ = std::make_unique<AppModel>(*environment_, makeLiveAppModelDesktop(*environment_, windows, deferredStarts_));
    KavrelCopy& copy = KavrelCopy::shared();

    // Every address goes to the desktop's opener; when none opens it, the main window says so
    // and offers the address to copy.
    desktopOpener_ = std::make_shared<DesktopOpener>();
    const ExternalLinkOpener openLink = desktopExternalLinkOpener(desktopOpener_);
    oauth_ = std::make_unique<OAuthController>(OAuthController::Dependencies{
        environment_->authService(), environment_->prepareCache(), environment_->logger(),
        std::make_shared<DesktopBrowserOpener>(desktopOpener_), [this] {
            if (window_) window_->present();
        },
        OAuthController::callbackAddress(environment_->config()), windows,
        [this](const QString& address) {
            if (window_) UnopenedAddressNotice::present(window_.get(), QUrl(address));
        },
        [model = model_.get()] { return model->isSignedIn(); }});
    oauth_->setOutcomeHandler([model = model_.get()](const OAuthOutcome& outcome) { model->handleOAuthOutcome(outcome); });

    window_->setContentFactory([this, openLink] {
        return new RootView(*model_, oauth_.get(), [this, openLink](AppModel& model) -> QWidget* {
            MainWindowHooks hooks;
            hooks.checkForUpdates = [this] {
                buildRest();
                updater_->checkForUpdates();
            };
            hooks.openLink = openLink;
            return new MainWindowView(model, std::move(hooks));
        });
    });
    // A click on one of the app's notices (the hand-over notice) brings the window forward.
    connect(&NotificationService::shared(), &NotificationService::activated, window_.get(), &MainWindow::present);
    // Coming back to the window checks the session and the update status; the window's first
    // activation, which comes before its first frame, checks once that frame is out.
    connect(window_.get(), &MainWindow::activated, model_.get(), [model = model_.get(), starts = deferredStarts_] {
        starts->run([model = QPointer<AppModel>(model)] {
            if (model) model->onAppForeground();
        });
    });
    checkForUpdates_ = new QAction(copy.text("mac.menu_check_updates"), this);
    checkForUpdates_->setObjectName(QStringLiteral("checkForUpdates"));
    // The window has no menu bar: the command is a shortcut of the window, and a row of its
    // footer menu.
    checkForUpdates_->setShortcut(checkForUpdatesShortcut());
    checkForUpdates_->setShortcutContext(Qt::WindowShortcut);
    quit_ = new QAction(copy.text("mac.menubar_quit"), this);
    quit_->setObjectName(QStringLiteral("quit"));
    // Written out: the standard key of some desktop themes has none for quitting.
    quit_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    quit_->setShortcutContext(Qt::ApplicationShortcut);
    window_->addAction(checkForUpdates_);
    window_->addAction(quit_);
    connect(&copy, &KavrelCopy::languageChanged, this, [this, &copy] {
        checkForUpdates_->setText(copy.text("mac.menu_check_updates"));
        quit_->setText(copy.text("mac.menubar_quit"));
    });

    connect(checkForUpdates_, &QAction::triggered, this, [this] {
        buildRest();
        updater_->checkForUpdates();
    });
    connect(quit_, &QAction::triggered, this, &KavrelApp::requestQuit);

    // A window that came up bare while the keyring was read has been the user's since: closed
    // in the meantime, it stays closed (the content filled in behind it).
    if (!shownBeforeReady_) window_->present();
    // The rest follows the first frame (see eventFilter), so the window shows sooner.
    restWaitsForFrame_ = true;
    QTimer::singleShot(window_->isVisible() ? restWithoutFrame : 0, this, &KavrelApp::afterFirstFrame);
    QTimer::singleShot(settleBeforeTrim, this, [] { malloc_trim(0); });
    connect(model_.get(), &AppModel::isSignedInChanged, this,
            [this] { QTimer::singleShot(settleBeforeTrim, this, [] { malloc_trim(0); }); });
    emit ready();
    for (const QUrl& address : std::exchange(waitingAddresses_, {})) route(address);
}

void KavrelApp::afterFirstFrame() {
    if (!environment_) return;
    restWaitsForFrame_ = false;
    startWrites_.reset();
    deferredStarts_->open();
    buildRest();
}

void KavrelApp::buildRest() {
    if (!environment_ || quitConfirmation_) return;
    restWaitsForFrame_ = false;
    KavrelCopy& copy = KavrelCopy::shared();
    const ExternalLinkOpener openLink = desktopExternalLinkOpener(desktopOpener_);
    updater_ = std::make_unique<SoftwareUpdater>(environment_->updateFeedURL(), environment_->config().appVersion(),
                                                 std::make_shared<CurlHTTPClient>(), environment_->clock());
    updatePrompt_ = new UpdatePrompt(*window_, copy, [openLink](const QUrl& page) { openLink(page); }, this);
    connect(updater_.get(), &SoftwareUpdater::checkFinished, this, [this](const SoftwareUpdater::Outcome& outcome) {
        updatePrompt_->show(outcome, updater_->currentVersion());
    });

    quitConfirmation_ = new QuitConfirmation(
        *window_, copy, [environment = environment_] { return environment->quitStage(); },
        [this] { quitNow(); }, this);

    trayItem_ = new MenuBarTrayItem(*model_,
                                    {[this] { window_->present(); }, {},
                                     [this] {
                                         if (updater_) updater_->checkForUpdates();
                                     },
                                     [this] { requestQuit(); }},
                                    this, DesktopSurfaces::ofThisProcess().trayClick, {window_.get()});
    updater_->checkForUpdatesAtLaunch();
}

QKeySequence KavrelApp::checkForUpdatesShortcut() { return QKeySequence(Qt::CTRL | Qt::Key_U); }

void KavrelApp::route(const QUrl& address) {
    if (!isReady()) {
        waitingAddresses_.append(address);
        return;
    }
    if (schemes_.contains(address.scheme().toLower())) OAuthURLRouter::shared().route(address);
}

void KavrelApp::requestQuit() {
    if (!environment_) {
        quitNow();  // nothing can be recording before the application is built
        return;
    }
    buildRest();
    quitConfirmation_->request();
}

void KavrelApp::quitNow() {
    // Not `quit()`: that first asks every window to close and gives up when one refuses or
    // shows again, which left a recording capturing behind a hidden window.
    QCoreApplication::exit(0);
}

bool KavrelApp::eventFilter(QObject* watched, QEvent* event) {
    // The toolkit's own quit arrives as this event: `QCoreApplication::quit()`, and the end of
    // the desktop session through the session manager. Left to the toolkit it asks every window
    // to close and gives up while one is still shown, and the main window stays when asked
    // (closing is not quitting): ended here, it quits as a confirmed quit does.
    if (event->type() == QEvent::Quit && watched == QCoreApplication::instance()) {
        quitNow();
        return true;
    }
    // The window's first frame is being painted: the rest is built once it has gone out.
    if (restWaitsForFrame_ && event->type() == QEvent::Paint) {
        const auto* widget = qobject_cast<QWidget*>(watched);
        if (widget != nullptr && widget->window() == window_.get()) {
            restWaitsForFrame_ = false;
            QTimer::singleShot(0, this, &KavrelApp::afterFirstFrame);
        }
    }
    return QObject::eventFilter(watched, event);
}

void KavrelApp::installTerminationSignals() {
    // A signal cannot wait for an answer: it ends the app at once, and the shutdown keeps
    // a running recording (paused, with its record) just as a confirmed quit does.
    if (::pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
    signalNotifier_ = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, this);
    connect(signalNotifier_, &QSocketNotifier::activated, this, [this] {
        char byte = 0;
        while (::read(signalPipe[0], &byte, 1) > 0) {
        }
        quitNow();
    });
    struct sigaction action {};
    action.sa_handler = onTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
        sigaction(signal, &action, nullptr);
    }
}

void KavrelApp::removeTerminationSignals() {
    if (!signalNotifier_) return;
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
        sigaction(signal, &action, nullptr);
    }
    delete signalNotifier_;
    signalNotifier_ = nullptr;
    for (int& end : signalPipe) {
        ::close(end);
        end = -1;
    }
}

}  // namespace kavrel
