/*
 * Drives a processing card in a real window, through its setters and through key presses on its
 * top part, and checks what it shows. One test feeds a single card a series of states and demands
 * that its widgets are updated and not replaced, so that keyboard focus survives. The other times
 * the opening of the details and checks that they close again, with motion and with reduced
 * motion. Results that depend on layout or animation are checked only after the event loop has
 * run.
 */
#include "tests/Kavrel/Dashboard/DashboardFixture.hpp"

#include "Kavrel/DesignSystem/KavrelLabel.hpp"
#include "Kavrel/DesignSystem/KavrelReducedMotion.hpp"
#include "Kavrel/Features/Shared/DashboardProcessingCard.hpp"
#include "Kavrel/Features/Shared/DisclosureClip.hpp"
#include "Kavrel/Features/Shared/BusyPill.hpp"
#include "Kavrel/Features/Shared/ProcessingMilestone.hpp"
#include "Kavrel/Features/Shared/ProcessingRunner.hpp"

#include <QElapsedTimer>
#include <QPointer>

using namespace kavrel;
using namespace kavrel::test;

namespace {

DashboardActivityItem itemIn(DashboardActivityPhase phase, bool slow = false) {
    DashboardActivityItem item;
    item.id = "a1";
    item.recordingId = "rec-1";
    item.meetingName = "Weekstart";
    item.phase = phase;
    item.slow = slow;
    return item;
}

QString text(const char* key) { return KavrelCopy::shared().text(key); }

}  // namespace

TEST_F(DashboardScreens, ProcessingCardFollowsItsItemInPlace) {
    window = std::make_unique<QWidget>();
    auto* layout = new QVBoxLayout(window.get());
    auto item = itemIn(DashboardActivityPhase::transcribing);
    auto* card = new DashboardProcessingCard(item, 0, true, true, std::nullopt);
    layout->addWidget(card);
    layout->addStretch(1);
    window->resize(560, 520);
    window->show();
    QApplication::processEvents();
    auto* top = card->findChild<QWidget*>(QStringLiteral("processingCardTop"));
    auto* summary = card->findChild<KavrelLabel*>(QStringLiteral("processingCardSummary"));
    auto* step = card->findChild<KavrelLabel*>(QStringLiteral("processingCardStep"));
    ASSERT_TRUE(top && summary && step);
    // Opened by keyboard, so the top part holds the focus that every round checks again; the
    // rounds also count on starting with the card open.
    top->setFocus(Qt::TabFocusReason);
    QTest::keyClick(top, Qt::Key_Space);
    ASSERT_TRUE(card->isExpanded());
    // A QPointer turns null when its widget is deleted, so a runner or milestone that was rebuilt
    // shows up as a failed check and not as a dangling pointer.
    const QPointer<ProcessingRunner> runner(card->runner());
    const QPointer<ProcessingMilestone> first(card->milestone(0));
    ASSERT_TRUE(runner && runner->isVisibleTo(card));

    struct Step {
        const char* what;
        DashboardActivityPhase phase;
        bool slow;
        int others;
        const char* summary;  // the collapsed line
        int activeMilestone;  // -1: every milestone done
        const char* copy;
    };
    // The rows build on each other: one item and one card go through them in order. The last keeps
    // slow set and another recording active, to show that delivery outranks both.
    const Step steps[] = {
        {"a poll that only stamps the time", DashboardActivityPhase::transcribing, false, 0,
         "dashboard.activity_phase_transcribing", 0, "dashboard.activity_processing_copy"},
        {"another recording starts", DashboardActivityPhase::transcribing, false, 2,
         "dashboard.activity_phase_transcribing", 0, "dashboard.activity_processing_copy"},
        {"the report is being written", DashboardActivityPhase::generating, false, 1,
         "dashboard.activity_phase_generating", 1, "dashboard.activity_processing_copy"},
        {"it takes long", DashboardActivityPhase::generating, true, 1, "dashboard.activity_phase_generating", 1,
         "dashboard.activity_processing_slow"},
        {"delivered", DashboardActivityPhase::delivered, true, 1, "dashboard.activity_delivered_title", -1,
         "dashboard.activity_delivered_copy"},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.what);
        // Moves in every round, so the item differs from the one before even where the row changes
        // nothing else, as in the first.
        item.updatedAt += std::chrono::seconds(5);
        item.phase = s.phase;
        item.slow = s.slow;
        card->setOtherActiveCount(s.others);
        card->setItem(item);
        QApplication::processEvents();
        // The same parts show the new state: the toggle keeps the keyboard, the bar its pace.
        EXPECT_TRUE(top->hasFocus());
        EXPECT_TRUE(runner);
        EXPECT_EQ(card->milestone(0), first.data());
        EXPECT_EQ(card->findChild<QWidget*>(QStringLiteral("processingCardTop")), top);
        const bool delivered = s.activeMilestone < 0;
        EXPECT_EQ(runner->isVisibleTo(card), !delivered);
        // The title always shows; the busy pill beside it only while the work runs.
        EXPECT_TRUE(card->findChild<KavrelLabel*>(QStringLiteral("processingTitle"))->isVisibleTo(card));
        EXPECT_EQ(card->findChild<BusyPill*>()->isVisibleTo(card), !delivered);
        EXPECT_EQ(card->statusCopy(), text(s.copy));
        for (int i = 0; i < 3; ++i) {
            // With active milestone 1 the states are done, active, pending. Delivered uses -1,
            // which no index equals, so it is tested first and makes all three done.
            const auto expected = delivered || i < s.activeMilestone ? ProcessingMilestone::State::done
                                  : i == s.activeMilestone         ? ProcessingMilestone::State::active
                                                                   : ProcessingMilestone::State::pending;
            EXPECT_EQ(card->milestone(i)->state(), expected) << i;
        }
        auto* more = card->findChild<KavrelLabel*>(QStringLiteral("processingCardMore"));
        EXPECT_EQ(more->isVisibleTo(card), s.others > 0 && !delivered);
        QTest::keyClick(top, Qt::Key_Space);  // collapsed: the one-line summary
        ASSERT_FALSE(card->isExpanded());
        EXPECT_EQ(summary->text(), text(s.summary));
        EXPECT_EQ(step->isVisibleTo(card), !delivered);
        if (!delivered) {
            // A slow item shows a short notice in place of its step number; otherwise milestone 0
            // reads as step 1.
            EXPECT_EQ(step->text(), s.slow ? text("dashboard.activity_slow_short")
                                           : KavrelCopy::shared().text(
                                                 "mac.activity_step", {{u"step", QString::number(s.activeMilestone + 1)}}));
        }
        QTest::keyClick(top, Qt::Key_Space);
        ASSERT_TRUE(card->isExpanded());
    }
    // The last change announced was the delivery.
    EXPECT_EQ(card->laatsteMelding(), text("dashboard.activity_delivered_accessibility"));
}

