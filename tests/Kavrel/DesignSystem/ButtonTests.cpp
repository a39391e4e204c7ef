#include "Kavrel/DesignSystem/KavrelArrivalGuard.hpp"
#include "tests/appsupport/TimedClicks.hpp"
#include "Kavrel/DesignSystem/KavrelButton.hpp"
#include "Kavrel/DesignSystem/KavrelButtonPresets.hpp"
#include "Kavrel/DesignSystem/KavrelReducedMotion.hpp"
#include "Kavrel/DesignSystem/KavrelShapes.hpp"
#include "tests/appsupport/ScreenRender.hpp"

#include <QCursor>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSignalSpy>
#include <QStyleHints>
#include <QTest>
#include <QVBoxLayout>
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
    // At rest the big primary is its size's height and fills its frame, as every button does.
    EXPECT_EQ(big.sizeHint().height(), 56);
    EXPECT_EQ(big.capsule(), QRectF(big.rect()));
    EXPECT_EQ(plain.capsule(), QRectF(plain.rect()));
    big.setHovering(true);
    plain.setHovering(true);
    EXPECT_DOUBLE_EQ(big.currentScale(), 1.03);
    EXPECT_DOUBLE_EQ(plain.currentScale(), 1.0);
    QTest::mousePress(&big, Qt::LeftButton, {}, big.rect().center());
    EXPECT_DOUBLE_EQ(big.currentScale(), 0.99);
    QTest::mouseRelease(&big, Qt::LeftButton, {}, big.rect().center());
    EXPECT_DOUBLE_EQ(big.currentScale(), 1.03);
}

