/*
 * Turns the property list and the environment into the settings a launch runs with. `detectMode`
 * chooses the mode first, and `resolve` then takes that mode and derives the service set, from
 * which the data folder, session item and policy address follow. Both read the backend through the
 * same helper, so they agree on what counts as a usable address and key.
 */
#include "Kavrel/Model/LaunchConfiguration.hpp"

#include "KavrelCore/Networking/BackendAddress.hpp"

#include <QUrl>

namespace kavrel {

namespace {

constexpr const char* liveSessionService = "com.kavrey.mac.session";
constexpr const char* mockSessionService = "com.kavrey.mac.session.mock";

struct BackendValues {
    std::string url;
    std::string host;
    std::string anonKey;
};

std::optional<BackendValues> backendValues(const PropertyList& plist) {
    // Only a configured address is parsed: parsing opens the HTTP stack, which a start that
    // settles on the mock backend never needs.
    const auto url = plist.value("SUPABASE_URL");
    const auto anonKey = plist.value("SUPABASE_ANON_KEY");
    // Both values are needed: an address without a key counts as no backend at all.
    if (!url || !anonKey) {
        return std::nullopt;
    }
    const auto address = BackendAddress::parse(*url);
    if (!address) {
        return std::nullopt;
    }
    return BackendValues{address->url, address->host, *anonKey};
}

}  // namespace

BackendMode LaunchConfiguration::detectMode(const PropertyList& plist, const Lookup& environment) {
    if (const auto forced = environment("KAVREL_BACKEND")) {
        // An unrecognised value is not an error; the property list then decides.
        if (const auto mode = backendModeFromRaw(*forced)) {
            return *mode;
        }
    }
    return backendValues(plist) ? BackendMode::live : BackendMode::mock;
}

std::optional<std::string> LaunchConfiguration::backendAddress(const std::optional<std::string>& value) {
    if (!value) {
        return std::nullopt;
    }
    const auto address = BackendAddress::parse(*value);
    if (!address) {
        return std::nullopt;
    }
    return address->url;
}

std::optional<std::string> LaunchConfiguration::feedAddress(const std::optional<std::string>& value) {
    // A bare name is no feed; only a full address with its scheme counts.
    if (!value || value->find("://") == std::string::npos) {
        return std::nullopt;
    }
    return backendAddress(value);
}

std::string LaunchConfiguration::policyAddress(const std::string& feedURL) {
    const QUrl feed(QString::fromStdString(feedURL));
    QUrl base = feed;
    // The policy name replaces the last part of the feed's path: "/app/feed.xml" gives
    // "/app/update-policy.json". An empty path becomes "/" first, so the name has a folder to
    // resolve against.
    if (base.path().isEmpty()) {
        base.setPath(QStringLiteral("/"));
    }
    return base.resolved(QUrl(QStringLiteral("update-policy.json"))).toString().toStdString();
}

LaunchConfiguration LaunchConfiguration::resolve(BackendMode mode, const PropertyList& plist,
                                                 const std::filesystem::path& dataHome) {
    // Read directly: an empty version stays empty.
    const std::string version = plist.raw("CFBundleShortVersionString").value_or("1.0.0");
    const std::string build = plist.raw("CFBundleVersion").value_or("1");

    std::optional<BackendValues> live;
    if (mode == BackendMode::live) {
        // May stay empty even in live mode; `mode` then still says live while the mock services
        // run.
        live = backendValues(plist);
    }
    // The text may stand anywhere in the host: "mockserver" has a usable address and still selects
    // the mock folder and session item.
    const bool mockServices = !live || live->host.find("mock") != std::string::npos;

    // The configuration needs the data folder chosen here, so it starts as a placeholder and is
    // replaced below in both branches.
    LaunchConfiguration result{.mode = mode,
                               .mockServices = mockServices,
                               .config = AppConfig::mock({}),
                               .dataFolder = mockServices ? dataHome / "Kavrey" / "Mock" : dataHome / "Kavrey",
                               .sessionService = mockServices ? mockSessionService : liveSessionService,
                               .updateFeedURL = feedAddress(plist.value(updateFeedKey)),
                               .updatePolicyURL = std::nullopt};
    if (live) {
        // Chosen by `live`, not by `mockServices`: a host containing "mock" keeps its own address
        // and key but gets the mock data folder.
        result.config = AppConfig(live->url, live->anonKey, "macos", version, build,
                                  plist.value("KAVREL_OAUTH_CLIENT_TYPE").value_or("ios"), "kavrel-mac",
                                  plist.value("KAVREL_OAUTH_CALLBACK_SCHEME").value_or("kavrey"), "mac_audio_chunks",
                                  result.dataFolder);
    } else {
        // The mock values are kept, except that version and build come from the property list.
        const AppConfig mock = AppConfig::mock(result.dataFolder);
        result.config = AppConfig(mock.supabaseUrl(), mock.anonKey(), mock.platform(), version, build,
                                  mock.oauthClientType(), mock.urlScheme(), mock.oauthCallbackScheme(),
                                  mock.uploadMode(), result.dataFolder);
    }
    if (!mockServices && result.updateFeedURL) {
        result.updatePolicyURL = policyAddress(*result.updateFeedURL);
    }
    return result;
}

}  // namespace kavrel
