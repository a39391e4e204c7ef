#include "Kavrel/DesignSystem/KavrelColor.hpp"
#include "Kavrel/DesignSystem/KavrelFont.hpp"
#include "Kavrel/DesignSystem/KavrelFontWarmUp.hpp"
#include "Kavrel/DesignSystem/KavrelShadow.hpp"
#include "Kavrel/DesignSystem/KavrelTextStyle.hpp"
#include "tests/support/HangGuard.hpp"
#include "tests/support/TestRequirement.hpp"

#include <QDir>
#include <QFile>
#include <QFontInfo>
#include <QRawFont>
#include <QSet>
#include <QTest>
#include <algorithm>
#include <optional>
#include <gtest/gtest.h>

using namespace kavrel;

TEST(KavrelColorTest, PaletteHasThirtyEightDistinctNamedEntries) {
    const auto all = KavrelColor::all();
    ASSERT_EQ(all.size(), 38u);
    QSet<QString> names;
    for (const KavrelColor* color : all) names.insert(QString::fromLatin1(color->name()));
    EXPECT_EQ(names.size(), 38);
}

TEST(KavrelColorTest, ResolvesPerAppearance) {
    EXPECT_EQ(KavrelColor::textOnAccent.resolve(KavrelScheme::light), QColor(0xFF, 0xFF, 0xFF));
    EXPECT_EQ(KavrelColor::textOnAccent.resolve(KavrelScheme::dark), QColor(0x20, 0x1E, 0x1B));
    // The accent text is the inverse of the accent in both appearances.
    EXPECT_EQ(KavrelColor::controlAccent.resolve(KavrelScheme::light), KavrelColor::textOnAccent.resolve(KavrelScheme::dark));
    EXPECT_EQ(KavrelColor::controlAccent.resolve(KavrelScheme::dark), KavrelColor::textOnAccent.resolve(KavrelScheme::light));
    // Dark hairlines are translucent white that lightens whatever is under them.
    const QColor hairline = KavrelColor::hairline.resolve(KavrelScheme::dark);
    EXPECT_EQ(hairline.rgb(), QColor(Qt::white).rgb());
    EXPECT_NEAR(hairline.alphaF(), 0.14, 0.005);
    const QColor scrim = KavrelColor::scrim.resolve(KavrelScheme::light);
    EXPECT_EQ(scrim.rgb(), QColor(0x20, 0x1E, 0x1B).rgb());
    EXPECT_NEAR(scrim.alphaF(), 0.45, 0.005);
    EXPECT_NEAR(KavrelColor::hairlineDanger.resolve(KavrelScheme::dark).alphaF(), 0.28, 0.005);
}

TEST(KavrelColorTest, CurrentValueFollowsTheEffectiveAppearance) {
    KavrelAppearance::shared().setEffective(KavrelScheme::dark);
    EXPECT_EQ(KavrelColor::canvas.color(), QColor(0x1D, 0x1B, 0x18));
    KavrelAppearance::shared().setEffective(KavrelScheme::light);
    EXPECT_EQ(KavrelColor::canvas.color(), QColor(0xFF, 0xFF, 0xFF));
}

TEST(KavrelTextStyleTest, TrackingLineSpacingAndCaseFollowTheScale) {
    struct Case {
        KavrelTextStyle style;
        double size, weight, tracking, lineSpacing;
        bool tabular, upper;
    };
    const Case cases[] = {
        {KavrelTextStyle::micro, 11, 700, 1.21, 1.54, false, true},
        {KavrelTextStyle::caption, 12, 500, 0, 1.68, true, false},
        {KavrelTextStyle::body, 15, 400, 0, 3.6, false, false},
        {KavrelTextStyle::buttonLabel, 17, 600, -0.085, 0, false, false},
        {KavrelTextStyle::titleS, 20, 650, -0.3, 0.8, false, false},
        {KavrelTextStyle::recordingTimer, 56, 650, -1.96, 0, true, false},
    };
    for (const Case& c : cases) {
        const KavrelTextFormat format = KavrelTextFormat::of(c.style);
        EXPECT_DOUBLE_EQ(format.size, c.size);
        EXPECT_DOUBLE_EQ(format.weight, c.weight);
        EXPECT_NEAR(format.tracking, c.tracking, 1e-9);
        EXPECT_NEAR(format.lineSpacing, c.lineSpacing, 1e-9);
        EXPECT_EQ(format.tabular, c.tabular);
        EXPECT_EQ(format.upperCase, c.upper);
    }
    EXPECT_EQ(KavrelTextFormat::of(KavrelTextStyle::micro).cased(QStringLiteral("Demo")), QStringLiteral("DEMO"));
    EXPECT_EQ(KavrelTextFormat::of(KavrelTextStyle::body).cased(QStringLiteral("Demo")), QStringLiteral("Demo"));
}

