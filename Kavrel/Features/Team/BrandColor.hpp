#pragma once

#include <QColor>
#include <QString>
#include <optional>

namespace kavrel {

/// A stored brand colour ("#1F4DBA") as a colour; none for any text that is not six
/// hexadecimal digits once blanks around it and every "#" are removed. Never guesses.
std::optional<QColor> colorFromHexString(const QString& text);

}  // namespace kavrel
