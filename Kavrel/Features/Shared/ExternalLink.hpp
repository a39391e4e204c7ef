#pragma once

#include <QUrl>

#include <functional>

namespace kavrel {

/// Hands an address from the backend or the configuration to the desktop: `https` to the
/// browser, `mailto` to the mail program; anything else is refused.
using ExternalLinkOpener = std::function<bool(const QUrl&)>;

/// The desktop's own handlers, behind the check.
ExternalLinkOpener desktopExternalLinkOpener();

}  // namespace kavrel
