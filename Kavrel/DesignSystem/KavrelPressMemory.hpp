#pragma once

#include "KavrelCore/Support/Clock.hpp"

#include <QObject>
#include <QPointF>

#include <memory>
#include <optional>

namespace kavrel {

/// Where and when the pointer was last pressed anywhere in the application, timed on the clock
/// the screens go by. A screen that takes another's place asks it whether a click led there: only
/// then can a second click be on its way.
class KavrelPressMemory final : public QObject {
    Q_OBJECT
public:
    struct Press {
        Date at;
        QPointF position;  ///< on the screen
    };

    /// Watches the application's presses, timed on `clock`, from now on. Asked again with
    /// another clock, it starts over on that one: a press timed on one clock says nothing on
    /// another.
    static void watch(const std::shared_ptr<const Clock>& clock);
    /// The last press seen, when it was timed on `clock`.
    static std::optional<Press> last(const Clock& clock);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    explicit KavrelPressMemory(QObject* application);
    static KavrelPressMemory* find();

    std::shared_ptr<const Clock> clock_;
    std::optional<Press> last_;
};

}  // namespace kavrel
