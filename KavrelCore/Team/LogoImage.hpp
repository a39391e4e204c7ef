#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace kavrel {

/// A logo file recognised by its first bytes and decoded completely: only PNG and JPEG.
struct LogoImage {
    enum class Format { png, jpeg };

    /// Larger files are refused.
    static constexpr std::size_t maxBytes = 5 * 1024 * 1024;

    Format format = Format::png;
    int width = 0;
    int height = 0;

    /// "image/png" or "image/jpeg".
    std::string_view contentType() const;
    /// "png" or "jpg".
    std::string_view fileExtension() const;

    /// The image when `data` is a PNG or JPEG file of at most `maxBytes` that decodes without
    /// error or warning; none for anything else.
    static std::optional<LogoImage> recognise(const std::vector<std::uint8_t>& data);
};

}  // namespace kavrel
