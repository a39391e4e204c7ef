/*
 * Checks which screen the overlay shows in which recording phase. A table test compares the
 * mapping from phase to row with the full list of phases, without any window. The fixture test
 * then drives one recording from sign-in until the overlay is hidden again, reading the overlay as
 * the model's phase moves on. Its steps build on one another: each starts from the phase the step
 * before has reached, so those waits are ASSERTs that end the test.
 */
#include "Kavrel/DesignSystem/KavrelButton.hpp"
#include "Kavrel/DesignSystem/KavrelLineEdit.hpp"
#include "Kavrel/Features/Recording/ProcessingView.hpp"
#include "Kavrel/Features/Recording/RecordScreen.hpp"
#include "Kavrel/Features/Recording/RecordingFlowRow.hpp"
#include "Kavrel/Features/Recording/ShareReviewView.hpp"
#include "Kavrel/Features/Recording/SpeakerReviewView.hpp"
#include "Kavrel/Features/Recording/SuccessView.hpp"
#include "RecordingFixture.hpp"

#include <QPointer>

using namespace kavrel;
using namespace kavrel::test;
using Phase = RecordingPhase;
using Row = RecordingFlowRow;

TEST(RecordingFlowRows, EveryPhaseHasExactlyItsRow) {
    // The entries stand in the order of allRecordingPhases(), because the loop compares the two by
    // position. A new phase needs its entry at the same place here, or the entries after it fail
    // as well.
    const std::pair<Phase, Row> table[] = {
        {Phase::signedOut, Row::none},
        {Phase::idle, Row::none},
        {Phase::updateRequired, Row::none},
        {Phase::preflightCheck, Row::preparing},
        {Phase::permissionMicrophoneNeeded, Row::none},
        {Phase::permissionSystemAudioNeeded, Row::none},
        {Phase::audioDeviceMissing, Row::none},
        {Phase::limitBlocked, Row::none},
        {Phase::initRecording, Row::preparing},
        {Phase::startingNativeRecorder, Row::preparing},
        {Phase::recording, Row::recording},
        {Phase::recordingDeviceWarning, Row::recording},
        {Phase::recordingNoAudioWarning, Row::recording},
        {Phase::recordingOfflineBuffering, Row::recording},
        {Phase::recordingRouteChanged, Row::recording},
        {Phase::pausedUser, Row::paused},
        {Phase::interruptedSystem, Row::paused},
        {Phase::resuming, Row::paused},
        {Phase::resumeFailed, Row::paused},
        {Phase::stopConfirm, Row::stopConfirm},
        {Phase::stoppingNativeRecorder, Row::processing},
        {Phase::processingMapping, Row::processing},
        {Phase::speakerReview, Row::speakerReview},
        {Phase::shareReview, Row::shareReview},
        {Phase::waitingForUploads, Row::shareReview},
        {Phase::finalizing, Row::shareReview},
        {Phase::success, Row::success},
        {Phase::errorRecoverable, Row::recoverableError},
        {Phase::errorUnrecoverable, Row::unrecoverableError},
    };
    // A mismatch has to end the test here: the loop uses the table's index on
    // allRecordingPhases(), and would read past its end if that list were the shorter one.
    ASSERT_EQ(std::size(table), allRecordingPhases().size());
    for (std::size_t i = 0; i < std::size(table); ++i) {
        EXPECT_EQ(table[i].first, allRecordingPhases()[i]) << i;
        EXPECT_EQ(recordingFlowRow(table[i].first), table[i].second) << toString(table[i].first);
        // The overlay is on screen exactly for the rows that have a screen.
        EXPECT_EQ(presentsFlowOverlay(table[i].first), table[i].second != Row::none) << toString(table[i].first);
    }
}

