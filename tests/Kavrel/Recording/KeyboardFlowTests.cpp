/*
 * Works the recording screens by keyboard and follows where the focus goes. A warning, a pause, a
 * resume and the stop dialog each change what is on screen, and the tests check that the focus
 * stays on, or returns to, the button the user needs next and that its focus ring shows. The last
 * two tests look at text that must stay readable: a long meeting name after Return, and a source
 * title beside the level meter. The focus tests rely on an active window, which the fixture waits
 * for.
 */
#include "Kavrel/DesignSystem/KavrelButton.hpp"
#include "Kavrel/DesignSystem/KavrelFocusRing.hpp"
#include "Kavrel/DesignSystem/KavrelLineEdit.hpp"
#include "Kavrel/DesignSystem/KavrelModalHost.hpp"
#include "Kavrel/DesignSystem/LevelMeter.hpp"
#include "Kavrel/DesignSystem/KavrelLabel.hpp"
#include "Kavrel/Features/Shared/AudioSourceBar.hpp"
#include "Kavrel/Features/Recording/RecordScreen.hpp"
#include "Kavrel/Features/Recording/StopConfirmModal.hpp"
#include "tests/appsupport/KeyboardWalk.hpp"
#include "RecordingFixture.hpp"

#include <QSet>

using namespace kavrel;
using namespace kavrel::test;
using Phase = RecordingPhase;

namespace {

// Null when the overlay shows another kind of screen.
RecordScreen* screenOn(RecordingFlowOverlay* overlay) { return qobject_cast<RecordScreen*>(overlay->currentScreen()); }


}  // namespace

// Adds an active window to the recording fixture. Qt reports a widget as focused only while its
// window is active, so without the wait the hasFocus() checks could fail for reasons outside the
// screens. The base SetUp comes first because the window is used right after it.
class RecordingKeyboard : public RecordingScreens {
protected:
    void SetUp() override {
        RecordingScreens::SetUp();
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    }
};

TEST_F(RecordingKeyboard, StopKeepsTheFocusWhileAWarningComesAndGoes) {
    startRecording();
    RecordScreen* screen = screenOn(overlay);
    ASSERT_NE(screen, nullptr);
    // While recording, the first action button is Stop and the second is Pause; the other tests
    // count on the same order.
    KavrelButton* stop = screen->actionButtons().at(0);
    ASSERT_TRUE(tabTo(window.get(), stop));
    EXPECT_TRUE(stop->focusRing()->isShown());

    recorder().simulateNetworkOffline();
    ASSERT_TRUE(driveUntil([&] { return model->phase() == Phase::recordingOfflineBuffering; }, 60));
    QApplication::processEvents();
    ASSERT_EQ(screen->statusCards().size(), 1);
    // Compares pointers: the warning must leave the very same button in place, since a rebuilt one
    // would have lost the focus.
    EXPECT_EQ(screen->actionButtons().at(0), stop);
    EXPECT_TRUE(stop->hasFocus());

    recorder().simulateNetworkOnline();
    ASSERT_TRUE(driveUntil([&] { return model->phase() == Phase::recording; }, 60));
    QApplication::processEvents();
    EXPECT_TRUE(screen->statusCards().isEmpty());
    // The second entry is compared with itself, so what this really checks is that there are
    // exactly two buttons and that the first is still the old Stop.
    EXPECT_EQ(screen->actionButtons(), (QList<KavrelButton*>{stop, screen->actionButtons().at(1)}));
    EXPECT_TRUE(stop->hasFocus());
    EXPECT_TRUE(stop->focusRing()->isShown());

    // And the key still acts on it.
    press(Qt::Key_Space);
    ASSERT_TRUE(reaches(Phase::stopConfirm));
}

// Pausing swaps the set of buttons: Pause sits at index 1 while recording, Resume at index 0 while
// paused. Each button is therefore looked up anew after the phase change, and the focus is polled
// for because it may arrive a little later. Space and Return are each used once, so both keys are
// shown to press a button.
TEST_F(RecordingKeyboard, PauseAndResumeHandTheFocusToTheButtonInTheirPlace) {
    startRecording();
    KavrelButton* pause = screenOn(overlay)->actionButtons().at(1);
    ASSERT_EQ(pause->objectName(), QStringLiteral("recordPauseButton"));
    ASSERT_TRUE(tabTo(window.get(), pause));

    press(Qt::Key_Space);
    ASSERT_TRUE(reaches(Phase::pausedUser));
    QApplication::processEvents();
    KavrelButton* resume = screenOn(overlay)->actionButtons().at(0);
    ASSERT_EQ(resume->objectName(), QStringLiteral("recordResumeButton"));
    QTRY_VERIFY(resume->hasFocus());
    EXPECT_TRUE(resume->focusRing()->isShown());

    press(Qt::Key_Return);
    ASSERT_TRUE(reaches(Phase::recording));
    QApplication::processEvents();
    KavrelButton* pauseAgain = screenOn(overlay)->actionButtons().at(1);
    QTRY_VERIFY(pauseAgain->hasFocus());
    EXPECT_EQ(pauseAgain->objectName(), QStringLiteral("recordPauseButton"));
}

