/*
 * Turns an organisation id, a requested path and the file's bytes into a storage path and content
 * type, or refuses them. prepare checks the id, reduces the path to its stem with logoStem, and
 * lets LogoImage::recognise choose the extension from the content. isLogoPath uses the same
 * logoStem, so both accept the same places, but it also insists on a known extension.
 */
#include "KavrelCore/Team/LogoUpload.hpp"

#include "KavrelCore/Team/LogoImage.hpp"

#include <algorithm>

namespace kavrel {

namespace {

bool isAsciiAlphanumeric(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// The path below the organisation without its extension, when it is one of the logo places.
std::optional<std::string> logoStem(std::string_view subPath) {
    const auto dot = subPath.rfind('.');
    const auto stem = dot == std::string_view::npos ? subPath : subPath.substr(0, dot);
    if (dot != std::string_view::npos) {
        const auto extension = subPath.substr(dot + 1);
        // Only letters and digits may follow the last dot. In "teams/a.b/logo" that dot sits
        // inside the group id, and the "/" in "b/logo" makes the path fail here.
        if (!std::all_of(extension.begin(), extension.end(), isAsciiAlphanumeric)) return std::nullopt;
    }
    if (stem == "brand_logo") return std::string(stem);
    constexpr std::string_view prefix = "teams/";
    constexpr std::string_view file = "/logo";
    if (!stem.starts_with(prefix)) return std::nullopt;
    const auto rest = stem.substr(prefix.size());
    const auto slash = rest.find('/');
    if (slash == std::string_view::npos || !LogoUpload::isPlainId(rest.substr(0, slash))) return std::nullopt;
    // name keeps its leading slash: "teams/g1/logo-2.png" gives the id "g1" and the name
    // "/logo-2", whose version is "2". A bare "/logo-" fails because an empty version is no plain
    // id.
    const auto name = rest.substr(slash);
    if (name == file) return std::string(stem);
    // "logo-<version>": a new group logo is stored beside the live one until it is saved.
    if (name.starts_with(std::string(file) + "-") && LogoUpload::isPlainId(name.substr(file.size() + 1)))
        return std::string(stem);
    return std::nullopt;
}

}  // namespace

bool LogoUpload::isLogoPath(std::string_view subPath) {
    const auto dot = subPath.rfind('.');
    if (dot == std::string_view::npos || !logoStem(subPath)) return false;
    const auto extension = subPath.substr(dot + 1);
    return extension == "png" || extension == "jpg" || extension == "jpeg";
}

bool LogoUpload::isPlainId(std::string_view id) {
    if (id.empty() || id.size() > 128 || !isAsciiAlphanumeric(id.front())) return false;
    return std::all_of(id.begin(), id.end(), [](char c) { return isAsciiAlphanumeric(c) || c == '-' || c == '_'; });
}

std::optional<LogoUpload> LogoUpload::prepare(std::string_view organizationId, std::string_view subPath,
                                              const std::vector<std::uint8_t>& data) {
    if (!isPlainId(organizationId)) return std::nullopt;
    const auto stem = logoStem(subPath);
    if (!stem) return std::nullopt;
    const auto image = LogoImage::recognise(data);
    if (!image) return std::nullopt;
    // For "org1", "brand_logo.gif" and PNG data the path becomes "org1/brand_logo.png".
    return LogoUpload{std::string(organizationId) + "/" + *stem + "." + std::string(image->fileExtension()),
                      std::string(image->contentType())};
}

}  // namespace kavrel
