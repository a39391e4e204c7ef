/*
 * Builds a small heading label whose capitals come from the format, so callers pass the text in
 * its normal spelling.
 */
#include "Kavrel/Features/Settings/SettingsText.hpp"

#include "Kavrel/DesignSystem/KavrelLabel.hpp"

namespace kavrel::SettingsText {

KavrelLabel* eyebrow(const QString& text) {
    KavrelTextFormat format = KavrelTextFormat::inter(11, 700, false, 1.21);
    format.upperCase = true;
    return new KavrelLabel(text, format, KavrelColor::textSecondary);
}

}  // namespace kavrel::SettingsText
