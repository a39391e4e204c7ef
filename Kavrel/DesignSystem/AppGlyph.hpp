#pragma once

#include "Kavrel/DesignSystem/KavrelAppearance.hpp"

#include <QImage>

namespace kavrel {

/// The app's mark: a sound wave with a red recording dot. The tray shows it, and the app's
/// notices carry it as their icon.
namespace AppGlyph {

/// The mark drawn into a transparent square of `pixels` by `pixels`, its wave in the colour that
/// reads on a `background` of that scheme (the desktop's: its panels and notices follow it).
QImage image(int pixels, KavrelScheme background);
/// The wave's colour on a background of `scheme`: the palette's primary text colour, which
/// reads on that scheme's bars and notices whatever their tint.
QColor waveColor(KavrelScheme background);

}  // namespace AppGlyph

}  // namespace kavrel
