#include "Kavrel/Features/Shared/ExternalLink.hpp"

#include "Kavrel/Features/Shared/InlineMarkdown.hpp"
#include "Kavrel/Features/Shared/UnopenedAddressNotice.hpp"
#include "Kavrel/Native/DesktopOpener.hpp"

#include <QApplication>
#include <QPointer>
#include <QWidget>

namespace kavrel {

ExternalLinkOpener desktopExternalLinkOpener(std::shared_ptr<DesktopOpener> opener) {
    if (!opener) opener = std::make_shared<DesktopOpener>();
    return [opener](const QUrl& url) {
        if (!InlineMarkdown::isFollowable(url)) return false;
        // The window the link was followed in; the answer comes later, when it may be gone.
        QWidget* active = QApplication::activeWindow();
        if (!active && QApplication::focusWidget()) active = QApplication::focusWidget()->window();
        opener->open(url, [window = QPointer<QWidget>(active), url](bool opened) {
            if (!opened && window) UnopenedAddressNotice::present(window, url);
        });
        return true;
    };
}

}  // namespace kavrel
