#pragma once

#include <QObject>
#include <QUrl>

#include <functional>

namespace kavrel {

/// Carries the addresses the desktop opens into the app (a browser sign-in coming back) to the
/// installed handler. Each address is delivered later on the UI thread, in the order given, as
/// the text it arrived as (a parsed URL has lost the letter case of its scheme); the handler is
/// read at delivery, and an address without a handler is dropped.
class OAuthURLRouter final : public QObject {
    Q_OBJECT
public:
    static OAuthURLRouter& shared();

    void setHandler(std::function<void(const QString&)> handler);
    bool hasHandler() const { return static_cast<bool>(handler_); }

public slots:
    void route(const QString& url);
    void route(const QUrl& url);

private:
    OAuthURLRouter() = default;
    std::function<void(const QString&)> handler_;
};

}  // namespace kavrel
