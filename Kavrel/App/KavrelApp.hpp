#pragma once

#include <QObject>
#include <QUrl>

#include <memory>

class QAction;
class QSocketNotifier;

namespace kavrel {

class AppEnvironment;
class AppModel;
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
/// Quitting (command, tray, signal) ends with the environment's shutdown, which pauses a
/// recording that still captures, with everything recorded kept; a quit from a command asks
/// first while a recording runs. Closing the window only hides it.
class KavrelApp final : public QObject {
    Q_OBJECT
public:
    KavrelApp();
    ~KavrelApp() override;

    /// Starts the application in this process, or hands the command line's address to the one
    /// that runs. Answers the exit status when this process should end at once.
    std::optional<int> launch();

    AppEnvironment& environment() const { return *environment_; }
    MainWindow& mainWindow() const { return *window_; }
    /// "Zoek naar updates…": the user's own update check.
    QAction* checkForUpdatesAction() const { return checkForUpdates_; }
    /// Quit, asking first while a recording runs (the tray's quit item uses it too).
    QAction* quitAction() const { return quit_; }

public slots:
    /// A quit that asks first while a recording runs.
    void requestQuit();

private:
    void installTerminationSignals();
    void finishLaunching();

    std::unique_ptr<SingleInstance> instance_;
    std::shared_ptr<AppEnvironment> environment_;
    std::unique_ptr<AppModel> model_;
    std::unique_ptr<OAuthController> oauth_;
    std::unique_ptr<MainWindow> window_;
    MenuBarTrayItem* trayItem_ = nullptr;
    std::unique_ptr<SoftwareUpdater> updater_;
    UpdatePrompt* updatePrompt_ = nullptr;
    QuitConfirmation* quitConfirmation_ = nullptr;
    QAction* checkForUpdates_ = nullptr;
    QAction* quit_ = nullptr;
    QSocketNotifier* signalNotifier_ = nullptr;
};

}  // namespace kavrel
