#pragma once

#include <QList>
#include <QPointer>
#include <QRect>
#include <QWidget>

namespace kavrel {

/// Where a drawing that reaches beyond a control's edges (a focus ring, a hover growth) can lie
/// whole. Qt clips every widget to its parent, so such a drawing is a widget of its own, laid in
/// the nearest ancestor of the control with room for it.
namespace KavrelRoom {

struct Host {
    QWidget* widget = nullptr;  ///< the ancestor the drawing lies in; none without a parent
    QRect rect;                 ///< the needed rectangle in its coordinates
    bool fits = false;          ///< false: no ancestor holds it whole, and `widget` is the last one tried
};

/// The nearest ancestor of `control`, its parent first, whose rectangle holds `needed` (given in
/// the control's coordinates). It never climbs past a window, nor out of a scroll area's
/// viewport, which clips what it shows.
Host find(const QWidget* control, const QRect& needed);

}  // namespace KavrelRoom

/// Watches the ancestors between a control and the host of its drawing: they move the control
/// without moving the drawing, so the drawing's owner hears of their moves through its filter.
class KavrelAncestorWatch {
public:
    explicit KavrelAncestorWatch(QObject* filter) : filter_(filter) {}
    ~KavrelAncestorWatch();

    /// Watches the ancestors of `control` below `host`, and lets go of any others.
    void watch(const QWidget* control, const QWidget* host);

private:
    QObject* filter_;
    QList<QPointer<QWidget>> watched_;
};

}  // namespace kavrel
