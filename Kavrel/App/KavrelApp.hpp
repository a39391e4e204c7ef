#pragma once

#include "Kavrel/App/DeferredStarts.hpp"
#include "Kavrel/Model/AppEnvironment.hpp"
#include "KavrelCore/Support/UserDefaultsStore.hpp"

#include <QKeySequence>
#include <QList>
#include <QObject>
#include <QUrl>

#include <memory>
#include <optional>

class QAction;
class QSocketNotifier;

namespace kavrel {

class AppModel;
class DesktopOpener;
class KavrelFontWarmUp;
class MainWindow;
class MenuBarTrayItem;
class OAuthController;
class QuitConfirmation;
class SingleInstance;
class SoftwareUpdater;
class UpdatePrompt;

/// The application: one per process. Keeps the app to a single running instance, builds the
/// environment and the application model, declares the main window, its commands and the
/// tray item, finishes the launch, and ends cleanly on quit or a termination signal.
///
/// The stored session is read in the background: the Secret Service can keep a caller waiting
/// as long as the user takes to unlock the keyring. The environment, the model and the window's
/// content are built once it answers; the window shows its bare canvas if that takes longer
/// than `windowGrace`, so a start never looks hung.
///
/// Quitting (command, tray, termination signal, the end of the desktop session) ends the
/// process with the environment's shutdown, which pauses a recording that still captures, with
/// everything recorded kept; a quit from a command asks first while a recording runs. Closing
/// the window only hides it, and no window or panel can hold a quit back.
class KavrelApp final : public QObject {
    Q_OBJECT
public:
    /// How long the window waits for its content before it shows without.
    static constexpr int windowGrace = 400;  // ms

    explicit KavrelApp(AppEnvironment::Host host = AppEnvironment::Host::desktop());
    ~KavrelApp() override;

    /// Starts the application in this process, or hands the command line's address to the one
    /// that runs. Answers the exit status when this process should end at once.
    std::optional<int> launch();

    /// Whether the environment, the model and the window's content are built.
    bool isReady() const { return environment_ != nullptr; }
    /// Only once ready.
    AppEnvironment& environment() const { return *environment_; }
    MainWindow& mainWindow() const { return *window_; }
    /// "Zoek naar updates…": the user's own update check.
    QAction* checkForUpdatesAction() const { return checkForUpdates_; }
    /// Its key in the main window (a text field that has the focus keeps its own use of it).
    static QKeySequence checkForUpdatesShortcut();
    /// Quit, asking first while a recording runs (the tray's quit item uses it too).
    QAction* quitAction() const { return quit_; }
    /// Only once ready.
    AppModel& model() const { return *model_; }
    /// Built right after the window's first frame (absent before).
    MenuBarTrayItem* trayItem() const { return trayItem_; }
    /// Whether the desktop services nothing on the first screen shows (meeting detection, the
    /// device watcher, reachability, the wake signal) have been let start: right after the
    /// window's first frame.
    bool desktopServicesStarted() const { return deferredStarts_->isOpen(); }

public slots:
    /// A quit that asks first while a recording runs.
    void requestQuit();
    /// Ends the event loop at once, whatever windows and panels are shown; the environment's
    /// shutdown runs on the way out.
    void quitNow();

signals:
    /// The environment, the model and the window's content are built.
    void ready();

protected:
    /// Turns every quit the toolkit hears of (`QCoreApplication::quit`, the session manager's
    /// end of session) into `quitNow`: the toolkit's own quit gives up as soon as a window
    /// refuses to close, and the main window always refuses (it only hides).
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    /// Builds everything that needs the stored session, then shows the window (unless it has
    /// shown already: the user may have closed it since).
    void buildApplication();
    /// Builds what the first screen does not show (the tray, the updater and its prompt, the
    /// quit question), once: right after the window's first frame, or at once when something
    /// needs it sooner.
    void buildRest();
    /// The window's first frame is out (or none came in time): the held-back desktop services
    /// start and the rest is built.
    void afterFirstFrame();
    void installTerminationSignals();
    void removeTerminationSignals();
    void route(const QUrl& address);

    AppEnvironment::Host host_;
    AppEnvironment::Mode mode_{};
    QStringList schemes_;
    /// Addresses handed over before the application was built, delivered once it is.
    QList<QUrl> waitingAddresses_;
    /// The window came up bare while the keyring was read.
    bool shownBeforeReady_ = false;
    /// The application is built and `buildRest` waits for the window's first frame.
    bool restWaitsForFrame_ = false;

    std::shared_ptr<DeferredStarts> deferredStarts_ = std::make_shared<DeferredStarts>();
    /// From the building of the application to its first frame, the defaults it settles go to
    /// the preferences file in one write; nothing the user chooses can come before the frame.
    std::optional<UserDefaultsStore::WriteHold> startWrites_;
    std::unique_ptr<SingleInstance> instance_;
    std::shared_ptr<AppEnvironment> environment_;
    std::unique_ptr<AppModel> model_;
    /// Runs the desktop's opener for every address the app hands to the browser or the mail program.
    std::shared_ptr<DesktopOpener> desktopOpener_;
    std::unique_ptr<OAuthController> oauth_;
    std::unique_ptr<MainWindow> window_;
    // Readies the fonts while the stored session is read; gone once the application is built.
    std::unique_ptr<KavrelFontWarmUp> fontWarmUp_;
    MenuBarTrayItem* trayItem_ = nullptr;
    std::unique_ptr<SoftwareUpdater> updater_;
    UpdatePrompt* updatePrompt_ = nullptr;
    QuitConfirmation* quitConfirmation_ = nullptr;
    QAction* checkForUpdates_ = nullptr;
    QAction* quit_ = nullptr;
    QSocketNotifier* signalNotifier_ = nullptr;
};

}  // namespace kavrel
