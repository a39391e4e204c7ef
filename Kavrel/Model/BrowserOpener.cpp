/*
 * Checks an address with the shared URL rule and passes a permitted one to the desktop opener,
 * whose later answer decides whether `failed` runs.
 */
#include "Kavrel/Model/BrowserOpener.hpp"

#include "Kavrel/Native/DesktopOpener.hpp"
#include "KavrelCore/Networking/WebURL.hpp"

#include <QUrl>

namespace kavrel {

bool BrowserOpener::isPermitted(const QString& url) { return WebURL::isPermitted(url.toStdString()); }

DesktopBrowserOpener::DesktopBrowserOpener(std::shared_ptr<DesktopOpener> opener) : opener_(std::move(opener)) {}

void DesktopBrowserOpener::open(const QString& url, std::function<void()> failed) {
    if (!isPermitted(url)) {
        if (failed) failed();
        return;
    }
    // Strict parsing: Qt does not repair the text that was just checked.
    opener_->open(QUrl(url, QUrl::StrictMode), [failed = std::move(failed)](bool opened) {
        if (!opened && failed) failed();
    });
}

}  // namespace kavrel
