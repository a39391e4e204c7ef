#pragma once

#include "Kavrel/DesignSystem/KavrelPressMemory.hpp"

#include <QObject>
#include <QPointF>

#include <optional>

class QAbstractButton;
class QWidget;

namespace kavrel {

/// Keeps a button that has just taken another's place from acting on the rest of a
/// double-click that was meant for the one before it: "Stoppen en afronden" appearing where
/// "Pauzeren" was must not take the second click of a double-click on the pause.
///
/// Armed, the button ignores a click that the platform would count as the second of a
/// double-click begun before it appeared: one pressed within the double-click interval of the
/// press that led to its arrival and within the double-click distance of where that press was
/// made. Both presses are timed by their events' own timestamps, as the platform judges a
/// double-click: a UI thread held up between the two clicks, or one that handles the arrival
/// late, makes them no further apart. A screen that changes by itself under a resting pointer
/// takes its first click: that click comes later than the interval after the last press. A
/// pointer that has moved on, and the keyboard, act as ever: a key acts on the button the user
/// moved the focus to, not on whatever lies under the pointer.
class KavrelArrivalGuard final : public QObject {
    Q_OBJECT
public:
    /// Watches `button` (and is owned by it); not armed until `arm()`.
    explicit KavrelArrivalGuard(QAbstractButton* button);

    /// The button has just appeared in another's place: armed against the rest of the
    /// double-click of the last press, when there was one.
    void arm();
    /// Whether a press at `timestamp` (the event's, in milliseconds) at `position` (on the
    /// screen) would be ignored.
    bool ignores(quint64 timestamp, QPointF position) const;

    /// The guard of `button`, made on first use.
    static KavrelArrivalGuard* of(QAbstractButton* button);
    /// Arms every button in `screen`: the screen has just taken another's place.
    static void armWithin(QWidget* screen);
    /// Starts watching the application's presses, before the first arrival a click may lead
    /// to: a host of screens that arm calls it when it is made.
    static void watchPresses();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QAbstractButton* button_;
    std::optional<KavrelPressMemory::Press> armedBy_;
    /// A press was ignored: its release is too.
    bool ignoringRelease_ = false;
};

}  // namespace kavrel
