#pragma once

#include "Kavrel/DesignSystem/KavrelShadowCache.hpp"

#include <QList>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>

class QVariantAnimation;

namespace kavrel {

class KavrelFittedScrollArea;
class KavrelLabel;
class KavrelTransformEffect;

/// Every dialog's card and behaviour, laid over the whole of its parent: a dimmed layer, and
/// centred on it a card with eyebrow, title (with an optional red mark), close button,
/// description, the dialog's content and a column of actions.
///
/// While shown it owns the keyboard of its window: every Escape key press there is swallowed, and
/// closes the dialog (through `onDismiss`) when it is dismissible; Tab and Shift+Tab go round the
/// dialog's own controls; nothing behind the dimmed layer gets a key or keeps the focus; other
/// keys reach the focused control. Other windows are left alone. A click on the dimmed layer or
/// the close button also closes a dismissible dialog. It counts itself in `KavrelOverlayClaims`,
/// takes the keyboard focus and gives it back to the widget that had it when it disappears.
/// With two dialogs in one window, the newer one owns the keyboard. A dialog with a text field
/// opens with the focus in its first one, else on its default action when it names one; closed
/// with the pointer, it hands the focus back
/// without a focus ring (the pointer already says where the user is).
///
/// The description and the content scroll when the card is taller than its window (title and
/// actions stay in view), unless the content scrolls by itself.
class KavrelModalHost final : public QWidget {
    Q_OBJECT
public:
    struct Options {
        QString title;
        std::optional<QString> titleMark;
        std::optional<QString> eyebrow;
        std::optional<QString> description;
        double maxWidth = 440;
        bool dismissible = true;
        /// The place, among the actions, of the one that has the focus when the dialog opens (so
        /// Return presses it); none: the dialog's first text field, else the card itself.
        std::optional<int> defaultAction;
    };

    /// `content` may be null; `actions` are stacked top to bottom, centred, 8 points apart.
    KavrelModalHost(Options options, std::function<void()> onDismiss, QWidget* content, QList<QWidget*> actions,
                    QWidget* parent);
    ~KavrelModalHost() override;

    const Options& options() const { return options_; }
    /// Whether the close control, a click beside the card and Escape close the dialog; read at
    /// the moment of the click or key press.
    void setDismissible(bool dismissible);
    QWidget* card() const;
    QWidget* closeButton() const;
    /// The scroll area of the description and content; none when there are neither, or when the
    /// content scrolls by itself.
    KavrelFittedScrollArea* bodyScroll() const { return bodyScroll_; }

    /// Whether the host is between appearing and disappearing (claim and key handling live).
    bool isLive() const { return live_; }
    /// Ends the host's presence: key handling removed, claim released, focus handed back.
    /// Presenters call it when the dialog starts to leave; it runs once. Hiding the host (or
    /// a widget around it) does the same until it is shown again.
    void disappear();
    /// The dialog's controls that Tab goes round, in order.
    QList<QWidget*> tabStops() const;
    /// The widget the focus goes back to when the dialog disappears.
    QWidget* previousFocus() const { return previousFocus_; }

    /// How present the whole host is, 0 to 1: its presenter's fade.
    void setPresence(double presence);
    double presence() const { return presence_; }
    /// Fades the whole host to `presence` over 0.12 s (at once under reduced motion), then runs
    /// `done`.
    void fadeTo(double presence, std::function<void()> done = {});
    /// The card's appear animation: scale (0.96 to 1) and opacity (0 to 1), 1 when done.
    double appearProgress() const { return appear_; }

    void dismissByUser();

    /// The bytes its card's shadow images take: none while it is hidden (for tests).
    qsizetype shadowBytes() const { return shadowCache_.bytes(); }

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    class Card;
    class CloseButton;

    void appear();
    void takeKeyboard();
    void releaseKeyboard();
    bool ownsKeyboard() const;
    bool holds(const QWidget* widget) const;
    void moveFocus(bool forward);
    void pullFocusInside();
    void layoutCard();
    void applyCardLook();
    QRectF cardGeometryF() const;

    Options options_;
    std::function<void()> onDismiss_;
    Card* card_;
    CloseButton* close_;
    KavrelFittedScrollArea* bodyScroll_ = nullptr;
    QList<QPointer<QWidget>> actions_;
    QPointer<QWidget> previousFocus_;
    QPointer<KavrelTransformEffect> effect_;
    QVariantAnimation* appearAnimation_;
    QVariantAnimation* fadeAnimation_;
    // The card's shadow images: its own, gone with the dialog (or while it is hidden).
    KavrelShadowCache shadowCache_;
    double appear_ = 0;
    double presence_ = 1;
    bool appeared_ = false;
    bool live_ = false;
    bool ended_ = false;
    bool pressOnScrim_ = false;
    // Whether the last press in the window, while the dialog was live, came from the pointer.
    bool lastInputByPointer_ = false;
};

}  // namespace kavrel
