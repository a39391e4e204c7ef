#pragma once

#include "Kavrel/Model/QuitStage.hpp"

#include <QObject>

#include <functional>

namespace kavrel {

class KavrelCopy;
class MainWindow;

/// Quitting while a recording is under way asks first, in words that fit where the recording
/// is: capturing (the quit pauses it), paused, or being finished after capture. Answered with
/// quit, the application ends and its shutdown keeps everything recorded, with the recovery
/// record written, so the next start finishes it; answered otherwise, nothing happens.
class QuitConfirmation final : public QObject {
    Q_OBJECT
public:
    /// `stage`: what a quit would do to the recording now; `quit` ends the application.
    QuitConfirmation(MainWindow& window, const KavrelCopy& copy, std::function<QuitStage()> stage,
                     std::function<void()> quit, QObject* parent = nullptr);

public slots:
    /// A quit from the menu, the tray or a shortcut.
    void request();

private:
    MainWindow& window_;
    const KavrelCopy& copy_;
    std::function<QuitStage()> stage_;
    std::function<void()> quit_;
};

}  // namespace kavrel
