#pragma once

#include "KavrelCore/Support/Clock.hpp"

#include <QObject>
#include <QPointF>

#include <memory>
#include <optional>

class QAbstractButton;
class QWidget;

namespace kavrel {

/// Keeps a button that has just taken another's place from acting on the rest of a
/// double-click that was meant for the one before it: "Stoppen en afronden" appearing where
/// "Pauzeren" was must not take the second click of a double-click on the pause.
///
/// Armed, the button ignores a click that the platform would count as the second of a
/// double-click begun before it appeared: one within the double-click interval of the press that
/// led to its arrival (timed on the clock it is given, by `KavrelPressMemory`) and within the
/// double-click distance of where that press was made. It is armed only when such a press came
/// just before: a screen that changes by itself under a resting pointer takes its first click,
/// however soon. A pointer that has moved on, and the keyboard, act as ever: a key acts on the
/// button the user moved the focus to, not on whatever lies under the pointer.
class KavrelArrivalGuard final : public QObject {
    Q_OBJECT
public:
    /// Watches `button` (and is owned by it); not armed until `arm()`.
    KavrelArrivalGuard(QAbstractButton* button, std::shared_ptr<const Clock> clock);

    /// The button has just appeared in another's place: armed when a press came within the
    /// double-click interval before, against the rest of its double-click.
    void arm();
    /// Whether a click where that press was made would be ignored now.
    bool isArmed() const;

    /// The guard of `button`, made on first use.
    static KavrelArrivalGuard* of(QAbstractButton* button, std::shared_ptr<const Clock> clock);
    /// Arms every button in `screen`: the screen has just taken another's place.
    static void armWithin(QWidget* screen, const std::shared_ptr<const Clock>& clock);
    /// Starts timing the application's presses on `clock`, before the first arrival a click
    /// may lead to: a host of screens that arm calls it when it is made.
    static void watchPresses(const std::shared_ptr<const Clock>& clock);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QAbstractButton* button_;
    std::shared_ptr<const Clock> clock_;
    std::optional<Date> until_;
    Date armedAt_{};
    QPointF pointer_;
};

}  // namespace kavrel