TEST(KavrelFontTest, CachesOneFontPerSizeWeightAndFigures) {
    const int before = KavrelFont::buildCount();
    const QFont a = KavrelFont::inter(17.5, 600, false);
    const QFont b = KavrelFont::inter(17.5, 600, false);
    EXPECT_EQ(a, b);
    EXPECT_EQ(KavrelFont::buildCount(), before + 1);
    KavrelFont::inter(21.5, 650, false);
    KavrelFont::inter(21.5, 700, false);
    KavrelFont::inter(12.5, 500, true);
    KavrelFont::inter(12.5, 500, false);
    EXPECT_EQ(KavrelFont::buildCount(), before + 5);
}

namespace {
// The family a font resolved to, without the vendor the font database adds where two Inters
// (the app's static faces and an installed variable font) are known.
QString familyOf(const QFont& font) { return QFontInfo(font).family().section(QStringLiteral(" ["), 0, 0); }
}  // namespace

TEST(KavrelFontTest, EmbeddedInterIsUsedWhenBuiltWithIt) {
    KAVREL_TEST_NEEDS(KavrelFont::registered(), "built without fonts-inter-variable (scripts/setup.sh installs it)");
    const QFont font = KavrelFont::inter(15, 400, false);
    EXPECT_EQ(familyOf(font), QStringLiteral("Inter"));
    // 15 points render as 15 device-independent pixels.
    EXPECT_NEAR(QFontInfo(font).pixelSize(), 15, 1);
    // Weights between instances take the nearest instance: 650 is Bold.
    EXPECT_EQ(QFontInfo(KavrelFont::inter(20, 650, false)).styleName(), QStringLiteral("Bold"));
    EXPECT_EQ(QFontInfo(KavrelFont::inter(20, 600, false)).styleName(), QStringLiteral("Semi Bold"));
}

