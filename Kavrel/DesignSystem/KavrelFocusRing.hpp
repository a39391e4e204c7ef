#pragma once

#include "Kavrel/DesignSystem/KavrelRoom.hpp"

#include <QObject>
#include <QPainterPath>
#include <QPointer>
#include <functional>

class QWidget;

namespace kavrel {

class KavrelTween;

/// The keyboard focus ring of a control: a 2-point band in `focusRing` that fades in over 0.12 s
/// while the control has the keyboard focus (at once under reduced motion).
///
/// Qt clips a widget's painting to its own rectangle, and most rings lie outside the control
/// (1 to 3 points beyond its edge, as the text field's), so the band is its own widget: laid
/// over the control in the nearest ancestor with room for it, following the control's place
/// and visibility, taking no input. A control with no room around it at all (flush with the
/// window's edge) gets its ring inside its own edge instead.
///
/// The ring shows for focus that came from the keyboard or the program (Tab, a restored focus,
/// a dialog handing it back); focus from a click shows none until the next key press, as the
/// pointer already says where the user is. A window or a menu taking the focus for a moment
/// changes nothing.
class KavrelFocusRing final : public QObject {
    Q_OBJECT
public:
    /// The shape the ring follows, in the control's coordinates. The ring is a 2-point band 1 to
    /// 3 points outside it, as the text field's ring, or with `inside` 1 to 3 points inside its
    /// edge (rows that fill their group have no room outside).
    struct Outline {
        QPainterPath path;
        bool inside = false;
    };
    /// Asked again whenever the control moves or changes size. A control whose outline comes
    /// from its own virtual functions deletes its ring in its destructor, before QWidget's
    /// destructor sends its last events.
    using Shape = std::function<Outline()>;

    KavrelFocusRing(QWidget* control, Shape shape);
    ~KavrelFocusRing() override;

    /// Whether the ring is on screen (fading in or shown).
    bool isShown() const;
    /// The ring's current opacity, 0 to 1.
    double opacity() const;
    /// The ring's widget while it exists (tests look at where it lies).
    QWidget* band() const;
    /// Asks for the outline again: it changed without the control moving or changing size
    /// (another link of a text has the focus now).
    void reshape();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    class Band;

    void focusIn(Qt::FocusReason reason);
    void focusOut(Qt::FocusReason reason);
    void setWanted(bool wanted);
    void place();

    QWidget* control_;
    Shape shape_;
    QPointer<Band> band_;
    KavrelAncestorWatch ancestors_{this};
    bool visibleFocus_ = false;
    bool wanted_ = false;
};

}  // namespace kavrel
