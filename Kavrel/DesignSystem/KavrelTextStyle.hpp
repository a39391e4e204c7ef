#pragma once

#include <QFont>
#include <array>

namespace kavrel {

/// The one type scale of the interface.
enum class KavrelTextStyle {
    micro,
    caption,
    subtext,
    body,
    bodyStrong,
    buttonLabel,
    buttonLabelXL,
    titleS,
    titleM,
    titleL,
    display,
    displayXL,
    recordingTimer,
};

inline constexpr std::array<KavrelTextStyle, 13> allKavrelTextStyles{
    KavrelTextStyle::micro,        KavrelTextStyle::caption,   KavrelTextStyle::subtext,
    KavrelTextStyle::body,         KavrelTextStyle::bodyStrong, KavrelTextStyle::buttonLabel,
    KavrelTextStyle::buttonLabelXL, KavrelTextStyle::titleS,   KavrelTextStyle::titleM,
    KavrelTextStyle::titleL,       KavrelTextStyle::display,   KavrelTextStyle::displayXL,
    KavrelTextStyle::recordingTimer};

/// Everything a text needs to be set: the Inter size and weight, tabular figures, tracking,
/// extra line spacing and the text case. A style of the scale gives one (`of`); the controls
/// that need a size outside the scale build one with `inter`.
struct KavrelTextFormat {
    double size = 15;          ///< points (one point is one device-independent pixel)
    double weight = 400;       ///< on the font's "wght" axis
    bool tabular = false;      ///< fixed-width digits
    double tracking = 0;       ///< letter spacing in points
    double lineSpacing = 0;    ///< extra space between lines, in points
    bool upperCase = false;

    static KavrelTextFormat of(KavrelTextStyle style);
    static KavrelTextFormat inter(double size, double weight, bool tabular = false, double tracking = 0);

    /// The same format at another weight ("body at semibold").
    KavrelTextFormat withWeight(double newWeight) const;

    /// The font of `KavrelFont::inter`, with the tracking applied.
    QFont font() const;
    /// `text` in the format's case.
    QString cased(const QString& text) const;

    friend bool operator==(const KavrelTextFormat&, const KavrelTextFormat&) = default;
};

/// The fixed values of one style of the scale.
struct KavrelTextStyleRow {
    double size;
    double weight;
    bool tabular;
    double trackingFactor;   ///< em; the tracking in points is size × factor
    double lineHeightRatio;  ///< the extra line spacing is size × (ratio − 1.2), never below 0
    bool upperCase;
};

KavrelTextStyleRow kavrelTextStyleRow(KavrelTextStyle style);

}  // namespace kavrel
