#pragma once

#include <QString>

class QVBoxLayout;

namespace kavrel {

class InlineMessage;

/// Puts `text` in `slot` as an error message in place of `shown` (removed at once, deleted
/// later); an empty text leaves the slot empty. Returns the message now shown, or null.
InlineMessage* replaceEmailChangeError(QVBoxLayout* slot, InlineMessage* shown, const QString& text,
                                       const QString& objectName);

}  // namespace kavrel
