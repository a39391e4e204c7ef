#pragma once

#include <QImage>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace kavrel {

class AppModel;
class HTTPClient;

/// Fetches the logos of groups and organisations for display. Only addresses under the
/// backend's public logo storage are fetched (over https, or plain http on the loopback host
/// for tests), and inline "data:" images of PNG or JPEG; anything else is refused without a
/// request. Answers are capped in size and time, and decoded with an allocation limit.
class TeamLogoLoader {
public:
    static constexpr double timeoutSeconds = 15;
    static constexpr std::size_t maxBytes = 5 * 1024 * 1024;
    static constexpr int allocationLimitMegabytes = 64;

    /// `backendAddress`: the backend's base address; logos lie below its public "logos" bucket.
    TeamLogoLoader(std::shared_ptr<HTTPClient> http, std::string backendAddress);
    /// Over the model's backend address, with a connection of its own.
    static std::shared_ptr<TeamLogoLoader> forModel(AppModel& model);

    /// Whether `address` may be shown at all.
    bool allows(const QString& address) const;
    /// Loads `address` off the UI thread; `done` runs on the UI thread while `context` lives,
    /// with the image or none.
    void load(const QString& address, QObject* context, std::function<void(std::optional<QImage>)> done) const;

    /// A PNG or JPEG image from `bytes`, decoded under the allocation limit.
    static std::optional<QImage> decode(const QByteArray& bytes);

private:
    std::optional<QByteArray> fetch(const QString& address) const;

    std::shared_ptr<HTTPClient> http_;
    std::string backendAddress_;
};

}  // namespace kavrel