// The big primary fills its column at rest, as the other full-width buttons do, and grows on
// hover beyond its frame: its growth is drawn whole, with round ends, also where its own parent
// is exactly as wide as it and only an ancestor has room.
TEST(KavrelButtonTest, TheBigPrimaryFillsItsColumnAndGrowsBeyondItOnHover) {
    QWidget page;
    page.setAttribute(Qt::WA_NoSystemBackground);
    auto* pageLayout = new QVBoxLayout(&page);
    pageLayout->setContentsMargins(56, 24, 56, 24);
    auto* column = new QWidget(&page);
    column->setFixedWidth(448);
    auto* columnLayout = new QVBoxLayout(column);
    columnLayout->setContentsMargins(0, 0, 0, 0);
    columnLayout->setSpacing(12);
    auto* big = new KavrelButton(QStringLiteral("Verstuur verslag"), V7BigCTAStyle{}, column);
    auto* other = new KavrelButton(QStringLiteral("Later"), KavrelButtonStyle{KavrelButtonVariant::secondary,
                                                                              KavrelButtonSize::xl, true}, column);
    columnLayout->addWidget(big);
    columnLayout->addWidget(other);
    pageLayout->addWidget(column);
    page.resize(560, 200);
    page.show();
    test::settleUntilNothingPending();

    // At rest: the column's width, like the other full-width button, and nothing beyond it.
    EXPECT_EQ(big->width(), 448);
    EXPECT_EQ(other->width(), 448);
    EXPECT_EQ(big->capsule(), QRectF(big->rect()));
    ASSERT_NE(big->growthOverflow(), nullptr);
    EXPECT_FALSE(big->growthOverflow()->isVisible());
    EXPECT_EQ(other->growthOverflow(), nullptr);

    // The page alone, on nothing: its alpha is what the buttons cover.
    const auto render = [&page] {
        QImage image(page.size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        page.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        return image;
    };
    const QRect frame(big->mapTo(&page, QPoint(0, 0)), big->size());
    const int middle = frame.center().y();
    const QImage resting = render();
    EXPECT_EQ(qAlpha(resting.pixel(frame.left() - 1, middle)), 0);
    EXPECT_EQ(qAlpha(resting.pixel(frame.right() + 1, middle)), 0);
    EXPECT_GT(qAlpha(resting.pixel(frame.left(), middle)), 250);
    test::renderScreens(page, QStringLiteral("design"), QStringLiteral("big-primary-resting"));

    big->setHovering(true);
    ASSERT_DOUBLE_EQ(big->currentScale(), 1.03);
    EXPECT_TRUE(big->growthOverflow()->isVisible());
    EXPECT_EQ(big->growthOverflow()->parentWidget(), &page) << "the column has no room beside the button";
    const QImage grown = render();
    // The whole capsule 1.03 times the frame, centred on it: round ends 6.7 points beyond each
    // side, never cut straight at the button's edges.
    QImage whole(page.size(), QImage::Format_ARGB32_Premultiplied);
    whole.fill(Qt::transparent);
    {
        QPainter painter(&whole);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.fillPath(KavrelShapes::capsule(big->scaledCapsule(1.03).translated(frame.topLeft())), Qt::black);
    }
    EXPECT_EQ(qAlpha(grown.pixel(frame.left() - 6, middle)), 255);
    EXPECT_EQ(qAlpha(grown.pixel(frame.right() + 6, middle)), 255);
    EXPECT_EQ(qAlpha(grown.pixel(frame.left() - 8, middle)), 0);
    for (int y = frame.top() - 2; y <= frame.bottom() + 2; ++y) {
        for (int x = frame.left() - 8; x <= frame.left() + 2; ++x)
            EXPECT_NEAR(qAlpha(grown.pixel(x, y)), qAlpha(whole.pixel(x, y)), 16) << x << "," << y;
        for (int x = frame.right() - 2; x <= frame.right() + 8; ++x)
            EXPECT_NEAR(qAlpha(grown.pixel(x, y)), qAlpha(whole.pixel(x, y)), 16) << x << "," << y;
    }
    test::renderScreens(page, QStringLiteral("design"), QStringLiteral("big-primary-hovered"));

    // Pressed it shrinks inside its frame; let go of, it is at rest again with nothing beyond.
    QTest::mousePress(big, Qt::LeftButton, {}, big->rect().center());
    EXPECT_FALSE(big->growthOverflow()->isVisible());
    QTest::mouseRelease(big, Qt::LeftButton, {}, big->rect().center());
    EXPECT_TRUE(big->growthOverflow()->isVisible());
    big->setHovering(false);
    EXPECT_FALSE(big->growthOverflow()->isVisible());
    EXPECT_EQ(qAlpha(render().pixel(frame.left() - 1, middle)), 0);

    // The growth follows the button when an ancestor below its host moves it.
    big->setHovering(true);
    column->move(column->pos() + QPoint(10, 0));
    const QImage moved = render();
    EXPECT_EQ(qAlpha(moved.pixel(frame.left() + 10 - 6, middle)), 255);
    EXPECT_EQ(qAlpha(moved.pixel(frame.left() - 6, middle)), 0);
}

/// A screen of two buttons, the stop where the pause was.
struct GuardedScreen {
    QWidget screen;
    KavrelButton* stop = new KavrelButton(QStringLiteral("Stoppen en afronden"), V7BigCTAStyle{}, &screen);
    KavrelButton* resume = new KavrelButton(QStringLiteral("Hervatten"), SecondaryButtonStyle{}, &screen);
    QSignalSpy stops{stop, &QAbstractButton::clicked};
    QSignalSpy resumes{resume, &QAbstractButton::clicked};
    const QPoint pointer{150, 29};  // the stop's middle
    test::TimedClicks clicks;

    GuardedScreen() {
        stop->setGeometry(0, 0, 300, 58);
        resume->setGeometry(0, 70, 300, 48);
        screen.resize(300, 120);
        screen.show();
    }
    void clickStop(QPoint at) { clicks.click(stop, at); }
};

// A button that appears where another was takes none of the double-click meant for that one:
// a second click within the double-click interval of the press that led there, where that press
// was made, does nothing on it. The interval is counted between the presses' own timestamps.
// The keyboard, and a pointer that has moved on, act as ever.
TEST(KavrelArrivalGuardTest, AButtonInAnothersPlaceIgnoresTheRestOfADoubleClick) {
    KavrelArrivalGuard::watchPresses();
    const int interval = QGuiApplication::styleHints()->mouseDoubleClickInterval();
    GuardedScreen s;
    auto* stop = s.stop;
    const QPoint pointer = s.pointer;

    // Not armed: a click acts. It is the first of a double-click, and the screen changes at once.
    s.clickStop(pointer);
    EXPECT_EQ(s.stops.count(), 1);
    KavrelArrivalGuard::armWithin(&s.screen);
    s.clicks.wait(120);
    s.clickStop(pointer);  // the second click of the double-click
    s.clicks.wait(60);
    s.clickStop(pointer + QPoint(2, 1));  // a hand is never quite still
    EXPECT_EQ(s.stops.count(), 1);
    EXPECT_FALSE(stop->isDown());
    // Elsewhere the pointer has moved on on purpose; the keyboard is no part of a double-click.
    s.clicks.wait(20);
    s.clickStop(pointer + QPoint(100, 0));
    s.clicks.click(s.resume, s.resume->rect().center());
    EXPECT_EQ(s.stops.count(), 2);
    EXPECT_EQ(s.resumes.count(), 1);
    QTest::keyClick(stop, Qt::Key_Space);
    EXPECT_EQ(s.stops.count(), 3);

    // Past the interval from the first press the click acts where the pointer is.
    s.clicks.wait(interval - 200 - 1);
    s.clickStop(pointer);
    EXPECT_EQ(s.stops.count(), 3);
    s.clicks.wait(1);
    s.clickStop(pointer);
    EXPECT_EQ(s.stops.count(), 4);

    // Armed by that press, a click stamped before it (a window system that started its clock
    // over) acts: it is no part of that press's double-click.
    KavrelArrivalGuard::armWithin(&s.screen);
    EXPECT_TRUE(KavrelArrivalGuard::of(stop)->ignores(s.clicks.now() + 100, stop->mapToGlobal(QPointF(pointer))));
    s.clicks.wait(-50);
    s.clickStop(pointer);
    EXPECT_EQ(s.stops.count(), 5);
}

// Only the rest of a double-click is ignored: a click that the platform would count as the
// second of one begun by the last press before the arrival, where that press was made. A screen
// that changes by itself under a resting pointer (a phase that arrives from the backend) takes
// its first click, however soon after it appeared: that click comes long after the last press.
TEST(KavrelArrivalGuardTest, OnlyTheRestOfTheLastPresssDoubleClickIsIgnored) {
    KavrelArrivalGuard::watchPresses();
    const int interval = QGuiApplication::styleHints()->mouseDoubleClickInterval();
    struct Case {
        const char* name;
        bool pressOnResume;  // the last press was made over the other button, far away
        int clickAfter;      // milliseconds from the last press to the click, on the events' clock
        bool swallowed;
    };
    const Case cases[] = {
        {"the last press long ago", false, 10'000, false},
        {"a click 100 ms after the interval", false, interval + 100, false},
        {"a click as the interval ends", false, interval, false},
        {"a click just inside the interval", false, interval - 1, true},
        {"a click 100 ms after the press, near", false, 100, true},
        {"a click 100 ms after the press, far", true, 100, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GuardedScreen s;
        QCursor::setPos(s.stop->mapToGlobal(s.pointer));  // resting over the button all along
        if (c.pressOnResume) {
            s.clicks.click(s.resume, s.resume->rect().center());
        } else {
            s.clickStop(s.pointer);
        }
        const int before = int(s.stops.count());
        KavrelArrivalGuard::armWithin(&s.screen);
        s.clicks.wait(c.clickAfter);
        s.clickStop(s.pointer);
        EXPECT_EQ(s.stops.count(), before + (c.swallowed ? 0 : 1));
    }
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
