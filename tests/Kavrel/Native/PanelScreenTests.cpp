// The floating panels appear on the screen the user works on: the main window's, or the one
// under the pointer while the window is hidden. Runs in a child process with two screens side by
// side, the primary one on the left.

#include "Kavrel/Native/FloatingClickablePanel.hpp"
#include "Kavrel/Native/LiveIndicatorPanelController.hpp"
#include "Kavrel/Native/MeetingPromptPanelController.hpp"
#include "Kavrel/Native/PanelIconButton.hpp"
#include "Platform/Audio/ManualScheduler.hpp"
#include "tests/support/ChildTest.hpp"
#include "tests/support/HangGuard.hpp"

#include <QApplication>
#include <QCursor>
#include <QProcess>
#include <QScreen>
#include <QTemporaryFile>
#include <QTest>
#include <gtest/gtest.h>

using namespace kavrel;
using kavrel::test::hangGuardMs;

namespace {

// Started by the test below, on the two screens.
KAVREL_CHILD_TEST(TwoScreensChild, PanelsFollowTheMainWindowOrThePointer) {
    const QList<QScreen*> screens = QGuiApplication::screens();
    ASSERT_EQ(screens.size(), 2);
    QScreen* primary = QGuiApplication::primaryScreen();
    // Chosen by comparison with the primary screen, so the order of the list does not matter.
    QScreen* other = screens[0] == primary ? screens[1] : screens[0];

    QWidget main;
    main.setObjectName(QStringLiteral("kavrey-main"));
    // Well inside the second screen: with 1600x900 at x 1280 the window is 1400x700 at (1380,
    // 100), so no edge reaches the first one.
    main.setGeometry(other->geometry().adjusted(100, 100, -100, -100));
    main.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&main));
    ASSERT_EQ(main.screen(), other);
    // The pointer goes to the screen without the window, so the two rules would give different
    // answers here.
    QCursor::setPos(primary->geometry().center());
    EXPECT_EQ(FloatingClickablePanel::mainScreen(), other) << "the window counts, not the pointer";

    auto clock = std::make_shared<ManualClock>();
    auto scheduler = ManualScheduler::make(clock);
    MeetingPromptPanelController prompt(scheduler->makeQueue("main"));
    prompt.show(QStringLiteral("Zoom"), {}, {}, {});
    ASSERT_NE(prompt.panel(), nullptr);
    EXPECT_TRUE(other->availableGeometry().contains(prompt.panel()->geometry())) << "the prompt";
    prompt.hide();

    LiveIndicatorPanelController indicator(scheduler->makeQueue("main"), clock);
    auto* panel = new FloatingClickablePanel(new PanelIconButton({}));
    // Placed before the controller takes it over; the check below reads the geometry this call
    // gave it.
    indicator.positionTopRight(panel);
    indicator.setPanel(panel);
    EXPECT_TRUE(other->availableGeometry().contains(panel->geometry())) << "the live indicator";
    indicator.hide();

    // With the window hidden the pointer decides.
    main.hide();
    // Both screens are tried in turn, since an answer that stayed on one of them would pass a
    // single check.
    QCursor::setPos(other->geometry().center());
    EXPECT_EQ(FloatingClickablePanel::mainScreen(), other);
    QCursor::setPos(primary->geometry().center());
    EXPECT_EQ(FloatingClickablePanel::mainScreen(), primary);
    EXPECT_EQ(FloatingClickablePanel::mainScreenVisibleFrame(), primary->availableGeometry());
}

// Qt picks its platform and screens when the application object is made, so the two screens need a
// process of their own. This test writes their layout to a file, starts its own executable again
// with a filter for the child test, and judges it by exit code and output.
TEST(FloatingPanelScreens, PanelsAppearOnTheScreenOfTheMainWindow) {
    QTemporaryFile screens;
    ASSERT_TRUE(screens.open());
    screens.write(R"({"screens": [
        {"name": "left", "x": 0, "y": 0, "width": 1280, "height": 800, "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1},
        {"name": "right", "x": 1280, "y": 0, "width": 1600, "height": 900, "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}
    ]})");
    // The child opens the file by name, so what is still buffered here has to reach the disk
    // first. The file is removed when `screens` goes out of scope, after the child has ended.
    screens.flush();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen:configfile=") + screens.fileName());
    const std::string childTest = "TwoScreensChild.PanelsFollowTheMainWindowOrThePointer";
    environment.insert(QString::fromLatin1(test::childTestVariable), QString::fromStdString(childTest));
    QProcess child;
    child.setProcessEnvironment(environment);
    // Error output is merged in, so the failure messages below also show Qt's warnings.
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(), {QString::fromStdString(test::childTestFilter(childTest))});
    const bool finished = child.waitForFinished(hangGuardMs);
    if (!finished) {
        // A child that hangs is ended before its output is read, so that what it printed up to
        // then still appears in the failure.
        child.kill();
        child.waitForFinished(5000);
    }
    const QString output = QString::fromUtf8(child.readAll());
    ASSERT_TRUE(finished) << output.toStdString();
    EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
    // Exit code 0 is not enough: a filter that matches nothing, or a skipped test, also ends with
    // 0. This line appears only if the one test ran and passed.
    EXPECT_TRUE(output.contains(QStringLiteral("[  PASSED  ] 1 test"))) << output.toStdString();
}

}  // namespace
