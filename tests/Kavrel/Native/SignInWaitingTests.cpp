// Where no panel can float (native Wayland) the browser sign-in waits in a card inside the main
// window, at its bottom right, above whatever screen the window shows.

#include "Kavrel/Features/Onboarding/WelcomeView.hpp"
#include "Kavrel/Native/AuthOverlayPanelController.hpp"
#include "tests/appsupport/ModelHarness.hpp"
#include "tests/appsupport/ScreenRender.hpp"

#include <QAbstractButton>
#include <QApplication>
#include <QPointer>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

using namespace kavrel;

namespace {

int shownWindows() {
    int shown = 0;
    for (QWidget* window : QApplication::topLevelWidgets()) shown += window->isVisible() ? 1 : 0;
    return shown;
}

/// Whether the widget at `point` of `window` belongs to `card`.
bool cardOnTopAt(QWidget& window, QWidget* card, QPoint point) {
    for (QWidget* hit = window.childAt(point); hit; hit = hit->parentWidget()) {
        if (hit == card) return true;
    }
    return false;
}

TEST(SignInWaitingTest, InsideTheMainWindowTheCardStaysAtItsBottomRightAboveTheScreens) {
    // The window as it is when a browser sign-in starts: on the welcome screen.
    test::ModelHarness harness;
    QWidget window;
    window.setObjectName(QStringLiteral("kavrey-main"));
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new WelcomeView(harness.model(), nullptr, &window));
    window.resize(980, 660);
    window.show();
    const int windowsBefore = shownWindows();

    AuthOverlayPanelController overlay(AuthOverlayPanelController::Surface::inMainWindow);
    int cancels = 0;
    overlay.show(QStringLiteral("Inloggen met Google…"), QStringLiteral("Rond het inloggen af."), [&] { ++cancels; });
    QPointer<AuthOverlayContent> card = overlay.content();
    ASSERT_NE(card, nullptr);
    EXPECT_EQ(overlay.panel(), nullptr);
    EXPECT_EQ(card->parentWidget(), &window);
    EXPECT_TRUE(card->isVisible());
    EXPECT_EQ(shownWindows(), windowsBefore) << "no window of its own";
    EXPECT_EQ(card->width(), 300);
    EXPECT_EQ(card->geometry().right(), window.width() - 16 - 1);
    EXPECT_EQ(card->geometry().bottom(), window.height() - 16 - 1);
    EXPECT_TRUE(cardOnTopAt(window, card, card->geometry().center()));
    test::renderScreens(window, QStringLiteral("native"), QStringLiteral("auth-waiting-in-window"));

    // A screen the window shows later, a larger window and longer texts: still in its corner,
    // on top.
    auto* later = new QWidget(&window);
    later->setGeometry(window.rect());
    later->show();
    window.resize(1200, 700);
    const int shortHeight = card->height();
    overlay.setTexts(QStringLiteral("Bezig met inloggen…"),
                     QStringLiteral("Rond het inloggen af in je browser en kom daarna terug naar Kavrey; dit venster "
                                    "wacht zolang op je."));
    EXPECT_GT(card->height(), shortHeight);
    EXPECT_EQ(card->geometry().right(), 1200 - 16 - 1);
    EXPECT_EQ(card->geometry().bottom(), 700 - 16 - 1);
    EXPECT_TRUE(cardOnTopAt(window, card, card->geometry().center()));

    QTest::mouseClick(qobject_cast<QAbstractButton*>(card->cancelButton()), Qt::LeftButton);
    EXPECT_EQ(cancels, 1);
    overlay.hide();
    EXPECT_EQ(overlay.content(), nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return card.isNull(); }, 10000));

    // Without a main window on screen there is nowhere to wait, and no window comes up instead.
    window.hide();
    const int windowsWithout = shownWindows();
    overlay.show(QStringLiteral("Inloggen met Google…"), QStringLiteral("Rond het inloggen af."), {});
    EXPECT_EQ(overlay.content(), nullptr);
    EXPECT_EQ(shownWindows(), windowsWithout);
    overlay.hide();
}

}  // namespace
