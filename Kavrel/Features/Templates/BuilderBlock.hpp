#pragma once

#include <QString>
#include <memory>

class QVBoxLayout;
class QWidget;

namespace kavrel {

class KavrelLabel;
class KeyedWidgetList;

/// The parts the template builder's blocks are made of: a block's label (with the required
/// marker), the grey note under it, the info button with its help note, and the holders of the
/// block's lists.
namespace BuilderBlock {

/// The layout of a new block of `widget`: its parts 8 apart, no margins.
QVBoxLayout* layoutOf(QWidget* widget);
/// A new block at the end of `column`, returned as its layout.
QVBoxLayout* addTo(QVBoxLayout* column);
/// A block's label; a required one ends in a red asterisk.
KavrelLabel* label(const QString& title, bool required);
/// A grey explanation under a block's label.
QWidget* mutedNote(const QString& text);
/// The smaller upper-case label of a part within a block.
QWidget* subLabel(const QString& text);
/// Adds to `block` its label with the info button after it, and under that the boxed `help`
/// text, hidden until the button is pressed (and hidden again by the next press). Returns the
/// help note.
QWidget* labelWithHelp(QVBoxLayout* block, const QString& title, const QString& help);
/// A holder for a list, added to `block`: a widget with a margin-free vertical layout.
QWidget* listHolder(QVBoxLayout* block);
/// The chips of a list in `holder`, flowing over as many lines as they need.
std::unique_ptr<KeyedWidgetList> chipFlow(QWidget* holder);

}  // namespace BuilderBlock

}  // namespace kavrel
