#pragma once

#include <QObject>

#include <functional>

namespace kavrel {

class KavrelCopy;
class MainWindow;

/// Quitting while a recording runs asks first. Answered with quit, the application ends and
/// its shutdown pauses the recording with everything recorded on disk and the recovery record
/// written, so the next start can finish it; answered otherwise, nothing happens.
class QuitConfirmation final : public QObject {
    Q_OBJECT
public:
    /// `recordingLive`: whether a quit would cut a recording short; `quit` ends the application.
    QuitConfirmation(MainWindow& window, const KavrelCopy& copy, std::function<bool()> recordingLive,
                     std::function<void()> quit, QObject* parent = nullptr);

public slots:
    /// A quit from the menu, the tray or a shortcut.
    void request();

private:
    MainWindow& window_;
    const KavrelCopy& copy_;
    std::function<bool()> recordingLive_;
    std::function<void()> quit_;
};

}  // namespace kavrel
