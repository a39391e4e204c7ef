#pragma once

#include <QUrl>

class QWidget;

namespace kavrel {

class KavrelModalModifier;

/// Says over a window that the desktop could not open an address (no browser, no mail program),
/// shows the address and offers to copy it, so the user can open it by hand. One at a time in a
/// window: a newer one replaces the one shown; it goes when closed.
namespace UnopenedAddressNotice {

/// Shows the notice over `window`; null when there is no window.
KavrelModalModifier* present(QWidget* window, const QUrl& address);

}  // namespace UnopenedAddressNotice

}  // namespace kavrel
