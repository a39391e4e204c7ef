/*
 * Checks what the recording error screens say and offer. The text choice of the recoverable screen
 * is tested on its own through a static call; the screen itself is then reached by letting the
 * start of a recording fail, and left through its Back button. The unrecoverable screen is built
 * directly over the fixture's window, without going through a recording.
 */
#include "Kavrel/DesignSystem/KavrelButton.hpp"
#include "Kavrel/DesignSystem/KavrelLabel.hpp"
#include "Kavrel/DesignSystem/V7Title.hpp"
#include "Kavrel/Features/Recording/RecoverableErrorView.hpp"
#include "KavrelCore/Recording/InitRecordingError.hpp"
#include "KavrelCore/Support/SupportContact.hpp"
#include "RecordingFixture.hpp"

#include <QLabel>

using namespace kavrel;
using namespace kavrel::test;
using Phase = RecordingPhase;

// The detail text has a fixed order of preference: missing chunks, then the backend's message,
// then a general sentence. The list 4, 7, 9 shows that the number in the text is how many chunks
// are missing, 3, and not one of their indices.
TEST(RecoverableErrorDetail, MissingChunksComeBeforeTheBackendsWords) {
    const QString missing = RecoverableErrorView::detailTextFor({4, 7, 9}, StartBlocker::backend("Kapot"));
    EXPECT_EQ(missing, QStringLiteral("Nog niet alle audio staat op de server (3 stukje(s) onderweg). Probeer het "
                                      "opnieuw zodra je verbinding stabiel is."));
    EXPECT_EQ(RecoverableErrorView::detailTextFor({}, StartBlocker::backend("Kapot")), QStringLiteral("Kapot"));
    // Being offline brings no words from the backend, so it ends at the same general sentence as
    // having no blocker at all.
    EXPECT_EQ(RecoverableErrorView::detailTextFor({}, StartBlocker::offline()),
              KavrelCopy::shared().text("mac.err_finalize_failed"));
    EXPECT_EQ(RecoverableErrorView::detailTextFor({}, std::nullopt),
              KavrelCopy::shared().text("mac.err_finalize_failed"));
}

TEST_F(RecordingScreens, ABackendMessageWithMarkupIsShownAsPlainText) {
    const std::string message = "<b>Opslag vol</b> <a href=\"https://example.com/x\">klik hier</a> & probeer later";
    // The failure has to be in place before startRecording(), as it is the init call of that start
    // which must be refused.
    recordingAPI().setFailInit(InitRecordingError::backend(507, std::string("storage_full"), message));
    signIn();
    model->startRecording();
    ASSERT_TRUE(reaches(Phase::errorRecoverable, 60));
    auto* view = qobject_cast<RecoverableErrorView*>(overlay->currentScreen());
    ASSERT_NE(view, nullptr);
    ASSERT_NE(view->title()->subtitle(), nullptr);
    EXPECT_EQ(view->title()->subtitle()->text(), QString::fromStdString(message));
    // The label draws its text itself: no rich text, no links to follow.
    EXPECT_TRUE(view->findChildren<QLabel*>().isEmpty());
    // A start that failed made no recording to give up.
    EXPECT_TRUE(view->discardButton()->isHidden());
    render(QStringLiteral("error-recoverable"));

    // Back returns to the dashboard.
    QTest::mouseClick(view->backButton(), Qt::LeftButton);
    ASSERT_TRUE(reaches(Phase::idle));
    EXPECT_FALSE(overlay->isVisible());
}

TEST_F(RecordingScreens, UnrecoverableErrorNamesSupportTwice) {
    signIn();
    // A child of the window that lives on the stack: it is destroyed at the end of the test,
    // before the fixture's window, and so takes itself off its parent in time.
    UnrecoverableErrorView view(*model, window.get());
    view.setGeometry(window->rect());
    view.show();
    view.raise();
    const QString support = QString::fromUtf8(SupportContact::email.data(), qsizetype(SupportContact::email.size()));
    int mentions = 0;
    // Counts labels, not occurrences: a label that held the address twice would still add 1.
    for (auto* label : view.findChildren<KavrelLabel*>()) mentions += label->text().contains(support) ? 1 : 0;
    EXPECT_EQ(mentions, 2);
    EXPECT_EQ(view.findChild<KavrelButton*>(QStringLiteral("errorRetryButton")), nullptr);
    render(QStringLiteral("error-unrecoverable"));
}
