/*
 * Checks the icon set by name and by drawn pixels, the icon button by size and hit area, and the
 * app's mark at three sizes. Icons go from enum value to name and back, then through the pixmap
 * drawing, so a name without a usable picture shows up here. The drawing checks count pixels by
 * alpha and colour and need no reference images.
 */
#include "Kavrel/DesignSystem/AppGlyph.hpp"
#include "Kavrel/DesignSystem/KavrelIcon.hpp"
#include "Kavrel/DesignSystem/KavrelIconButton.hpp"
#include "Kavrel/DesignSystem/Lucide.hpp"

#include <QImage>
#include <QPainter>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

using namespace kavrel;

TEST(LucideTest, EveryIconRoundTripsAndHasAnImage) {
    // The count is exact, so adding or removing an icon means changing this number too.
    ASSERT_EQ(allLucide().size(), 67u);
    for (Lucide icon : allLucide()) {
        const QString name = rawValue(icon);
        EXPECT_EQ(lucideFromRawValue(name), icon) << name.toStdString();
        EXPECT_TRUE(KavrelIcon::hasImage(icon)) << name.toStdString();
        // Drawn as a template: some coverage, all of it in the tint.
        const QPixmap pixmap = KavrelIcon::pixmap(icon, 20, QColor(255, 0, 0), 2);
        const QImage image = pixmap.toImage();
        EXPECT_EQ(image.size(), QSize(40, 40));
        // 20 points at a ratio of 2 give 40 by 40, or 1600 pixels. The tint has no green, so green
        // in a covered pixel would be a colour of the picture itself; more than 20 covered pixels
        // rules out a blank one.
        int covered = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const QColor c = image.pixelColor(x, y);
                if (c.alpha() > 0) {
                    ++covered;
                    EXPECT_EQ(c.green(), 0);
                }
            }
        EXPECT_GT(covered, 20) << name.toStdString();
    }
}

TEST(LucideTest, NamesAreKebabCaseAndExact) {
    EXPECT_EQ(rawValue(Lucide::building2), QStringLiteral("building-2"));
    EXPECT_EQ(rawValue(Lucide::volume2), QStringLiteral("volume-2"));
    EXPECT_EQ(rawValue(Lucide::arrowUpRight), QStringLiteral("arrow-up-right"));
    EXPECT_EQ(lucideFromRawValue(u"chevrons-up-down"), Lucide::chevronsUpDown);
    EXPECT_EQ(lucideFromRawValue(u"arrow-left"), Lucide::arrowLeft);
    // Lookup is by the exact name: camel case, capitals and unknown names give nullopt, not a near
    // match.
    EXPECT_EQ(lucideFromRawValue(u"arrowLeft"), std::nullopt);
    EXPECT_EQ(lucideFromRawValue(u"Arrow-Left"), std::nullopt);
    EXPECT_EQ(lucideFromRawValue(u"alert-circle"), std::nullopt);
    EXPECT_EQ(lucideResourcePath(Lucide::x), QStringLiteral(":/icons/lucide-x.svg"));
}

TEST(KavrelIconButtonTest, IconSizeAndCircularHitArea) {
    int presses = 0;
    KavrelIconButton big(Lucide::settings, QStringLiteral("Instellingen"), 36, KavrelColor::textPrimary, [&] { ++presses; });
    KavrelIconButton small(Lucide::settings, QStringLiteral("Instellingen"), 35.9, KavrelColor::textPrimary, {});
    EXPECT_EQ(big.iconSize(), 20);
    EXPECT_EQ(small.iconSize(), 16);
    EXPECT_EQ(big.accessibleName(), QStringLiteral("Instellingen"));
    big.show();
    // The centre is (18, 18) and the radius 18; (1, 1) lies about 24 from the centre, inside the
    // square widget but outside the circle.
    QTest::mouseClick(&big, Qt::LeftButton, {}, QPoint(1, 1));  // corner, outside the circle
    EXPECT_EQ(presses, 0);
    QTest::mouseClick(&big, Qt::LeftButton, {}, QPoint(18, 18));
    EXPECT_EQ(presses, 1);
}

// The app's mark is drawn at the size it is shown: the tray's 44 pixels, a notice's 96 and
// more have the wave's strokes solid across their width (a 15-pixel picture scaled up leaves
// barely an eighth of it solid, the rest a smear).
TEST(AppGlyphTest, TheMarkIsSharpAtTheSizeShown) {
    for (const int pixels : {44, 96, 256}) {
        SCOPED_TRACE(pixels);
        const QImage image = AppGlyph::image(pixels, KavrelScheme::light);
        ASSERT_EQ(image.size(), QSize(pixels, pixels));
        // The wave alone: left of the dot.
        int covered = 0;
        int solid = 0;
        for (int y = 0; y < pixels; ++y)
            for (int x = 0; x < pixels * 16 / 22; ++x) {
                const int alpha = image.pixelColor(x, y).alpha();
                covered += alpha > 0;
                solid += alpha >= 250;
            }
        ASSERT_GT(covered, 0);
        // More than a third of the touched pixels must be nearly opaque. At 44 pixels the wave is
        // read from columns 0 to 31 and the dot at (38, 34).
        EXPECT_GT(solid * 3, covered) << solid << " of " << covered << " pixels of the wave are solid";
        EXPECT_GT(image.pixelColor(pixels * 19 / 22, pixels * 17 / 22).red(), 200) << "the red dot";
    }
}