TEST_F(DashboardScreens, ProcessingCardOpensAndClosesInAFifthOfASecond) {
    window = std::make_unique<QWidget>();
    auto* layout = new QVBoxLayout(window.get());
    auto* card = new DashboardProcessingCard(itemIn(DashboardActivityPhase::transcribing), 0, true, true, std::nullopt);
    layout->addWidget(card);
    layout->addStretch(1);
    window->resize(560, 520);
    window->show();
    QApplication::processEvents();
    // Measured after the first layout; both rounds must come back to exactly this height, so one
    // round leaves nothing behind for the next.
    const int collapsed = card->height();
    for (const bool reduced : {false, true}) {
        SCOPED_TRACE(reduced ? "reduced motion" : "motion");
        KavrelReducedMotion::shared().setOverride(reduced);
        card->setExpanded(true);
        if (reduced) {
            EXPECT_EQ(card->details()->openness(), 1.0);
        } else {
            // Under way, not there at once: the details open over no less than the animation's
            // length (a busy machine may show fewer steps, never a shorter opening).
            EXPECT_LT(card->details()->openness(), 1.0);
            // The clock starts just after the animation does, so a full run can measure slightly
            // short; 20 ms of slack covers that. For a duration of 200 ms, 180 ms is the least
            // that passes.
            QElapsedTimer clock;
            clock.start();
            QTRY_COMPARE_WITH_TIMEOUT(card->details()->openness(), 1.0, 5000);
            EXPECT_GE(clock.elapsed(), DisclosureClip::durationMs - 20);
        }
        // The height follows through the layout, which may need events to run, so even the reduced
        // round polls for it.
        QTRY_VERIFY(card->height() > collapsed + 100);
        card->setExpanded(false);
        if (reduced) {
            EXPECT_EQ(card->details()->openness(), 0.0);
        }
        QTRY_COMPARE_WITH_TIMEOUT(card->details()->openness(), 0.0, 5000);
        QTRY_VERIFY(!card->details()->isVisible());
        QTRY_COMPARE(card->height(), collapsed);
    }
    // The override lives in a shared object and outlasts this test, which therefore ends with
    // reduced motion on.
    KavrelReducedMotion::shared().setOverride(true);
}
