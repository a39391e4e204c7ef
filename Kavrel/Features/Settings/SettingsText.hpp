#pragma once

#include <QString>

namespace kavrel {

class KavrelLabel;

/// Texts the settings pages share.
namespace SettingsText {

/// A section label in the eyebrow look: upper case, Inter 11 bold, tracked, `textSecondary`.
KavrelLabel* eyebrow(const QString& text);

}  // namespace SettingsText

}  // namespace kavrel