TEST(KavrelFontTest, FontsSetUpAheadAreTheSameAsFontsSetUpWhenFirstAskedFor) {
    // Checked without registering anything, so that each process below starts with no font.
    KAVREL_TEST_NEEDS(!QDir(QStringLiteral(":/fonts")).entryList(QDir::Files).isEmpty(),
                      "built without fonts-inter-variable (scripts/setup.sh installs it)");
    // In a process of its own each, where no font has been asked for yet: the first one waits
    // for the configuration being read on the other thread, and for the embedded faces being
    // registered there too where that was asked for.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (const bool facesAhead : {false, true}) {
        EXPECT_EXIT(
            {
                bool same = false;
                {
                    const KavrelFont::SetUpAhead ahead;
                    std::optional<KavrelFont::RegisterAhead> faces;
                    if (facesAhead) faces.emplace();
                    const QFontInfo regular(KavrelFont::inter(15, 400, false));
                    const QFontInfo bold(KavrelFont::inter(20, 650, false));
                    same = KavrelFont::registered() && regular.family().startsWith(QStringLiteral("Inter")) &&
                           bold.styleName() == QStringLiteral("Bold");
                }
                // One that is never waited for ends with its owner, also with the faces asked for.
                {
                    const KavrelFont::SetUpAhead unused;
                    const KavrelFont::RegisterAhead unusedFaces;
                }
                std::_Exit(same ? 0 : 1);
            },
            ::testing::ExitedWithCode(0), "")
            << (facesAhead ? "faces registered ahead" : "only the configuration read ahead");
    }
    // Asked for before anything else, the faces registered ahead are those of the first font.
    EXPECT_EXIT(
        {
            const KavrelFont::SetUpAhead ahead;
            {
                const KavrelFont::RegisterAhead faces;  // done and joined before any font is asked for
            }
            const QFontInfo bold(KavrelFont::inter(20, 650, false));
            std::_Exit(KavrelFont::registered() && bold.styleName() == QStringLiteral("Bold") ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(KavrelFontTest, EachWeightOfTheDesignGetsAStaticInterFaceOfThatWeight) {
    KAVREL_TEST_NEEDS(KavrelFont::registered(), "built without fonts-inter-variable (scripts/setup.sh installs it)");
    KAVREL_TEST_NEEDS(QFile::exists(QStringLiteral(":/fonts/Inter-400.ttf")),
                      "built without fontTools (python3-fonttools; scripts/setup.sh installs it)");
    struct Row {
        double weight;
        int faceWeight;
        const char* styleName;
    };
    const Row rows[] = {{400, 400, "Regular"}, {500, 500, "Medium"}, {600, 600, "Semi Bold"},
                        {650, 700, "Bold"},    {700, 700, "Bold"}};
    // Every weight of the type scale has its row (the screens' own formats use these weights too).
    for (KavrelTextStyle style :
         {KavrelTextStyle::micro, KavrelTextStyle::caption, KavrelTextStyle::subtext, KavrelTextStyle::body,
          KavrelTextStyle::bodyStrong, KavrelTextStyle::buttonLabel, KavrelTextStyle::buttonLabelXL,
          KavrelTextStyle::titleS, KavrelTextStyle::titleM, KavrelTextStyle::titleL, KavrelTextStyle::display,
          KavrelTextStyle::displayXL, KavrelTextStyle::recordingTimer}) {
        const double weight = kavrelTextStyleRow(style).weight;
        EXPECT_TRUE(std::any_of(std::begin(rows), std::end(rows), [&](const Row& row) { return row.weight == weight; }))
            << "no static face is checked for weight " << weight;
    }
    for (const Row& row : rows) {
        for (double size : {11.0, 15.0, 56.0}) {
            SCOPED_TRACE(testing::Message() << "weight " << row.weight << ", size " << size);
            const QFont font = KavrelFont::inter(size, row.weight, false);
            EXPECT_EQ(familyOf(font), QStringLiteral("Inter"));
            EXPECT_EQ(QFontInfo(font).styleName(), QString::fromLatin1(row.styleName));
            // The face drawn is the app's own static one at that weight: no variation axes, the
            // weight in its own table, and the vendor the build wrote into it.
            const QRawFont raw = QRawFont::fromFont(font);
            ASSERT_TRUE(raw.isValid());
            EXPECT_TRUE(raw.fontTable("fvar").isEmpty()) << "a variable font";
            const QByteArray os2 = raw.fontTable("OS/2");
            ASSERT_GE(os2.size(), 62);
            EXPECT_EQ((quint8(os2[4]) << 8) | quint8(os2[5]), row.faceWeight);
            EXPECT_EQ(os2.mid(58, 4), QByteArray("KVRY"));
        }
    }
}

TEST(KavrelFontTest, FallbackWeightThresholds) {
    EXPECT_EQ(KavrelFont::fallbackWeight(650), QFont::Bold);
    EXPECT_EQ(KavrelFont::fallbackWeight(640), QFont::Bold);
    EXPECT_EQ(KavrelFont::fallbackWeight(600), QFont::DemiBold);
    EXPECT_EQ(KavrelFont::fallbackWeight(500), QFont::Medium);
    EXPECT_EQ(KavrelFont::fallbackWeight(449.9), QFont::Normal);
}

TEST(KavrelShadowTest, TiersHaveTwoLayersPerAppearance) {
    const auto e3dark = kavrelShadowLayers(KavrelShadow::e3, KavrelScheme::dark);
    EXPECT_EQ(e3dark[1].color.rgb(), QColor(Qt::black).rgb());
    EXPECT_NEAR(e3dark[1].color.alphaF(), 0.55, 0.005);
    EXPECT_DOUBLE_EQ(e3dark[1].radius, 32);
    EXPECT_DOUBLE_EQ(e3dark[1].y, 32);
    const auto e1light = kavrelShadowLayers(KavrelShadow::e1, KavrelScheme::light);
    EXPECT_EQ(e1light[0].color.rgb(), QColor(0x20, 0x1E, 0x1B).rgb());
    EXPECT_DOUBLE_EQ(e1light[1].radius, 5);
    EXPECT_DOUBLE_EQ(e1light[1].y, 4);
}

TEST(KavrelFontWarmUpTest, ReadiesEveryStyleAndItsSemiboldOneAtATimeBetweenTheEventsWaiting) {
    KavrelFontWarmUp warmUp;
    // An event waiting when the warm-up starts (the keyring's answer, at the start) is handled
    // before any style is readied, and one posted after the first style before the third.
    std::optional<std::size_t> readiedAtFirst;
    std::optional<std::size_t> readiedAtSecond;
    QMetaObject::invokeMethod(qApp, [&] {
        readiedAtFirst = warmUp.readied();
        QMetaObject::invokeMethod(qApp, [&] { readiedAtSecond = warmUp.readied(); }, Qt::QueuedConnection);
    }, Qt::QueuedConnection);
    QTRY_COMPARE_WITH_TIMEOUT(warmUp.readied(), KavrelFontWarmUp::formats().size(), test::hangGuardMs);
    ASSERT_TRUE(readiedAtFirst && readiedAtSecond);
    EXPECT_EQ(*readiedAtFirst, 0U);
    EXPECT_LE(*readiedAtSecond, 2U);

    // Every style's font, and its semibold, is the one the warm-up made.
    const int builds = KavrelFont::buildCount();
    for (const KavrelTextStyle style : allKavrelTextStyles) {
        KavrelTextFormat::of(style).font();
        KavrelTextFormat::of(style).withWeight(KavrelFontWarmUp::semibold).font();
    }
    EXPECT_EQ(KavrelFont::buildCount(), builds);
}
