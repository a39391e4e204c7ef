#include "Kavrel/Model/OAuthURLRouter.hpp"

#include <QMetaObject>

namespace kavrel {

OAuthURLRouter& OAuthURLRouter::shared() {
    static OAuthURLRouter* instance = new OAuthURLRouter();
    return *instance;
}

void OAuthURLRouter::setHandler(std::function<void(const QString&)> handler) { handler_ = std::move(handler); }

void OAuthURLRouter::route(const QString& url) {
    // Delivered later, one by one in order; the handler is the one installed at delivery.
    QMetaObject::invokeMethod(this, [this, url] {
        if (handler_) {
            handler_(url);
        }
    }, Qt::QueuedConnection);
}

void OAuthURLRouter::route(const QUrl& url) { route(url.toString(QUrl::FullyEncoded)); }

}  // namespace kavrel
