#include "Kavrel/DesignSystem/AppGlyph.hpp"
#include "Kavrel/Features/MenuBar/TrayGlyph.hpp"

#include <QCoreApplication>
#include <QDir>
#include <QPainter>
#include <gtest/gtest.h>

#include <cmath>

using namespace kavrel;

namespace {

/// WCAG's contrast ratio of two opaque colours, from their relative luminance.
double contrast(const QColor& a, const QColor& b) {
    const auto luminance = [](const QColor& c) {
        const auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
        return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
    };
    const double x = luminance(a), y = luminance(b);
    return (std::max(x, y) + 0.05) / (std::min(x, y) + 0.05);
}

/// The glyph's fully covered pixels left of `columns` (its wave, without the dot), laid over the bar.
struct Coverage {
    int pixels = 0;
    int reading = 0;  ///< of those, the ones at 3:1 or more against the bar, what a graphic needs
    double weakest = 21;

    Coverage(const QImage& glyph, const QColor& bar, int columns) {
        QImage over(glyph.size(), QImage::Format_ARGB32_Premultiplied);
        over.fill(bar);
        QPainter(&over).drawImage(0, 0, glyph);
        for (int y = 0; y < glyph.height(); ++y)
            for (int x = 0; x < columns; ++x) {
                if (glyph.pixelColor(x, y).alpha() < 250) continue;
                ++pixels;
                const double ratio = contrast(over.pixelColor(x, y), bar);
                reading += ratio >= 3.0 ? 1 : 0;
                weakest = std::min(weakest, ratio);
            }
    }
    double share() const { return pixels == 0 ? 0 : double(reading) / pixels; }
};

// The app's mark in notices reads on the notices and bars of the desktop's scheme (dark, blue
// and light bars, a dark notice): at least the 3:1 a graphic needs. The light palette's mid-grey
// it was drawn in before reached 2.7:1 on a dark grey bar, 2.1:1 on a dark blue one and 1.2:1
// on a mid-blue one.
TEST(TrayGlyphTest, TheMarkReadsOnTheBarsOfEachScheme) {
    struct Case {
        const char* bar;
        QColor background;
        KavrelScheme scheme;
    };
    const Case cases[] = {
        {"dark grey bar", QColor(0x2B, 0x2B, 0x2B), KavrelScheme::dark},
        {"black bar", QColor(0x00, 0x00, 0x00), KavrelScheme::dark},
        {"dark blue bar", QColor(0x28, 0x3C, 0x64), KavrelScheme::dark},
        {"dark notice", QColor(0x22, 0x22, 0x22), KavrelScheme::dark},
        {"light bar", QColor(0xF0, 0xF0, 0xF0), KavrelScheme::light},
        {"mid-blue bar", QColor(0x4A, 0x78, 0xC8), KavrelScheme::light},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bar);
        const QImage glyph = AppGlyph::image(96, c.scheme);
        const Coverage wave(glyph, c.background, glyph.width() * 16 / 22);
        ASSERT_GT(wave.pixels, 0);
        EXPECT_GE(wave.weakest, 3.0);
    }
}

// Nothing tells the tray icon the colour of its bar: the scheme says nothing of it (GNOME's top
// bar is dark under a light scheme), and without a scheme the wave used to be drawn near-black,
// 1.26:1 on swaybar's black and 1.30:1 on a #323232 bar. Whatever the hint, a good part of the
// wave (a quarter of its pixels or more) reads on black, dark grey, blue and light bars, at
// every size and in every state.
TEST(TrayGlyphTest, TheTrayIconReadsOnLightAndDarkBarsWhateverTheSchemeSays) {
    struct Bar {
        const char* name;
        QColor colour;
    };
    const Bar bars[] = {
        {"black (swaybar)", QColor(0x00, 0x00, 0x00)},    {"#323232 (a sway bar)", QColor(0x32, 0x32, 0x32)},
        {"dark blue", QColor(0x28, 0x3C, 0x64)},          {"mid-blue", QColor(0x4A, 0x78, 0xC8)},
        {"light grey", QColor(0xF0, 0xF0, 0xF0)},          {"white", QColor(0xFF, 0xFF, 0xFF)},
    };
    const std::optional<KavrelScheme> hints[] = {std::nullopt, KavrelScheme::dark, KavrelScheme::light};
    using State = TrayGlyph::State;
    // For the eye: each hint's icons, at 22 and 44 pixels, on each bar.
    QImage sheet(6 * 3 * 70, 6 * 56, QImage::Format_ARGB32_Premultiplied);
    {
        QPainter painter(&sheet);
        int row = 0;
        for (const Bar& bar : bars) {
            painter.fillRect(QRect(0, row * 56, sheet.width(), 56), bar.colour);
            int column = 0;
            for (const auto hint : hints)
                for (const State state : {State::idle, State::recording, State::paused}) {
                    painter.drawImage(column * 70 + 4, row * 56 + 17, TrayGlyph::image(state, 22, hint));
                    painter.drawImage(column * 70 + 24, row * 56 + 6, TrayGlyph::image(state, 44, hint));
                    ++column;
                }
            ++row;
        }
    }
    QDir().mkpath(QCoreApplication::applicationDirPath() + QStringLiteral("/screens"));
    sheet.save(QCoreApplication::applicationDirPath() + QStringLiteral("/screens/menubar-tray-icons.png"));
    for (const auto hint : hints) {
        for (const State state : {State::idle, State::recording, State::paused}) {
            for (const int pixels : {22, 44}) {
                const QImage glyph = TrayGlyph::image(state, pixels, hint);
                for (const Bar& bar : bars) {
                    SCOPED_TRACE(::testing::Message() << "hint " << (hint ? int(*hint) : -1) << ", state "
                                                      << int(state) << ", " << pixels << " px, on " << bar.name);
                    const Coverage wave(glyph, bar.colour, pixels * 16 / 22);
                    ASSERT_GT(wave.pixels, pixels);
                    EXPECT_GE(wave.share(), 0.25) << wave.reading << " of " << wave.pixels;
                }
            }
        }
    }
    // The dots stay: red while recording, grey while paused, none at rest.
    const auto dotColour = [](const QImage& glyph) { return glyph.pixelColor(glyph.width() * 19 / 22, glyph.height() * 17 / 22); };
    const QColor red = dotColour(TrayGlyph::image(State::recording, 44, std::nullopt));
    const QColor grey = dotColour(TrayGlyph::image(State::paused, 44, std::nullopt));
    EXPECT_GT(red.red(), red.green() + 80);
    EXPECT_LT(std::abs(grey.red() - grey.blue()), 40);
    EXPECT_EQ(dotColour(TrayGlyph::image(State::idle, 44, std::nullopt)).alpha(), 0);
}

}  // namespace
