#pragma once

#include "KavrelCore/Networking/HTTPClient.hpp"
#include "KavrelCore/Recording/SignedURLProvider.hpp"
#include "KavrelCore/Support/AppConfig.hpp"

#include <memory>

namespace kavrel {

/// Asks "generate-upload-urls" for addresses, proving its right with the recording's upload
/// secret ("x-recording-secret"; no "apikey", no "Authorization"), straight through the HTTP
/// client: no resend after 401, no error body read. A transfer failure comes back as the
/// `APIError` of that transport failure. Entries that are not an `https` address (or `http` on
/// this computer) are left out.
class LiveSignedURLProvider final : public SignedURLProvider {
public:
    LiveSignedURLProvider(AppConfig config, std::shared_ptr<HTTPClient> http);

    std::expected<std::vector<SignedUploadURL>, APIError> fetchSignedURLs(const std::string& recordingId,
                                                                          const std::string& recordingSecret,
                                                                          std::int64_t startSequence,
                                                                          std::int64_t count) override;

private:
    AppConfig config_;
    std::shared_ptr<HTTPClient> http_;
};

}  // namespace kavrel
