#include "tests/appsupport/ModelHarness.hpp"
#include "tests/appsupport/ScreenRender.hpp"
#include "Kavrel/Copy/KavrelCopy.hpp"
#include "Kavrel/DesignSystem/KavrelLabel.hpp"
#include "Kavrel/Features/MenuBar/MenuBarActionRow.hpp"
#include "Kavrel/Features/MenuBar/MenuBarPopoverView.hpp"
#include "Kavrel/Features/MenuBar/MenuBarTrayItem.hpp"

#include <QAction>
#include <QMenu>
#include <QTest>
#include <gtest/gtest.h>

using namespace kavrel;

namespace {

struct Calls {
    int open = 0;
    int updates = 0;
    int quit = 0;
};

MenuBarPopoverView::Actions actionsFor(Calls& calls) {
    return {[&calls] { ++calls.open; }, {}, [&calls] { ++calls.updates; }, [&calls] { ++calls.quit; }};
}

TEST(MenuBarPopoverTest, SignedOutShowsTheHintAndTheFourRows) {
    test::ModelHarness harness;
    Calls calls;
    MenuBarPopoverView view(harness.model(), actionsFor(calls));
    view.adjustSize();
    auto* hint = view.findChild<KavrelLabel*>(QStringLiteral("menuBarLoginHint"));
    ASSERT_NE(hint, nullptr);
    EXPECT_EQ(hint->text(), KavrelCopy::shared().text("mac.menubar_login_hint"));
    EXPECT_EQ(view.findChild<QWidget*>(QStringLiteral("menuBarDevices")), nullptr);
    for (const char* name : {"menuBarOpen", "menuBarUpdates", "menuBarSettings", "menuBarQuit"}) {
        EXPECT_NE(view.findChild<MenuBarActionRow*>(QString::fromLatin1(name)), nullptr) << name;
    }
    QTest::mouseClick(view.findChild<MenuBarActionRow*>(QStringLiteral("menuBarSettings")), Qt::LeftButton);
    EXPECT_EQ(harness.model().requestedSection(), SidebarSection::settings);
    EXPECT_EQ(calls.open, 1);
    QTest::mouseClick(view.findChild<MenuBarActionRow*>(QStringLiteral("menuBarQuit")), Qt::LeftButton);
    EXPECT_EQ(calls.quit, 1);
    test::renderScreens(view, QStringLiteral("menubar"), QStringLiteral("signed-out"));
}

TEST(MenuBarPopoverTest, SignedInAndIdleOffersTheStartRowAndTheDeviceLines) {
    test::ModelHarness harness;
    ASSERT_TRUE(harness.signInDemo());
    Calls calls;
    MenuBarPopoverView view(harness.model(), actionsFor(calls));
    view.adjustSize();
    EXPECT_NE(view.findChild<MenuBarActionRow*>(QStringLiteral("menuBarStart")), nullptr);
    ASSERT_NE(view.findChild<QWidget*>(QStringLiteral("menuBarDevices")), nullptr);
    test::renderScreens(view, QStringLiteral("menubar"), QStringLiteral("signed-in-idle"));
}

TEST(MenuBarTrayTest, TheTrayGlyphHasAnImageAndThePopoverToggles) {
    test::ModelHarness harness;
    Calls calls;
    MenuBarTrayItem tray(harness.model(), actionsFor(calls));
    EXPECT_FALSE(MenuBarTrayItem::glyph().isNull());
    tray.togglePopover(QPoint(400, 10));
    ASSERT_NE(tray.popover(), nullptr);
    EXPECT_TRUE(tray.popover()->isVisible());
    tray.togglePopover(QPoint(400, 10));
    EXPECT_TRUE(tray.popover() == nullptr || !tray.popover()->isVisible());
}

TEST(MenuBarTrayTest, TheTrayMenuOpensTheWindowStartsOrStopsTheRecordingAndQuits) {
    test::ModelHarness harness;
    Calls calls;
    MenuBarTrayItem tray(harness.model(), actionsFor(calls));
    ASSERT_NE(tray.menu(), nullptr);
    EXPECT_EQ(tray.icon()->contextMenu(), tray.menu()) << "the menu the tray host shows on a right click";
    auto* open = tray.menu()->findChild<QAction*>(QStringLiteral("trayMenuOpen"));
    auto* record = tray.menu()->findChild<QAction*>(QStringLiteral("trayMenuRecord"));
    auto* quit = tray.menu()->findChild<QAction*>(QStringLiteral("trayMenuQuit"));
    ASSERT_TRUE(open && record && quit);
    const auto text = [](const char* key) { return KavrelCopy::shared().text(key); };
    EXPECT_EQ(open->text(), text("mac.menubar_open"));
    EXPECT_EQ(quit->text(), text("mac.menubar_quit"));

    // Signed out there is no recording to start.
    EXPECT_FALSE(record->isVisible());
    open->trigger();
    EXPECT_EQ(calls.open, 1);
    quit->trigger();
    EXPECT_EQ(calls.quit, 1);

    ASSERT_TRUE(harness.signInDemo());
    ASSERT_TRUE(test::ModelHarness::eventually([&] { return harness.model().phase() == RecordingPhase::idle; }));
    EXPECT_TRUE(record->isVisible());
    EXPECT_EQ(record->text(), text("dashboard.start_recording"));
    record->trigger();
    EXPECT_EQ(calls.open, 2);
    ASSERT_TRUE(harness.driveUntil([&] { return isCapturing(harness.model().phase()); }));
    EXPECT_TRUE(record->isVisible());
    EXPECT_EQ(record->text(), text("mac.menubar_stop"));
    record->trigger();
    EXPECT_EQ(calls.open, 3);
    ASSERT_TRUE(harness.driveUntil([&] { return harness.model().phase() == RecordingPhase::stopConfirm; }));

    // The menu follows the language.
    KavrelCopy::shared().setLanguage(QStringLiteral("en"));
    EXPECT_EQ(open->text(), text("mac.menubar_open"));
    EXPECT_EQ(record->text(), text("mac.menubar_stop"));
    KavrelCopy::shared().setLanguage(QStringLiteral("nl"));
}

}  // namespace
