#pragma once

#include <QList>
#include <QPointer>
#include <QScrollArea>

namespace kavrel {

class KavrelFocusRing;

/// A frameless scroll area whose content shows the canvas beneath it, with the design system's
/// thin scroll bar (no arrows, a rounded handle in the palette's colours, both appearances).
///
/// `QScrollArea::setWidget` turns auto-fill on for the content, which paints the window colour
/// over the canvas (or, for translucent content, lets the page beneath show through a list that
/// should read as a card). `setContent` installs the content with auto-fill off, so no screen
/// has to remember to undo it.
///
/// The control with the keyboard focus stays in view: it is scrolled to when it gets the focus,
/// and again when the content's layout moves it (rows added above a field being typed in).
///
/// Content with controls of its own is reached through them. Content of text alone that does
/// not fit (a long note, a preview) makes the area itself a Tab stop with the focus ring drawn
/// inside its edge: the arrows, PageUp/PageDown, Space (Shift+Space back), Home and End scroll it.
class KavrelScrollArea : public QScrollArea {
    Q_OBJECT
public:
    explicit KavrelScrollArea(QWidget* parent = nullptr);
    ~KavrelScrollArea() override;

    /// Whether the area takes the keyboard focus itself (scrollable content without controls).
    bool isKeyboardStop() const { return focusPolicy() != Qt::NoFocus; }

    /// Installs `content` as the scrolled widget, resizable to the viewport, painting nothing of
    /// its own behind its children.
    void setContent(QWidget* content);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void follow(QWidget* focus);
    void keepFocusInView();
    bool holdsControl() const;
    void updateKeyboardStop();
    void scheduleKeyboardStopUpdate();

    // The focused control and its ancestors inside the content, whose moves move it.
    QList<QPointer<QWidget>> followed_;
    bool keepPending_ = false;
    bool stopUpdatePending_ = false;
    QMetaObject::Connection focusWatch_;
    KavrelFocusRing* focusRing_;
};

}  // namespace kavrel
