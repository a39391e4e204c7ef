#pragma once

class QLayout;
class QWidget;

namespace kavrel::LayoutContent {

/// Takes `widget` out of its window at once and deletes it later: it may be the button whose
/// click is being handled right now.
void discard(QWidget* widget);
/// Discards every widget of `layout` and empties it.
void clear(QLayout* layout);
/// Puts `content` in place of whatever `holder`'s layout held.
void replace(QWidget* holder, QWidget* content);

}  // namespace kavrel::LayoutContent
