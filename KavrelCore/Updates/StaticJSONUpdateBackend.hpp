#pragma once

#include "KavrelCore/Networking/HTTPClient.hpp"
#include "KavrelCore/Updates/UpdateBackend.hpp"

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace kavrel {

/// Reads the published "update-policy.json" with a plain GET (no backend key, no user token).
/// Only an `https` address is read (plain `http` only on this computer, for tests).
class StaticJSONUpdateBackend final : public UpdateBackend {
public:
    /// The policy file as published.
    struct Payload {
        struct Note {
            std::string version;
            std::string title;
            std::string body;
            std::optional<Date> date;

            bool operator==(const Note&) const = default;
        };

        std::string minimumSupportedVersion;
        std::string latestVersion;
        /// Kept only when it is an `https` address: nothing else is ever offered for download.
        std::optional<std::string> downloadURL;
        std::optional<Date> mandatoryAfter;
        std::optional<std::vector<Note>> releaseNotes;

        bool operator==(const Payload&) const = default;
    };

    StaticJSONUpdateBackend(std::string url, std::shared_ptr<HTTPClient> http);

    /// Always reads the file afresh.
    std::expected<UpdatePolicy, APIError> fetchPolicy() override;
    /// The notes of the last file read; reads it only when none has been read yet.
    std::expected<std::vector<ReleaseNote>, APIError> fetchReleaseNotes() override;

private:
    std::expected<Payload, APIError> read();

    std::string url_;
    std::shared_ptr<HTTPClient> http_;
    std::mutex lock_;
    /// The notes of the last file read.
    std::optional<std::vector<ReleaseNote>> notes_;
};

/// Keys "minimum_supported_version", "latest_version" (required), "download_url",
/// "mandatory_after", "release_notes" (optional, null as absent). The whole file fails on a
/// missing required key, a wrong type, a bad date or a download address that is no address.
void from_json(const nlohmann::json& json, StaticJSONUpdateBackend::Payload& payload);
/// Keys "version", "title", "body" (required), "date" (optional, null as absent).
void from_json(const nlohmann::json& json, StaticJSONUpdateBackend::Payload::Note& note);

}  // namespace kavrel
