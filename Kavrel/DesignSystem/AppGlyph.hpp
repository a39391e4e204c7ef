#pragma once

#include <QImage>

namespace kavrel {

/// The app's mark: a sound wave with a red recording dot. The tray shows it, and the app's
/// notices carry it as their icon.
namespace AppGlyph {

/// The mark drawn into a transparent square of `pixels` by `pixels`.
QImage image(int pixels);

}  // namespace AppGlyph

}  // namespace kavrel
