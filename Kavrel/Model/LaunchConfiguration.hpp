#pragma once

#include "Kavrel/Model/BackendMode.hpp"
#include "Kavrel/Model/PropertyList.hpp"
#include "KavrelCore/Support/AppConfig.hpp"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace kavrel {

/// What the launch decides before any service exists: the backend mode, whether the mock
/// services run, the configuration every service reads, the data folder, the session's secret
/// item and the update addresses.
///
/// Addresses are taken only in a safe form: https with a host (a value without a scheme is
/// read as https when that gives a host), plain http only on a loopback host. Anything else
/// counts as not configured. The data folder and the secret item follow the service set in
/// force, so mock sessions and recordings never land where real ones live.
struct LaunchConfiguration {
    /// Reads a process-environment variable; nothing when it is not set.
    using Lookup = std::function<std::optional<std::string>(const std::string& name)>;

    /// The property-list key of the update feed's address.
    static constexpr const char* updateFeedKey = "KAVREL_UPDATE_FEED_URL";

    BackendMode mode = BackendMode::mock;
    /// True when the mock services run: mock mode, an incomplete live configuration, or a
    /// backend host containing "mock".
    bool mockServices = true;
    AppConfig config;
    std::filesystem::path dataFolder;
    /// The Secret Service "service" attribute of the stored session.
    std::string sessionService;
    /// The update feed the updater reads; none without a usable one.
    std::optional<std::string> updateFeedURL;
    /// "update-policy.json" beside the feed, for the live services only.
    std::optional<std::string> updatePolicyURL;

    /// `KAVREL_BACKEND` when it is exactly "live" or "mock"; otherwise live only when the
    /// property list holds a usable "SUPABASE_URL" and a "SUPABASE_ANON_KEY".
    static BackendMode detectMode(const PropertyList& plist, const Lookup& environment);

    /// The backend address in its checked, normalised form; none when it is not usable.
    static std::optional<std::string> backendAddress(const std::optional<std::string>& value);

    /// The update feed's address when it is a full https (or loopback http) address.
    static std::optional<std::string> feedAddress(const std::optional<std::string>& value);

    /// "update-policy.json" in the feed's folder.
    static std::string policyAddress(const std::string& feedURL);

    /// `dataHome` is the user's data folder ($XDG_DATA_HOME); the data folder lies below it.
    static LaunchConfiguration resolve(BackendMode mode, const PropertyList& plist,
                                       const std::filesystem::path& dataHome);
};

}  // namespace kavrel
