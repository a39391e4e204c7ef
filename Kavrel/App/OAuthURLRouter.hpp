#pragma once

#include <QObject>
#include <QUrl>

#include <functional>

namespace kavrel {

/// Carries the addresses the desktop opens into the app (a browser sign-in coming back) to the
/// installed handler. Each address is delivered later on the UI thread, in the order given; the
/// handler is read at delivery, and an address without a handler is dropped.
class OAuthURLRouter final : public QObject {
    Q_OBJECT
public:
    static OAuthURLRouter& shared();

    void setHandler(std::function<void(const QUrl&)> handler);
    bool hasHandler() const { return static_cast<bool>(handler_); }

public slots:
    void route(const QUrl& url);
    /// A received address as text (the single-instance channel's form).
    void routeText(const QString& url);

private:
    OAuthURLRouter() = default;
    std::function<void(const QUrl&)> handler_;
};

}  // namespace kavrel
