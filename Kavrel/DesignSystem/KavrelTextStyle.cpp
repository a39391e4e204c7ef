/*
 * Turns a named style into the values a text is set with. The table gives size and weight as they
 * are, but tracking and line height relative to the size; `of` converts those two into points.
 * `font` and `cased` then apply the format to a QFont and to a string. The extra line spacing does
 * not travel in the QFont, so code that lays out several lines has to add it itself.
 */
#include "Kavrel/DesignSystem/KavrelTextStyle.hpp"

#include "Kavrel/DesignSystem/KavrelFont.hpp"

#include <algorithm>

namespace kavrel {

KavrelTextStyleRow kavrelTextStyleRow(KavrelTextStyle style) {
    switch (style) {
        case KavrelTextStyle::micro: return {11, 700, false, 0.11, 1.34, true};
        case KavrelTextStyle::caption: return {12, 500, true, 0, 1.34, false};
        case KavrelTextStyle::subtext: return {13, 400, false, 0, 1.44, false};
        case KavrelTextStyle::body: return {15, 400, false, 0, 1.44, false};
        case KavrelTextStyle::bodyStrong: return {16, 500, false, 0, 1.44, false};
        case KavrelTextStyle::buttonLabel: return {17, 600, false, -0.005, 1.19, false};
        case KavrelTextStyle::buttonLabelXL: return {20, 700, false, -0.005, 1.19, false};
        case KavrelTextStyle::titleS: return {20, 650, false, -0.015, 1.24, false};
        case KavrelTextStyle::titleM: return {24, 650, false, -0.025, 1.19, false};
        case KavrelTextStyle::titleL: return {28, 650, false, -0.03, 1.19, false};
        case KavrelTextStyle::display: return {34, 650, true, -0.035, 1.09, false};
        case KavrelTextStyle::displayXL: return {44, 650, true, -0.035, 1.09, false};
        case KavrelTextStyle::recordingTimer: return {56, 650, true, -0.035, 1.09, false};
    }
    // Reached only by a value that is no enumerator, such as a cast integer; it repeats the `body`
    // row.
    return {15, 400, false, 0, 1.44, false};
}

KavrelTextFormat KavrelTextFormat::of(KavrelTextStyle style) {
    const KavrelTextStyleRow row = kavrelTextStyleRow(style);
    KavrelTextFormat format;
    format.size = row.size;
    format.weight = row.weight;
    format.tabular = row.tabular;
    // For `micro` this is 11 × 0.11 = 1.21 points; for `titleM` it is 24 × −0.025 = −0.6, which
    // tightens the text.
    format.tracking = row.size * row.trackingFactor;
    // `body` gets 15 × (1.44 − 1.2) = 3.6 points. The ratio 1.19 of `buttonLabel` would give
    // −0.17, so it is held at 0.
    format.lineSpacing = std::max(0.0, row.size * (row.lineHeightRatio - 1.2));
    format.upperCase = row.upperCase;
    return format;
}

// Line spacing and case keep their defaults here: no extra space, text as written.
KavrelTextFormat KavrelTextFormat::inter(double size, double weight, bool tabular, double tracking) {
    KavrelTextFormat format;
    format.size = size;
    format.weight = weight;
    format.tabular = tabular;
    format.tracking = tracking;
    return format;
}

KavrelTextFormat KavrelTextFormat::withWeight(double newWeight) const {
    KavrelTextFormat format = *this;
    format.weight = newWeight;
    return format;
}

QFont KavrelTextFormat::font() const {
    QFont font = KavrelFont::inter(size, weight, tabular);
    if (tracking != 0) font.setLetterSpacing(QFont::AbsoluteSpacing, tracking);
    return font;
}

// Upper-casing can lengthen a text ("ß" becomes "SS"), so character positions in the original may
// not fit the result.
QString KavrelTextFormat::cased(const QString& text) const { return upperCase ? text.toUpper() : text; }

}  // namespace kavrel
