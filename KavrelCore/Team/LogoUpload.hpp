#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kavrel {

/// A logo file made ready for the storage bucket "logos".
struct LogoUpload {
    /// The organisation id, "/", then "brand_logo.<ext>", "teams/<group id>/logo.<ext>" or
    /// "teams/<group id>/logo-<version>.<ext>",
    /// the extension being that of the recognised format.
    std::string objectPath;
    /// The type of the recognised format.
    std::string contentType;

    bool operator==(const LogoUpload&) const = default;

    /// None unless `data` is a PNG or JPEG logo (see `LogoImage`), the organisation id and any
    /// group id are plain ids (letters, digits, "-" and "_"), and `subPath` names one of the two
    /// logo places. The extension `subPath` carries is replaced by the recognised one.
    static std::optional<LogoUpload> prepare(std::string_view organizationId, std::string_view subPath,
                                             const std::vector<std::uint8_t>& data);

    /// Whether `subPath` names a stored logo: one of the logo places with a "png", "jpg" or
    /// "jpeg" extension.
    static bool isLogoPath(std::string_view subPath);

    /// Letters, digits, "-" and "_", 1 to 128 characters, not starting with "-" or "_".
    static bool isPlainId(std::string_view id);
};

}  // namespace kavrel
