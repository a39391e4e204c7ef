#pragma once

#include <QUrl>

#include <functional>
#include <memory>

namespace kavrel {

class DesktopOpener;

/// Hands an address from the backend or the configuration to the desktop: `https` to the
/// browser, `mailto` to the mail program; anything else is refused (false).
using ExternalLinkOpener = std::function<bool(const QUrl&)>;

/// The desktop's own handlers, behind the check, through `opener` (one of its own when none is
/// given). When the desktop cannot open the address, the window the user was in says so and
/// offers the address to copy.
ExternalLinkOpener desktopExternalLinkOpener(std::shared_ptr<DesktopOpener> opener = nullptr);

}  // namespace kavrel
