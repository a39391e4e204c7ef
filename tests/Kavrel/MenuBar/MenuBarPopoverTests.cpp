#include "tests/appsupport/ModelHarness.hpp"
#include "tests/appsupport/ScreenRender.hpp"
#include "Kavrel/App/KavrelCopy.hpp"
#include "Kavrel/DesignSystem/KavrelLabel.hpp"
#include "Kavrel/Features/MenuBar/MenuBarActionRow.hpp"
#include "Kavrel/Features/MenuBar/MenuBarPopoverView.hpp"
#include "Kavrel/Features/MenuBar/MenuBarTrayItem.hpp"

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

}  // namespace
