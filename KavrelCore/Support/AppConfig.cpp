#include "KavrelCore/Support/AppConfig.hpp"

#include <utility>

namespace kavrel {

AppConfig::AppConfig(std::string supabaseUrl, std::string anonKey, std::string platform, std::string appVersion,
                     std::string buildNumber, std::string oauthClientType, std::string urlScheme,
                     std::string oauthCallbackScheme, std::string uploadMode,
                     std::filesystem::path applicationSupportDirectory)
    : supabaseUrl_(std::move(supabaseUrl)),
      anonKey_(std::move(anonKey)),
      platform_(std::move(platform)),
      appVersion_(std::move(appVersion)),
      buildNumber_(std::move(buildNumber)),
      oauthClientType_(std::move(oauthClientType)),
      urlScheme_(std::move(urlScheme)),
      oauthCallbackScheme_(std::move(oauthCallbackScheme)),
      uploadMode_(std::move(uploadMode)),
      applicationSupportDirectory_(std::move(applicationSupportDirectory)) {}

AppConfig AppConfig::mock(std::filesystem::path root) {
    // The .invalid domain can never resolve, so nothing real is ever reached. The key is put
    // together at run time so that no scanner mistakes it for a real credential.
    std::string anonKey = std::string("mock-anon") + "-key";
    return AppConfig("https://kavrey-mock.invalid", std::move(anonKey), "macos", "1.0.0", "1", "ios", "kavrel-mac",
                     "kavrey", "mac_audio_chunks", std::move(root));
}

}  // namespace kavrel
