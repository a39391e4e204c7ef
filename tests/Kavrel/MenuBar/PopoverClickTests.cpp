#include "tests/appsupport/ModelHarness.hpp"
#include "tests/appsupport/ScreenRender.hpp"
#include "tests/appsupport/TimedClicks.hpp"
#include "tests/support/ForwardingRecorder.hpp"
#include "Kavrel/Copy/KavrelCopy.hpp"
#include "Kavrel/DesignSystem/KavrelButton.hpp"
#include "Kavrel/Features/MenuBar/MenuBarActionRow.hpp"
#include "Kavrel/Features/MenuBar/MenuBarPopoverView.hpp"
#include "Kavrel/Features/MenuBar/MenuBarTrayItem.hpp"

#include <QAction>
#include <QGuiApplication>
#include <QMenu>
#include <QStyleHints>
#include <QTest>
#include <gtest/gtest.h>

#include <atomic>
#include <map>

using namespace kavrel;

namespace {

/// The mock recorder, counting the pauses and resumes it is asked for.
class CountingRecorder final : public test::ForwardingRecorder {
public:
    using ForwardingRecorder::ForwardingRecorder;

    std::expected<void, RecorderError> pause() override {
        ++pauses;
        return inner().pause();
    }
    std::expected<void, RecorderError> resume() override {
        ++resumes;
        return inner().resume();
    }

