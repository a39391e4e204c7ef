#pragma once

#include <QScrollArea>

namespace kavrel {

/// A frameless scroll area whose content shows the canvas beneath it, with the design system's
/// thin scroll bar (no arrows, a rounded handle in the palette's colours, both appearances).
///
/// `QScrollArea::setWidget` turns auto-fill on for the content, which paints the window colour
/// over the canvas (or, for translucent content, lets the page beneath show through a list that
/// should read as a card). `setContent` installs the content with auto-fill off, so no screen
/// has to remember to undo it.
class KavrelScrollArea : public QScrollArea {
public:
    explicit KavrelScrollArea(QWidget* parent = nullptr);

    /// Installs `content` as the scrolled widget, resizable to the viewport, painting nothing of
    /// its own behind its children.
    void setContent(QWidget* content);
};

}  // namespace kavrel
