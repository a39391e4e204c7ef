#pragma once

#include "Kavrel/Native/SoftwareUpdater.hpp"

#include <QObject>
#include <QUrl>

#include <functional>

namespace kavrel {

class KavrelCopy;
class MainWindow;

/// Tells the user what an update check found: a newer version (with a button to its download
/// page in the browser), and for the user's own check also "up to date" or "could not check".
class UpdatePrompt final : public QObject {
    Q_OBJECT
public:
    /// `openInBrowser` opens the download page (an https address only).
    UpdatePrompt(MainWindow& window, const KavrelCopy& copy, std::function<void(const QUrl&)> openInBrowser,
                 QObject* parent = nullptr);

public slots:
    void show(const kavrel::SoftwareUpdater::Outcome& outcome, const QString& currentVersion);

private:
    MainWindow& window_;
    const KavrelCopy& copy_;
    std::function<void(const QUrl&)> openInBrowser_;
};

}  // namespace kavrel