    std::atomic<int> pauses = 0;
    std::atomic<int> resumes = 0;
};

/// Where each control the popover shows stands, in the popover.
std::map<QString, QRect> placesOf(QWidget& view) {
    std::map<QString, QRect> places;
    for (QAbstractButton* control : view.findChildren<QAbstractButton*>()) {
        if (control->isVisibleTo(&view)) places[control->objectName()] = QRect(control->mapTo(&view, QPoint()), control->size());
    }
    return places;
}

// Two clicks on "Pauzeren" or "Hervatten" 150 ms apart: the first pauses or resumes, the second
// does nothing, whether it comes before the change reaches the popover or after, and however
// late the UI thread comes to handle it: the two are one double-click by their events' own
// timestamps. The button becomes the other in place and no control of the popover moves under
// the pointer, so the second click can neither land on a row that moved up (down to "Kavrey
// afsluiten") nor resume at once what the first just paused. Two clicks half a second apart
// are two clicks, however quickly they are handled.
TEST(MenuBarPopoverClickTest, ADoubleClickOnPauseOrResumeDoesWhatItsFirstClickAskedAndNothingMore) {
    std::shared_ptr<CountingRecorder> recorder;
    test::ModelHarness harness({}, std::nullopt, {PermissionState::granted, PermissionState::granted}, std::nullopt,
                               [&recorder](std::shared_ptr<NativeRecorder> mock) {
                                   recorder = std::make_shared<CountingRecorder>(std::move(mock));
                                   return recorder;
                               });
    ASSERT_TRUE(harness.signInDemoAndSettle());
    int elsewhere = 0;  // the window, the updates and the quit: none of them is asked for
    const auto count = [&elsewhere] { ++elsewhere; };
    MenuBarPopoverView view(harness.model(), {count, count, count, count});
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    AppModel& model = harness.model();
    model.startRecording();
    ASSERT_TRUE(harness.driveUntil([&] { return model.phase() == RecordingPhase::recording; }));
    ASSERT_TRUE(harness.finishWork());
    test::ModelHarness::settle();
    auto* pause = view.findChild<KavrelButton*>(QStringLiteral("menuBarPauseResume"));
    ASSERT_NE(pause, nullptr);
    const std::map<QString, QRect> places = placesOf(view);
    ASSERT_TRUE(places.contains(QStringLiteral("menuBarQuit")));
    const QPoint pointer = pause->rect().center();
    test::TimedClicks clicks;

    struct Case {
        const char* what;
        bool secondBeforeTheChange;
        double heldBetween;  // seconds the UI thread (the harness clock) goes on between the clicks
        int apart;           // milliseconds between the clicks' own timestamps
        int pauses;          // what the recorder is asked for, both clicks in
        int resumes;
    };
    const Case cases[] = {
        {"pause, the second press before the pause arrives", true, 0, 150, 1, 0},
        {"resume, the second press before the resume arrives", true, 0, 150, 0, 1},
        {"pause, the second press after the pause arrived", false, 0, 150, 1, 0},
        {"resume, the second press after the resume arrived", false, 0, 150, 0, 1},
        {"pause, the UI thread held half a second before the second press", true, 0.5, 150, 1, 0},
        {"resume, the UI thread held half a second, the resume arrived meanwhile", false, 0.5, 150, 0, 1},
        {"pause, then a click of its own half a second later", false, 0, 500, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A gesture of its own, well past the last one's double-click interval.
        clicks.wait(2 * QGuiApplication::styleHints()->mouseDoubleClickInterval());
        const bool paused = model.phase() == RecordingPhase::pausedUser;
        const int pauses = recorder->pauses;
        const int resumes = recorder->resumes;
        const QString before = pause->text();
        clicks.click(pause, pointer);
        if (c.secondBeforeTheChange) ASSERT_EQ(pause->text(), before) << "the change came before the second press";
        // The first click's change arrives, while the UI thread is held or at once.
        harness.clock().advance(c.heldBetween);
        const auto arrived = [&] { return !paused ? model.phase() == RecordingPhase::pausedUser : isCapturing(model.phase()); };
        if (!c.secondBeforeTheChange) {
            ASSERT_TRUE(test::ModelHarness::eventually(arrived));
            ASSERT_NE(pause->text(), before);
            EXPECT_EQ(view.childAt(pause->mapTo(&view, pointer)), pause) << "the other button came in its place";
        }
        clicks.wait(c.apart);
        clicks.click(pause, pointer);
        // Both clicks are in: time may go on. What they asked for reaches the recorder, and
        // nothing more does.
        const auto asked = [&] { return recorder->pauses == pauses + c.pauses && recorder->resumes == resumes + c.resumes; };
        ASSERT_TRUE(harness.driveUntil(asked, 30));
        EXPECT_FALSE(harness.driveUntil([&] { return !asked(); }, 2));
        test::ModelHarness::settle();
        const bool pausedNow = (c.pauses + c.resumes) % 2 == 1 ? !paused : paused;
        ASSERT_TRUE(test::ModelHarness::eventually([&] {
            return pausedNow ? model.phase() == RecordingPhase::pausedUser : isCapturing(model.phase());
        })) << toString(model.phase());
        EXPECT_EQ(recorder->pauses, pauses + c.pauses);
        EXPECT_EQ(recorder->resumes, resumes + c.resumes);
        EXPECT_EQ(placesOf(view), places);
        EXPECT_EQ(elsewhere, 0);
        if (pausedNow) {
            EXPECT_EQ(pause->text(), KavrelCopy::shared().text("mac.menubar_resume"));
            test::renderScreens(view, QStringLiteral("menubar"), QStringLiteral("paused"));
        } else {
            EXPECT_EQ(pause->text(), KavrelCopy::shared().text("mac.menubar_pause"));
            test::renderScreens(view, QStringLiteral("menubar"), QStringLiteral("recording"));
        }
    }
}

// A recording started from the tray during the onboarding would run unseen behind its steps
// (the sound test, say) until the onboarding ends: "Opname starten" is greyed, and does nothing,
// in the menu and the popover wherever "Instellingen" is greyed for the onboarding.
TEST(MenuBarPopoverClickTest, TheRecordRowIsGreyWhileTheOnboardingHoldsTheWindow) {
    test::ModelHarness harness;
    ASSERT_TRUE(harness.signInDemoAndSettle());
    AppModel& model = harness.model();
    ASSERT_EQ(model.phase(), RecordingPhase::idle);
    int opened = 0;
    MenuBarPopoverView::Actions actions{[&opened] { ++opened; }, {}, {}, {}};
    MenuBarTrayItem tray(model, actions);
    MenuBarPopoverView view(model, actions);
    view.adjustSize();
    QAction* record = tray.menu()->findChild<QAction*>(QStringLiteral("trayMenuRecord"));
    QAction* settings = tray.menu()->findChild<QAction*>(QStringLiteral("trayMenuSettings"));
    auto* start = view.findChild<MenuBarActionRow*>(QStringLiteral("menuBarStart"));
    auto* settingsRow = view.findChild<MenuBarActionRow*>(QStringLiteral("menuBarSettings"));
    ASSERT_TRUE(record && settings && start && settingsRow);

    struct Row {
        const char* step;
        OnboardingStep value;
        bool acts;
    };
    const Row rows[] = {
        {"referral", OnboardingStep::referral(), false},
        {"fit", OnboardingStep::fit(), false},
        {"ready", OnboardingStep::ready(), false},
        {"permissions", OnboardingStep::permissions(), false},
        {"audio test", OnboardingStep::audioTest(), false},
        {"browser sign-in waiting", OnboardingStep::oauthWaiting(OAuthProvider::google), true},
        {"welcome (the app shows)", OnboardingStep::welcome(), true},
        {"e-mail sign-in (the app shows)", OnboardingStep::emailLogin(), true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.step);
        model.setOnboardingStep(row.value);
        EXPECT_EQ(settings->isEnabled(), row.acts);
        EXPECT_EQ(settingsRow->isEnabled(), row.acts);
        EXPECT_EQ(record->isEnabled(), row.acts);
        EXPECT_EQ(record->text(), KavrelCopy::shared().text("dashboard.start_recording"));
        EXPECT_TRUE(start->isVisibleTo(&view)) << "the row keeps its place, greyed";
        EXPECT_EQ(start->isEnabled(), row.acts);
        if (!row.acts) {
            record->trigger();
            QTest::mouseClick(start, Qt::LeftButton);
            MenuBarPopoverView::startRecording(model, actions);
            ASSERT_TRUE(harness.finishWork());
            EXPECT_EQ(model.phase(), RecordingPhase::idle);
            EXPECT_EQ(opened, 0);
        }
        if (row.value.is(OnboardingStep::Kind::audioTest)) {
            test::renderScreens(view, QStringLiteral("menubar"), QStringLiteral("onboarding"));
        }
    }
}

}  // namespace
