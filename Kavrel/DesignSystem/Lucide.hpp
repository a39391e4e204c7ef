#pragma once

#include <QString>
#include <QStringView>
#include <array>
#include <optional>

namespace kavrel {

/// The closed set of icons the interface draws. The raw value is the icon's kebab-case name;
/// its image is the resource ":/icons/lucide-" followed by that name and ".svg".
enum class Lucide {
    arrowLeft,
    arrowRight,
    arrowUpRight,
    audioWaveform,
    appWindow,
    bell,
    building2,
    calendar,
    camera,
    check,
    chevronDown,
    chevronLeft,
    chevronUp,
    chevronRight,
    chevronsUpDown,
    circleAlert,
    circleArrowDown,
    circleCheck,
    clock,
    creditCard,
    crown,
    download,
    ellipsis,
    externalLink,
    eye,
    eyeOff,
    fileText,
    globe,
    house,
    info,
    keyboard,
    layoutTemplate,
    lifeBuoy,
    lock,
    logOut,
    mail,
    menu,
    messageSquare,
    mic,
    micOff,
    minus,
    monitor,
    moon,
    paperclip,
    pause,
    pencil,
    phone,
    play,
    plus,
    power,
    puzzle,
    refreshCw,
    search,
    settings,
    shield,
    slidersHorizontal,
    sparkles,
    square,
    sun,
    triangleAlert,
    user,
    userPlus,
    users,
    video,
    volume2,
    wifiOff,
    x,
};

inline constexpr int lucideCount = 67;

/// The kebab-case name ("arrow-up-right" for `arrowUpRight`).
QString rawValue(Lucide icon);
/// The icon whose raw value is exactly `rawValue` (case-sensitive); none for any other text.
std::optional<Lucide> lucideFromRawValue(QStringView rawValue);
/// Every icon, in declaration order.
const std::array<Lucide, lucideCount>& allLucide();
/// The resource path of the icon's image.
QString lucideResourcePath(Lucide icon);

}  // namespace kavrel
