#pragma once

#include <functional>

namespace kavrel {

class PlainButton;

/// The builder's small icon buttons, each a plain button around one icon with a tooltip.
namespace BuilderIconButtons {

enum class ArrowDirection { up, down };

/// The x of section rows and term chips.
PlainButton* remove(std::function<void()> action);
/// The chevron that moves a section; disabled at the end of the list (tertiary, no action).
PlainButton* arrow(ArrowDirection direction, bool disabled, std::function<void()> action);
/// Makes an arrow of `arrow` available (secondary, acts) or not (tertiary, disabled).
void setArrowAvailable(PlainButton* arrow, bool available);
/// The info button next to a block label.
PlainButton* info(std::function<void()> action);

}  // namespace BuilderIconButtons

}  // namespace kavrel