TEST_F(RecordingKeyboard, TheStopConfirmationHoldsTheKeyboardAndEscapeGivesTheFocusBackToStop) {
    startRecording();
    ASSERT_TRUE(tabTo(window.get(), screenOn(overlay)->actionButtons().at(0)));
    press(Qt::Key_Space);
    ASSERT_TRUE(reaches(Phase::stopConfirm));
    QApplication::processEvents();
    auto* dialog = qobject_cast<StopConfirmModal*>(overlay->stopConfirmation());
    ASSERT_NE(dialog, nullptr);
    KavrelModalHost* host = dialog->host();
    RecordScreen* under = screenOn(overlay);

    // Tab and Shift+Tab go round the dialog's own controls and never reach the name field behind.
    const QList<QWidget*> stops = host->tabStops();
    ASSERT_EQ(stops.size(), 3);  // close, stop, continue
    QSet<QWidget*> visited;
    // Three stops and four Tabs make one full round and one step more, so a walk that fails to
    // wrap is noticed. From stop 0 the Tabs visit 1, 2, 0, 1 and the two Shift+Tabs go back to 0
    // and 2.
    for (const Qt::Key key : {Qt::Key_Tab, Qt::Key_Tab, Qt::Key_Tab, Qt::Key_Tab, Qt::Key_Backtab, Qt::Key_Backtab}) {
        press(key);
        QWidget* focus = QApplication::focusWidget();
        ASSERT_TRUE(host->isAncestorOf(focus)) << focus->metaObject()->className();
        visited.insert(focus);
    }
    EXPECT_EQ(visited, QSet<QWidget*>(stops.begin(), stops.end()));
    // Keys meant for the screen behind the dimmed layer go nowhere.
    QTest::keyClicks(under->nameField(), QStringLiteral("abc"));
    // QTest sends those keys to the name field itself and not to whatever has the focus, so an
    // empty field shows that they were held back, not just that the focus was elsewhere.
    EXPECT_TRUE(under->nameField()->text().isEmpty());

    press(Qt::Key_Escape);
    ASSERT_TRUE(reaches(Phase::recording));
    QApplication::processEvents();
    KavrelButton* stop = screenOn(overlay)->actionButtons().at(0);
    QTRY_VERIFY(stop->hasFocus());
    EXPECT_TRUE(stop->focusRing()->isShown());
    // Opens the dialog a second time to prove that the returned focus also takes keys.
    press(Qt::Key_Space);
    ASSERT_TRUE(reaches(Phase::stopConfirm));
}

// A line edit scrolls to keep its cursor in view. Typing leaves the cursor at the end, with the
// start of a long name out of sight, so Return has to give up the focus and also put the cursor
// back at 0.
TEST_F(RecordingKeyboard, ALongMeetingNameShowsItsStartAfterReturn) {
    startRecording();
    KavrelLineEdit* field = screenOn(overlay)->nameField();
    QTest::mouseClick(field, Qt::LeftButton);
    const QString name = QStringLiteral("Driemaandelijks overleg met de raad van bestuur en alle afdelingshoofden");
    QTest::keyClicks(field, name);
    EXPECT_EQ(field->cursorPosition(), name.size());
    press(Qt::Key_Return);
    EXPECT_FALSE(field->hasFocus());
    EXPECT_EQ(field->cursorPosition(), 0);
    render(QStringLiteral("long-name-after-return"));
}

// Title and meter share the bar's width, and the meter is the one to shrink. At 320 the long title
// pushes it below 100, while the short title leaves it at 100 or more; at 448 there are 128 points
// extra and the long title fits beside a full meter too.
TEST_F(RecordingKeyboard, ASourceNameIsNotCutWhileTheMeterCanGiveWay) {
    struct Case {
        QString title;
        int width;
        bool meterGivesWay;
    };
    // 320 points: the bar as the dashboard's start row lays it out.
    for (const Case& c : {Case{QStringLiteral("Al het computergeluid"), 320, true},
                          Case{QStringLiteral("Microfoon"), 320, false},
                          Case{QStringLiteral("Al het computergeluid"), 448, false}}) {
        AudioSourceBar bar(Lucide::volume2, c.title, AudioSourceBar::MeterSource::value(0.4), {});
        bar.resize(c.width, 48);
        bar.show();
        QApplication::processEvents();
        const KavrelLabel* title = nullptr;
        // Keeps the last label found and takes it as the title.
        for (const KavrelLabel* label : bar.findChildren<KavrelLabel*>()) title = label;
        ASSERT_NE(title, nullptr);
        EXPECT_GE(title->width(), title->sizeHint().width()) << c.title.toStdString() << " " << c.width;
        EXPECT_EQ(bar.meter()->width() < 100, c.meterGivesWay) << c.title.toStdString() << " " << c.width;
        // The meter gives way only down to 56, also in the tightest case.
        EXPECT_GE(bar.meter()->width(), 56);
    }
}
