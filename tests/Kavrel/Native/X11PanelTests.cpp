#include "Kavrel/Native/FloatingClickablePanel.hpp"
#include "Kavrel/Native/PanelIconButton.hpp"
#include "tests/support/ChildTest.hpp"
#include "tests/support/TestRequirement.hpp"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>
#include <gtest/gtest.h>

using namespace kavrel;

namespace {

QString xprop(const QStringList& arguments) {
    QProcess process;
    process.start(QStringLiteral("xprop"), arguments);
    if (!process.waitForFinished(10000)) {
        process.kill();
        process.waitForFinished();
        return {};
    }
    return QString::fromUtf8(process.readAllStandardOutput());
}

/// Stops a process this test started.
void stopProcess(QProcess& process) {
    if (process.state() == QProcess::NotRunning) {
        return;
    }
    process.terminate();
    if (!process.waitForFinished(5000)) {
        process.kill();
        process.waitForFinished(5000);
    }
}

// Runs inside a real X server with a window manager, started by the test below.
KAVREL_CHILD_TEST(X11PanelChild, PanelFloatsOnEveryDesktopWithoutTakingTheFocus) {
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    QWidget front;
    front.setWindowTitle(QStringLiteral("front"));
    auto* field = new QLineEdit(&front);
    front.resize(300, 200);
    front.show();
    front.activateWindow();
    field->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == &front && field->hasFocus(); }, 10000));

    auto* button = new PanelIconButton({QStringLiteral("stop.fill"), QStringLiteral("Stop opname"), Qt::red, Qt::white,
                                        32, 0, true, std::nullopt, QFont::DemiBold, std::nullopt});
    FloatingClickablePanel panel(button);
    panel.move(FloatingClickablePanel::topRightOrigin(FloatingClickablePanel::mainScreenVisibleFrame(), panel.size(), 16,
                                                      12));
    panel.orderFront();
    const QString id = QString::number(panel.winId());
    QString states;
    // On every desktop: the window manager keeps it as the desktop "all" (openbox) or as the
    // sticky state.
    ASSERT_TRUE(QTest::qWaitFor([&] {
        states = xprop({QStringLiteral("-id"), id, QStringLiteral("_NET_WM_STATE"), QStringLiteral("_NET_WM_DESKTOP")});
        return states.contains(QStringLiteral("_NET_WM_STATE_STICKY")) ||
               states.contains(QStringLiteral("_NET_WM_DESKTOP(CARDINAL) = 4294967295"));
    }, 10000)) << states.toStdString();
    EXPECT_TRUE(states.contains(QStringLiteral("_NET_WM_STATE_ABOVE"))) << states.toStdString();
    EXPECT_TRUE(states.contains(QStringLiteral("_NET_WM_STATE_SKIP_TASKBAR"))) << states.toStdString();
    EXPECT_TRUE(states.contains(QStringLiteral("_NET_WM_STATE_SKIP_PAGER"))) << states.toStdString();
    const QString hints = xprop({QStringLiteral("-id"), id, QStringLiteral("WM_HINTS")});
    EXPECT_TRUE(hints.contains(QStringLiteral("False"))) << "the panel must not ask for input focus: " << hints.toStdString();

    // The window in front keeps the focus, also a while after the panel was mapped.
    QTest::qWait(500);
    EXPECT_EQ(QApplication::activeWindow(), &front);
    EXPECT_TRUE(field->hasFocus());
    const QString active = xprop({QStringLiteral("-root"), QStringLiteral("_NET_ACTIVE_WINDOW")});
    EXPECT_TRUE(active.contains(QStringLiteral("0x") + QString::number(front.winId(), 16))) << active.toStdString();
}

TEST(X11PanelTest, UnderARealWindowManagerThePanelFloatsWithoutTakingTheFocus) {
    const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
    const QString openbox = QStandardPaths::findExecutable(QStringLiteral("openbox"));
    KAVREL_TEST_NEEDS(!xvfb.isEmpty() && !openbox.isEmpty() && !QStandardPaths::findExecutable(QStringLiteral("xprop")).isEmpty(),
                      "needs Xvfb, openbox and xprop (scripts/setup.sh installs them)");
    // A display number nobody uses.
    int number = 90 + static_cast<int>(QCoreApplication::applicationPid() % 400);
    while (QFileInfo::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(number))) {
        ++number;
    }
    const QString display = QStringLiteral(":%1").arg(number);
    QProcess server;
    server.start(xvfb, {display, QStringLiteral("-screen"), QStringLiteral("0"), QStringLiteral("1280x800x24"),
                        QStringLiteral("-nolisten"), QStringLiteral("tcp")});
    ASSERT_TRUE(server.waitForStarted(10000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFileInfo::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(number)); }, 20000));

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), display);
    QProcess manager;
    manager.setProcessEnvironment(environment);
    manager.start(openbox, {});
    ASSERT_TRUE(manager.waitForStarted(10000));
    const auto wmRuns = [&] {
        QProcess check;
        check.setProcessEnvironment(environment);
        check.start(QStringLiteral("xprop"), {QStringLiteral("-root"), QStringLiteral("_NET_SUPPORTING_WM_CHECK")});
        check.waitForFinished(10000);
        return check.readAllStandardOutput().contains("window id");
    };
    ASSERT_TRUE(QTest::qWaitFor([&] { return wmRuns(); }, 20000));

    QProcess child;
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    const std::string childTest = "X11PanelChild.PanelFloatsOnEveryDesktopWithoutTakingTheFocus";
    environment.insert(QString::fromLatin1(test::childTestVariable), QString::fromStdString(childTest));
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(), {QString::fromStdString(test::childTestFilter(childTest))});
    const bool finished = child.waitForFinished(120000);
    const QString output = QString::fromUtf8(child.readAll());
    if (!finished) {
        stopProcess(child);
    }
    stopProcess(manager);
    stopProcess(server);
    ASSERT_TRUE(finished) << output.toStdString();
    EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
    EXPECT_TRUE(output.contains(QStringLiteral("[  PASSED  ] 1 test"))) << output.toStdString();
}

}  // namespace
