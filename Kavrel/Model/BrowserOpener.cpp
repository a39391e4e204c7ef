#include "Kavrel/Model/BrowserOpener.hpp"

#include "KavrelCore/Networking/WebURL.hpp"

#include <QDesktopServices>
#include <QUrl>

namespace kavrel {

bool BrowserOpener::isPermitted(const QString& url) { return WebURL::isPermitted(url.toStdString()); }

bool DesktopBrowserOpener::open(const QString& url) {
    if (!isPermitted(url)) {
        return false;
    }
    return QDesktopServices::openUrl(QUrl(url, QUrl::StrictMode));
}

}  // namespace kavrel
