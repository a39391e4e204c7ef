#pragma once

#include <QString>

namespace kavrel {

/// Spoken announcements for assistive technology.
namespace KavrelA11y {

/// Announces `text` (main thread): nothing for an empty text or without an application; the
/// announcing element is the active window, or the application when no window is active.
void meld(const QString& text);

}  // namespace KavrelA11y

}  // namespace kavrel
