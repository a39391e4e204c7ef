#include "Kavrel/DesignSystem/KavrelButton.hpp"
#include "Kavrel/DesignSystem/KavrelButtonPresets.hpp"
#include "Kavrel/DesignSystem/KavrelReducedMotion.hpp"

#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

using namespace kavrel;

namespace {
KavrelButtonChrome chrome(KavrelButtonVariant v, KavrelButtonSize s, bool enabled, bool pressed, bool hovering) {
    return KavrelButtonChrome{{v, s, false}, enabled, pressed, hovering};
}
}  // namespace

TEST(KavrelButtonChromeTest, ColoursPerVariantAndState) {
    using V = KavrelButtonVariant;
    const auto m = KavrelButtonSize::m;
    EXPECT_EQ(chrome(V::primary, m, true, false, false).background(false), KavrelColor::controlAccent);
    EXPECT_EQ(chrome(V::primary, m, true, true, false).background(true), KavrelColor::controlAccentPressed);
    // Hover and press share the active colours.
    EXPECT_EQ(chrome(V::secondary, m, true, false, true).background(true), KavrelColor::pressed);
    EXPECT_EQ(chrome(V::quiet, m, true, false, false).background(false), KavrelColor::clear);
    EXPECT_EQ(chrome(V::quiet, m, true, true, false).background(true), KavrelColor::pressed);
    EXPECT_EQ(chrome(V::signal, m, true, false, false).foreground(), KavrelColor::textOnSignal);
    EXPECT_EQ(chrome(V::destructive, m, true, false, false).foreground(), KavrelColor::textOnRed);

    // Disabled: one surface and label colour whatever the variant; borders and shadow stay.
    const auto disabledPrimary = chrome(V::primary, m, false, false, false);
    EXPECT_EQ(disabledPrimary.background(false), KavrelColor::disabledSurface);
    EXPECT_EQ(disabledPrimary.foreground(), KavrelColor::textDisabled);
    EXPECT_EQ(disabledPrimary.border(), std::nullopt);
    EXPECT_EQ(chrome(V::secondary, m, false, false, false).border(), KavrelColor::hairline);
    EXPECT_EQ(chrome(V::secondary, m, true, false, false).border(), KavrelColor::borderControl);
    const auto disabledSignal = chrome(V::signal, m, false, false, false);
    EXPECT_EQ(disabledSignal.border(), KavrelColor::hairlineDanger);
    EXPECT_TRUE(disabledSignal.hasShadow());
}

TEST(KavrelButtonChromeTest, ScaleAndMetrics) {
    using V = KavrelButtonVariant;
    using S = KavrelButtonSize;
    EXPECT_EQ(chrome(V::secondary, S::m, true, false, true).scale(true), 1.0);
    EXPECT_EQ(chrome(V::primary, S::xl, true, false, true).scale(true), 1.03);
    EXPECT_EQ(chrome(V::primary, S::m, true, false, true).scale(true), 1.0);
    EXPECT_EQ(chrome(V::primary, S::xl, true, true, true).scale(true), 0.99);  // press wins
    EXPECT_EQ(KavrelButtonChrome::metrics(S::xl).minHeight, 56);
    EXPECT_EQ(KavrelButtonChrome::metrics(S::s).horizontalPadding, 16);
    EXPECT_EQ(KavrelButtonChrome::metrics(S::s).label.size, 15);
}

TEST(KavrelButtonTest, PresetsMapToVariantSizeAndWidth) {
    EXPECT_EQ(KavrelButtonStyle(PrimaryButtonStyle{true}),
              (KavrelButtonStyle{KavrelButtonVariant::primary, KavrelButtonSize::m, false}));
    EXPECT_EQ(KavrelButtonStyle(PrimaryButtonStyle{false}),
              (KavrelButtonStyle{KavrelButtonVariant::secondary, KavrelButtonSize::m, false}));
    EXPECT_EQ(KavrelButtonStyle(V7GhostButtonStyle{}),
              (KavrelButtonStyle{KavrelButtonVariant::quiet, KavrelButtonSize::m, true}));
    EXPECT_EQ(KavrelButtonStyle(V7BigCTAStyle{V7BigCTAStyle::Fill::red}),
              (KavrelButtonStyle{KavrelButtonVariant::destructive, KavrelButtonSize::xl, true}));
}

TEST(KavrelButtonTest, DisabledButtonIgnoresClicksAndShowsDisabledColours) {
    KavrelButton button(QStringLiteral("Uitgeschakeld"), PrimaryButtonStyle{true});
    button.resize(button.sizeHint());
    button.show();
    QSignalSpy clicks(&button, &QAbstractButton::clicked);
    QTest::mouseClick(&button, Qt::LeftButton, {}, button.rect().center());
    EXPECT_EQ(clicks.count(), 1);
    button.setEnabled(false);
    QTest::mouseClick(&button, Qt::LeftButton, {}, button.rect().center());
    EXPECT_EQ(clicks.count(), 1);
    EXPECT_EQ(button.chrome().background(false), KavrelColor::disabledSurface);
}

TEST(KavrelButtonTest, PressShrinksAndHoverGrowsOnlyTheBigPrimary) {
    KavrelButton big(QStringLiteral("Verstuur verslag"), V7BigCTAStyle{});
    KavrelButton plain(QStringLiteral("Tweede actie"), SecondaryButtonStyle{});
    for (KavrelButton* b : {&big, &plain}) {
        b->resize(b->sizeHint());
        b->show();
    }
    EXPECT_EQ(big.sizeHint().height(), 56);
    big.setHovering(true);
    plain.setHovering(true);
    EXPECT_DOUBLE_EQ(big.currentScale(), 1.03);
    EXPECT_DOUBLE_EQ(plain.currentScale(), 1.0);
    QTest::mousePress(&big, Qt::LeftButton, {}, big.rect().center());
    EXPECT_DOUBLE_EQ(big.currentScale(), 0.99);
    QTest::mouseRelease(&big, Qt::LeftButton, {}, big.rect().center());
    EXPECT_DOUBLE_EQ(big.currentScale(), 1.03);
}

TEST(KavrelButtonTest, WithMotionThePressAnimatesOverTheShortCurve) {
    KavrelReducedMotion::shared().setOverride(false);
    KavrelButton button(QStringLiteral("Signal"), KavrelButtonStyle{KavrelButtonVariant::signal, KavrelButtonSize::m, false});
    button.resize(button.sizeHint());
    button.show();
    QTest::mousePress(&button, Qt::LeftButton, {}, button.rect().center());
    EXPECT_GT(button.currentScale(), 0.99);  // still on its way
    EXPECT_TRUE(QTest::qWaitFor([&] { return button.currentScale() == 0.99; }, 5000));
    QTest::mouseRelease(&button, Qt::LeftButton, {}, button.rect().center());
    KavrelReducedMotion::shared().setOverride(true);
}
