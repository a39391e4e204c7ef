/*
 * Checks that a logo is recognised by its bytes and that damaged, foreign or oversized input is
 * refused. Small PNG and JPEG fixtures serve as valid input, and the refused cases are mostly
 * copies of them with one thing broken. Recognition yields the format, from which content type and
 * extension follow, and the dimensions, or nothing at all.
 */
#include "KavrelCore/Team/LogoImage.hpp"

#include "tests/KavrelCore/Team/LogoFixtures.hpp"

#include <gtest/gtest.h>

using namespace kavrel;

TEST(LogoImage, RecognisesPngAndJpegByContentAndDecodesThem) {
    const auto png = LogoImage::recognise(logo_fixtures::png);
    ASSERT_TRUE(png.has_value());
    EXPECT_EQ(png->format, LogoImage::Format::png);
    EXPECT_EQ(png->contentType(), "image/png");
    EXPECT_EQ(png->fileExtension(), "png");
    EXPECT_EQ(png->width, 4);
    EXPECT_EQ(png->height, 2);

    const auto jpeg = LogoImage::recognise(logo_fixtures::jpeg);
    ASSERT_TRUE(jpeg.has_value());
    EXPECT_EQ(jpeg->format, LogoImage::Format::jpeg);
    EXPECT_EQ(jpeg->contentType(), "image/jpeg");
    EXPECT_EQ(jpeg->fileExtension(), "jpg");
}

// Several cases begin with a valid signature, so a check of the first bytes alone would let them
// through; the content has to be decoded.
TEST(LogoImage, RefusesEverythingElse) {
    using Bytes = std::vector<std::uint8_t>;
    // Takes its bytes by value, so the shared fixture stays whole for the other cases.
    const auto truncated = [](Bytes bytes, std::size_t keep) {
        bytes.resize(keep);
        return bytes;
    };
    auto damagedPng = logo_fixtures::png;
    damagedPng[damagedPng.size() / 2] ^= 0xFF;  // inside the image data: its check sum fails
    auto damagedJpeg = logo_fixtures::jpeg;
    damagedJpeg[damagedJpeg.size() - 20] ^= 0xFF;
    // Keeps the eight-byte PNG signature and pads with zeros to 64 bytes, which leaves no valid
    // chunk behind it.
    Bytes pngHeaderOnly(logo_fixtures::png.begin(), logo_fixtures::png.begin() + 8);
    pngHeaderOnly.resize(64, 0);
    const std::vector<std::pair<const char*, Bytes>> cases{
        {"empty", {}},
        {"gif", {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0, 0, 0}},
        {"svg text", Bytes{'<', 's', 'v', 'g', '/', '>'}},
        {"png signature then zeros", pngHeaderOnly},
        {"png cut short", truncated(logo_fixtures::png, logo_fixtures::png.size() - 20)},
        {"png with damaged data", damagedPng},
        {"jpeg start only", Bytes{0xFF, 0xD8, 0xFF, 0xE0}},
        {"jpeg cut short", truncated(logo_fixtures::jpeg, logo_fixtures::jpeg.size() / 2)},
        {"jpeg with damaged data", damagedJpeg},
    };
    for (const auto& [name, bytes] : cases) {
        EXPECT_FALSE(LogoImage::recognise(bytes).has_value()) << name;
    }
}

// The limit is inclusive: exactly maxBytes passes and maxBytes + 1 fails. The padding leaves the
// image itself valid, so size is the sole reason for the refusal.
TEST(LogoImage, AcceptsFiveMegabytesAndNotOneByteMore) {
    auto file = logo_fixtures::png;  // bytes after the end of a PNG are not read
    file.resize(LogoImage::maxBytes, 0);
    EXPECT_TRUE(LogoImage::recognise(file).has_value());
    file.push_back(0);
    EXPECT_FALSE(LogoImage::recognise(file).has_value());
}
