#pragma once

#include <filesystem>
#include <string>

namespace kavrel {

/// Where the backend is, how this application presents itself to it, and where the data folder
/// lies. Built once at launch and copied into every service that needs it; never changed.
class AppConfig {
public:
    AppConfig(std::string supabaseUrl, std::string anonKey, std::string platform, std::string appVersion,
              std::string buildNumber, std::string oauthClientType, std::string urlScheme,
              std::string oauthCallbackScheme, std::string uploadMode,
              std::filesystem::path applicationSupportDirectory);

    /// The configuration of the in-process mock backend, with its data under `root`.
    static AppConfig mock(std::filesystem::path root);

    const std::string& supabaseUrl() const { return supabaseUrl_; }
    const std::string& anonKey() const { return anonKey_; }
    const std::string& platform() const { return platform_; }
    const std::string& appVersion() const { return appVersion_; }
    const std::string& buildNumber() const { return buildNumber_; }
    const std::string& oauthClientType() const { return oauthClientType_; }
    const std::string& urlScheme() const { return urlScheme_; }
    const std::string& oauthCallbackScheme() const { return oauthCallbackScheme_; }
    const std::string& uploadMode() const { return uploadMode_; }
    const std::filesystem::path& applicationSupportDirectory() const { return applicationSupportDirectory_; }

    bool operator==(const AppConfig&) const = default;

private:
    std::string supabaseUrl_;
    std::string anonKey_;
    std::string platform_;
    std::string appVersion_;
    std::string buildNumber_;
    std::string oauthClientType_;
    std::string urlScheme_;
    std::string oauthCallbackScheme_;
    std::string uploadMode_;
    std::filesystem::path applicationSupportDirectory_;
};

}  // namespace kavrel
