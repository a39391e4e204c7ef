/*
 * Translates icons to their kebab-case names and back through a single table. An enumerator's
 * number is its index in `names`, so the table and the enum must keep the same order and
 * `lucideCount` must match both. Resource paths are built from the same names.
 */
#include "Kavrel/DesignSystem/Lucide.hpp"

namespace kavrel {
namespace {

// Adding an icon means inserting it at the same place here and in the enum. A surplus name fails
// to compile, but a shortfall leaves null pointers at the end, and two swapped names silently
// exchange their icons.
constexpr std::array<const char*, lucideCount> names{
    "arrow-left",
    "arrow-right",
    "arrow-up-right",
    "audio-waveform",
    "app-window",
    "bell",
    "building-2",
    "calendar",
    "camera",
    "check",
    "chevron-down",
    "chevron-left",
    "chevron-up",
    "chevron-right",
    "chevrons-up-down",
    "circle-alert",
    "circle-arrow-down",
    "circle-check",
    "clock",
    "credit-card",
    "crown",
    "download",
    "ellipsis",
    "external-link",
    "eye",
    "eye-off",
    "file-text",
    "globe",
    "house",
    "info",
    "keyboard",
    "layout-template",
    "life-buoy",
    "lock",
    "log-out",
    "mail",
    "menu",
    "message-square",
    "mic",
    "mic-off",
    "minus",
    "monitor",
    "moon",
    "paperclip",
    "pause",
    "pencil",
    "phone",
    "play",
    "plus",
    "power",
    "puzzle",
    "refresh-cw",
    "search",
    "settings",
    "shield",
    "sliders-horizontal",
    "sparkles",
    "square",
    "sun",
    "triangle-alert",
    "user",
    "user-plus",
    "users",
    "video",
    "volume-2",
    "wifi-off",
    "x",
};

}  // namespace

// The index is not checked, so `icon` has to be a declared enumerator.
QString rawValue(Lucide icon) { return QString::fromLatin1(names[size_t(icon)]); }

std::optional<Lucide> lucideFromRawValue(QStringView rawValue) {
    for (size_t i = 0; i < names.size(); ++i) {
        // Whole names are compared: "eye-off" passes over "eye" and matches the next entry.
        if (rawValue == QLatin1String(names[i])) return Lucide(i);
    }
    return std::nullopt;
}

const std::array<Lucide, lucideCount>& allLucide() {
    // Filled on the first call and kept until the program ends, so callers may hold on to the
    // reference.
    static const std::array<Lucide, lucideCount> all = [] {
        std::array<Lucide, lucideCount> icons{};
        for (size_t i = 0; i < icons.size(); ++i) icons[i] = Lucide(i);
        return icons;
    }();
    return all;
}

QString lucideResourcePath(Lucide icon) { return QStringLiteral(":/icons/lucide-") + rawValue(icon) + QStringLiteral(".svg"); }

}  // namespace kavrel
