/*
 * Walks one recording from sign-in to its end through the recording overlay, once in each
 * language, and saves pictures of every screen on the way. The steps form one chain: a step waits
 * for the phase that the step before it leads to, and where a view is needed the overlay's current
 * screen is cast to the type expected there. Some layout rules are checked as well, since a
 * picture by itself fails no test. After the successful send the flow returns to idle, and a
 * second recording is made to fail for the error screens.
 */
#include "Kavrel/DesignSystem/KavrelButton.hpp"
#include "Kavrel/DesignSystem/KavrelLabel.hpp"
#include "Kavrel/DesignSystem/KavrelModalModifier.hpp"
#include "Kavrel/DesignSystem/PlainButton.hpp"
#include "Kavrel/Features/Recording/ProcessingView.hpp"
#include "Kavrel/Features/Recording/RecordScreen.hpp"
#include "Kavrel/Features/Recording/RecoverableErrorView.hpp"
#include "Kavrel/Features/Recording/ShareReviewView.hpp"
#include "Kavrel/Features/Recording/SpeakerReviewView.hpp"
#include "Kavrel/Features/Recording/SuccessView.hpp"
#include "Kavrel/Features/Recording/V7SpeakerRow.hpp"
#include "KavrelCore/Recording/InitRecordingError.hpp"
#include "RecordingFixture.hpp"
#include "tests/support/HangGuard.hpp"

#include <QScrollArea>
#include <QScrollBar>

using namespace kavrel;
using namespace kavrel::test;
using Phase = RecordingPhase;

namespace {

/// Every screen of one recording in one language, each written as "recording-<language>-<screen>":
/// the record screen, its stop confirmation, processing, a long speaker review, the template
/// chooser, share review, success and both error screens.
class ScreenWalk : public RecordingScreens {
protected:
    void walk(const QString& language) {
        KavrelCopy::shared().setLanguage(language);
        // With "en" the first picture's name becomes "en-recording", so its files are
        // "recording-en-recording-light.png" and "-dark.png".
        const QString prefix = language + QLatin1Char('-');
        signIn();
        model->startRecording();
        ASSERT_TRUE(reaches(Phase::recording, 60));
        render(prefix + QStringLiteral("recording"));

        coordinator().stopTapped();
        ASSERT_TRUE(reaches(Phase::stopConfirm));
        QApplication::processEvents();
        render(prefix + QStringLiteral("stop-confirm"));
        // Runs beside the test, which has to go on moving the clock meanwhile. TearDown waits
        // until no such call is in flight.
        BackgroundCall::start(window.get(), [c = env->coordinator()] { c->stopConfirmed(); });
        // Processing is a phase the flow passes through, so the drive stops as soon as it is seen
        // and the picture is taken before the clock moves on to speaker review.
        ASSERT_TRUE(driveUntil([&] { return model->phase() == Phase::processingMapping; }, 60));
        ASSERT_NE(qobject_cast<ProcessingView*>(overlay->currentScreen()), nullptr);
        render(prefix + QStringLiteral("processing"));

        ASSERT_TRUE(reaches(Phase::speakerReview));
        auto* speakers = qobject_cast<SpeakerReviewView*>(overlay->currentScreen());
        ASSERT_NE(speakers, nullptr);
        QTRY_VERIFY_WITH_TIMEOUT(speakers->isLoaded(), hangGuardMs);
        coordinator().updateSpeakers([](SpeakerListModel& list) {
            list.addFromPaste("Anna Bakker, Bram de Wit, Cees Jansen, Dewi Kartosen, Eva Mulder, Femke Smit, "
                              "Gijs Visser, Hanna de Jong, Ilse Peters, Joost van Dijk, Karin Bos, Lars Meijer");
        });
        // The list was changed through the coordinator; the raised revision gives the model a
        // change to announce to the view.
        model->setSpeakerRevision(model->speakerRevision() + 1);
        // Twelve pasted names and the host make 13. It is a lower bound, so speakers that were in
        // the list before do no harm.
        QTRY_VERIFY(speakers->speakerRows().size() >= 13);
        // A long list scrolls: the page grows past the view and every row keeps its height.
        auto* area = speakers->findChild<QScrollArea*>();
        ASSERT_NE(area, nullptr);
        QTRY_VERIFY(area->widget()->height() > area->viewport()->height());
        for (auto* row : speakers->speakerRows()) EXPECT_GE(row->height(), row->sizeHint().height());
        // The host's "(you)" follows the name directly.
        auto* host = speakers->speakerRows().front();
        ASSERT_TRUE(host->speaker().isHost);
        // A name label at x 40 with width 90 ends at 130, so the suffix may start at 131 but not
        // at 132.
        EXPECT_LE(host->suffixLabel()->x() - (host->nameLabel()->x() + host->nameLabel()->width()), 1);
        render(prefix + QStringLiteral("speakers-long"));
        area->verticalScrollBar()->setValue(area->verticalScrollBar()->maximum());
        render(prefix + QStringLiteral("speakers-long-end"));

        QTest::mouseClick(speakers->templateRow(), Qt::LeftButton);
        QTRY_VERIFY(speakers->templateChooser()->isPresented());
        render(prefix + QStringLiteral("template-chooser"));
        speakers->templateChooser()->setPresented(false);

        coordinator().confirmSpeakers();
        ASSERT_TRUE(reaches(Phase::shareReview));
        auto* share = qobject_cast<ShareReviewView*>(overlay->currentScreen());
        ASSERT_NE(share, nullptr);
        render(prefix + QStringLiteral("share"));
        QTest::mouseClick(share->sendButton(), Qt::LeftButton);
        ASSERT_TRUE(reaches(Phase::success));
        QApplication::processEvents();
        render(prefix + QStringLiteral("success"));
        auto* success = qobject_cast<SuccessView*>(overlay->currentScreen());
        ASSERT_NE(success, nullptr);
        QTest::mouseClick(success->dashboardButton(), Qt::LeftButton);
        ASSERT_TRUE(reaches(Phase::idle));

        // Set only now, because the first recording needed an init that succeeds.
        recordingAPI().setFailInit(InitRecordingError::backend(503, std::string("unavailable"), "Tijdelijk niet beschikbaar"));
        model->startRecording();
        ASSERT_TRUE(reaches(Phase::errorRecoverable, 60));
        render(prefix + QStringLiteral("error-recoverable"));

        // Made by hand, as the flow itself stays in the recoverable error. The window owns it, and
        // a child added to a window already on show stays hidden until it is shown.
        auto* unrecoverable = new UnrecoverableErrorView(*model, window.get());
        unrecoverable->setGeometry(window->rect());
        unrecoverable->show();
        unrecoverable->raise();
        render(prefix + QStringLiteral("error-unrecoverable"));
    }
};

}  // namespace

TEST_F(ScreenWalk, EveryScreenInDutch) { walk(QStringLiteral("nl")); }

TEST_F(ScreenWalk, EveryScreenInEnglish) { walk(QStringLiteral("en")); }
