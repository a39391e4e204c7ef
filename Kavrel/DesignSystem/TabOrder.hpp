#pragma once

class QWidget;

namespace kavrel {

/// Qt puts a widget made later at the end of its window's Tab order, wherever it is shown: a
/// card or banner that comes once the page is up would be reached after everything below it.
namespace TabOrder {

/// Orders the Tab stops inside `root` as its layouts place them, top to bottom (children outside
/// any layout by where they stand), keeping the block where the window's order had its first
/// stop. Does nothing when they are in that order already.
void followLayout(QWidget* root);

}  // namespace TabOrder

}  // namespace kavrel
