/*
 * Loads a team logo from an address, accepting only inline PNG or JPEG data and files in the
 * backend's public logo folder. load() checks the address, then fetches and decodes in a
 * background call and hands the image to the callback. allows() is the single gate for addresses
 * and fetch() applies it again, so calling fetch() directly follows the same rules. Every failure
 * ends as an empty optional, with no reason given.
 */
#include "Kavrel/Features/Team/TeamLogoLoader.hpp"

#include "Kavrel/Features/Shared/BackgroundCall.hpp"
#include "Kavrel/Model/AppEnvironment.hpp"
#include "Kavrel/Model/AppModel.hpp"
#include "KavrelCore/Networking/CurlHTTPClient.hpp"
#include "KavrelCore/Networking/HTTPClient.hpp"

#include <QBuffer>
#include <QImageReader>
#include <QUrl>

namespace kavrel {

namespace {

constexpr QStringView logoFolder = u"/storage/v1/object/public/logos/";

bool isLoopback(const QString& host) {
    return host == u"127.0.0.1" || host == u"localhost" || host == u"::1";
}

// "data:image/png;base64,...": the only inline form accepted.
std::optional<QByteArray> inlineImage(const QString& address) {
    for (const QLatin1StringView prefix : {QLatin1StringView("data:image/png;base64,"),
                                           QLatin1StringView("data:image/jpeg;base64,")}) {
        if (!address.startsWith(prefix)) continue;
        const QByteArray encoded = address.mid(prefix.size()).toLatin1();
        // Base64 uses four characters for three bytes, so oversized text is refused before
        // decoding. Were maxBytes 3000, the bound would be 3000 / 3 * 4 + 4 = 4004 characters;
        // decode() later applies the exact limit to the bytes.
        if (std::size_t(encoded.size()) > TeamLogoLoader::maxBytes / 3 * 4 + 4) return std::nullopt;
        auto decoded = QByteArray::fromBase64Encoding(encoded, QByteArray::AbortOnBase64DecodingErrors);
        if (!decoded) return std::nullopt;
        return *decoded;
    }
    return std::nullopt;
}

}  // namespace

TeamLogoLoader::TeamLogoLoader(std::shared_ptr<HTTPClient> http, std::string backendAddress)
    : http_(std::move(http)), backendAddress_(std::move(backendAddress)) {}

std::shared_ptr<TeamLogoLoader> TeamLogoLoader::forModel(AppModel& model) {
    return std::make_shared<TeamLogoLoader>(std::make_shared<CurlHTTPClient>(),
                                            model.env().config().supabaseUrl());
}

bool TeamLogoLoader::allows(const QString& address) const {
    if (address.startsWith(u"data:")) return inlineImage(address).has_value();
    const QUrl base(QString::fromStdString(backendAddress_), QUrl::StrictMode);
    const QUrl url(address, QUrl::StrictMode);
    if (!base.isValid() || base.host().isEmpty() || !url.isValid()) return false;
    const bool secure = url.scheme() == u"https" || (url.scheme() == u"http" && isLoopback(url.host()));
    // Plain http needs a loopback host, and the scheme must also equal the backend's: an https
    // backend rules out http even on loopback.
    if (!secure || url.scheme() != base.scheme()) return false;
    // Ports are compared as written. QUrl reports -1 for an absent port, so an address with an
    // explicit :443 does not match a backend address without one.
    if (url.host().compare(base.host(), Qt::CaseInsensitive) != 0 || url.port() != base.port()) return false;
    if (!url.userInfo().isEmpty() || url.hasFragment()) return false;
    // The path as sent, and as the server would resolve it: no way out of the logo folder. A
    // "." or ".." segment anywhere, also the last, is resolved by the server, so none is taken.
    const QString path = url.path(QUrl::FullyEncoded);
    // Refusing every percent sign means encoded separators need no decoding here: "a%2Fb.png" is
    // turned down as it stands.
    if (path.contains(u'%') || path.contains(u'\\')) return false;
    for (const QStringView segment : QStringView(path).split(u'/'))
        if (segment == u"." || segment == u"..") return false;
    // Trailing slashes are dropped because logoFolder starts with one: a base path of "/api/"
    // becomes "/api" before the folder is appended.
    QString basePath = base.path(QUrl::FullyEncoded);
    while (basePath.endsWith(u'/')) basePath.chop(1);
    const QString folder = basePath + logoFolder.toString();
    // The folder alone is not a logo, so at least one character must follow it.
    return path.startsWith(folder) && path.size() > folder.size();
}

// Runs synchronously and blocks for the length of the request, which is why load() calls it from
// the background work.
std::optional<QByteArray> TeamLogoLoader::fetch(const QString& address) const {
    if (!allows(address)) return std::nullopt;
    if (address.startsWith(u"data:")) return inlineImage(address);
    if (!http_) return std::nullopt;
    HTTPRequest request;
    request.url = address.toStdString();
    request.timeout = timeoutSeconds;
    request.maxResponseBytes = maxBytes;
    const auto response = http_->send(request);
    if (!response || !response->isSuccess()) return std::nullopt;
    return QByteArray(reinterpret_cast<const char*>(response->body.data()), qsizetype(response->body.size()));
}

// For a refused address, done runs before load() returns; otherwise it runs after the background
// call. Callers must cope with both orders.
void TeamLogoLoader::load(const QString& address, QObject* context,
                          std::function<void(std::optional<QImage>)> done) const {
    if (!allows(address)) {
        if (done) done(std::nullopt);
        return;
    }
    // Shared by the work, which fills it, and the completion, which reads it; it stays empty if
    // fetching or decoding fails.
    auto result = std::make_shared<std::optional<QImage>>();
    BackgroundCall::start(
        context,
        [self = *this, address, result] {
            if (const auto bytes = self.fetch(address)) *result = decode(*bytes);
        },
        [done = std::move(done), result] {
            if (done) done(*result);
        });
}

std::optional<QImage> TeamLogoLoader::decode(const QByteArray& bytes) {
    if (std::size_t(bytes.size()) > maxBytes) return std::nullopt;
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    // A small file can declare huge dimensions, so the memory for the decoded image has its own
    // limit besides the byte limit.
    reader.setAllocationLimit(allocationLimitMegabytes);
    // The format is detected from the content, so a GIF labelled "data:image/png" is refused.
    const QByteArray format = reader.format();
    if (format != "png" && format != "jpeg") return std::nullopt;
    QImage image = reader.read();
    if (image.isNull()) return std::nullopt;
    return image;
}

}  // namespace kavrel
