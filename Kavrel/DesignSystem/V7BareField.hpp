#pragma once

#include "Kavrel/DesignSystem/KavrelLineEdit.hpp"

namespace kavrel {

/// A text field inside a container that draws its own frame (`V7BareFieldModifier`): plain,
/// `bodyStrong` in `textPrimary`, without background, border, inset or focus ring.
using V7BareField = KavrelLineEdit;

}  // namespace kavrel
