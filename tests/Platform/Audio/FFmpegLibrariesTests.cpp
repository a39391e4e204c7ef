/*
 * Checks how loading FFmpeg's libraries fails, with the reason given as text, and how the encoder
 * and the resampler behave when handed a null library pointer.
 */
#include "Platform/Capture/ADTSAACEncoder.hpp"
#include "Platform/Audio/FFmpegLibraries.hpp"
#include "Platform/Capture/MonoResampler.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using namespace kavrel;
using testing::HasSubstr;

TEST(FFmpegLibraries, AMissingLibraryOrFunctionIsNamedInsteadOfLoaded) {
    const auto real = FFmpegLibraries::versionedNames();
    struct Case {
        FFmpegLibraries::Names names;
        std::string reason;
    };
    auto withCodec = [&](std::string avcodec) {
        // Only the codec library's name changes, so a refusal can come from no other entry.
        auto names = real;
        names.avcodec = std::move(avcodec);
        return names;
    };
    // libavutil in libavcodec's place opens, but holds none of its functions.
    for (const Case& c : {Case{withCodec("libkavrel-no-such-codec.so.1"), "cannot open libkavrel-no-such-codec.so.1"},
                          Case{withCodec(real.avutil), real.avutil + " has no avcodec_find_encoder_by_name"}}) {
        const auto loaded = FFmpegLibraries::load(c.names);
        ASSERT_FALSE(loaded.has_value()) << c.reason;
        EXPECT_THAT(loaded.error(), HasSubstr(c.reason));
    }
    // The unaltered names must load, so this test needs FFmpeg's libraries installed.
    EXPECT_TRUE(FFmpegLibraries::load(real).has_value());
}

TEST(FFmpegLibraries, WithoutThemThereIsNoEncoderAndNoResampler) {
    EXPECT_EQ(ADTSAACEncoder::make(ADTSAACEncoder::defaultCoder, nullptr), nullptr);

    MonoResampler resampler(44100, 48000, nullptr);
    EXPECT_FALSE(resampler.isValid());
    // At these rates 441 frames would last as long as 480 output frames, so zero comes from the
    // missing libraries.
    EXPECT_EQ(resampler.maxOutputFrames(441), 0);
    // Starts filled, so that the final check shows a failed convert empties it rather than leaving
    // old samples.
    std::vector<float> output(16, 1.0f);
    const std::vector<float> input(441, 0.5f);
    EXPECT_FALSE(resampler.convert(input, output));
    EXPECT_TRUE(output.empty());
}
