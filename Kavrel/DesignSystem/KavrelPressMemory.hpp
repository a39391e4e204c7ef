#pragma once

#include <QObject>
#include <QPointF>

#include <optional>

namespace kavrel {

/// Where and when the pointer was last pressed anywhere in the application, timed by the press
/// itself (the window system's timestamp of the input event), not by when the UI thread came to
/// handle it. A screen that takes another's place asks it whether a click led there: only then
/// can a second click be on its way.
class KavrelPressMemory final : public QObject {
    Q_OBJECT
public:
    struct Press {
        quint64 timestamp = 0;  ///< the event's own, in milliseconds
        QPointF position;       ///< on the screen
    };

    /// Watches the application's presses from now on (once however often it is asked).
    static void watch();
    /// The last press seen.
    static std::optional<Press> last();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    explicit KavrelPressMemory(QObject* application);
    static KavrelPressMemory* find();

    std::optional<Press> last_;
};

}  // namespace kavrel