TEST_F(RecordingScreens, TheOverlayFollowsAWholeRecordingAndKeepsEachScreenWithinItsRow) {
    signIn();
    EXPECT_FALSE(overlay->isVisible());
    EXPECT_EQ(overlay->currentScreen(), nullptr);

    model->startRecording();
    ASSERT_TRUE(reaches(Phase::recording, 60));
    EXPECT_TRUE(overlay->isVisible());
    EXPECT_EQ(overlay->currentRow(), Row::recording);
    auto* record = qobject_cast<RecordScreen*>(overlay->currentScreen());
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->mode(), RecordScreen::Mode::recording);

    // A warning phase inside the recording row keeps the same screen, its text and its focus.
    QTest::mouseClick(record->nameField(), Qt::LeftButton);
    QTest::keyClicks(record->nameField(), QStringLiteral("Weekstart"));
    // The QPointer turns null once the screen is deleted, so a replacement that happens to land at
    // the same address cannot pass for the old one.
    QPointer<QWidget> same(record);
    recorder().simulateSilentAudio();
    ASSERT_TRUE(driveUntil([&] { return model->phase() == Phase::recordingNoAudioWarning; }, 60));
    EXPECT_EQ(overlay->currentScreen(), same.data());
    EXPECT_TRUE(record->nameField()->hasFocus());
    EXPECT_EQ(record->nameField()->text(), QStringLiteral("Weekstart"));

    // Stop: the stop confirmation lies over a fresh record screen in the recording mode; the
    // name typed on the old one went to the report.
    coordinator().stopTapped();
    ASSERT_TRUE(reaches(Phase::stopConfirm));
    QApplication::processEvents();
    EXPECT_EQ(overlay->currentRow(), Row::stopConfirm);
    EXPECT_NE(overlay->stopConfirmation(), nullptr);
    auto* under = qobject_cast<RecordScreen*>(overlay->currentScreen());
    ASSERT_NE(under, nullptr);
    EXPECT_EQ(under->mode(), RecordScreen::Mode::recording);
    EXPECT_EQ(coordinator().share().meetingName, "Weekstart");

    // With no focused widget focusWidget() is null, and the key goes to the dialog itself.
    QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : overlay->stopConfirmation(),
                    Qt::Key_Return);
    // Waits for the row and not for one phase: stoppingNativeRecorder and processingMapping both
    // belong to it, and either may be current when the wait looks.
    ASSERT_TRUE(driveUntil([&] { return recordingFlowRow(model->phase()) == Row::processing; }, 10));
    EXPECT_NE(qobject_cast<ProcessingView*>(overlay->currentScreen()), nullptr);
    // The dialog may go a little later than the phase changes, so this polls while events run.
    QTRY_COMPARE(overlay->stopConfirmation(), nullptr);

    ASSERT_TRUE(reaches(Phase::speakerReview));
    EXPECT_NE(qobject_cast<SpeakerReviewView*>(overlay->currentScreen()), nullptr);
    coordinator().confirmSpeakers();
    ASSERT_TRUE(reaches(Phase::shareReview));
    auto* share = qobject_cast<ShareReviewView*>(overlay->currentScreen());
    ASSERT_NE(share, nullptr);

    // Sending: the share review stays through the wait for the uploads and the finalisation.
    QPointer<QWidget> shareScreen(share);
    std::vector<Phase> sendingPhases;
    // The wait for success below returns only when the sending is over, so the screen in between
    // is checked from the signal itself. Other phases return early, success among them, because
    // the screen does change then.
    QObject::connect(model, &AppModel::phaseChanged, overlay, [&] {
        const Phase phase = model->phase();
        if (phase != Phase::waitingForUploads && phase != Phase::finalizing) return;
        sendingPhases.push_back(phase);
        EXPECT_EQ(overlay->currentScreen(), shareScreen.data());
    });
    QTest::mouseClick(share->sendButton(), Qt::LeftButton);
    ASSERT_TRUE(reaches(Phase::success));
    // Had neither phase come by, the handler would have compared nothing and its check would pass
    // unnoticed.
    EXPECT_FALSE(sendingPhases.empty());
    EXPECT_NE(qobject_cast<SuccessView*>(overlay->currentScreen()), nullptr);

    auto* success = qobject_cast<SuccessView*>(overlay->currentScreen());
    QTest::mouseClick(success->dashboardButton(), Qt::LeftButton);
    ASSERT_TRUE(reaches(Phase::idle));
    EXPECT_FALSE(overlay->isVisible());
    EXPECT_EQ(overlay->currentRow(), Row::none);
    // The "Weekstart" typed above must not carry over into the next recording.
    EXPECT_EQ(model->meetingName(), "");
}
