/*
 * Tests the share review screen: how typing, keys, chips, rows and sheets change the recipients
 * and options, and what is locked while a send runs. The fixture first takes a recording on the
 * mock services all the way to a loaded share screen, so a test begins where the user would choose
 * recipients. Input given to the widgets is checked in the coordinator's share, and changes made
 * straight in the coordinator or the model are checked in the widgets. Where the view follows a
 * change through the event loop, the test waits for the widgets before it goes on.
 */
#include "Kavrel/DesignSystem/KavrelButton.hpp"
#include "Kavrel/DesignSystem/KavrelColor.hpp"
#include "Kavrel/DesignSystem/KavrelLineEdit.hpp"
#include "Kavrel/DesignSystem/KavrelModalModifier.hpp"
#include "Kavrel/DesignSystem/V7PillToggle.hpp"
#include "Kavrel/DesignSystem/V7Square.hpp"
#include "Kavrel/DesignSystem/KavrelLabel.hpp"
#include "Kavrel/Features/Recording/LanguageChoiceRow.hpp"
#include "Kavrel/DesignSystem/PlainButton.hpp"
#include "Kavrel/Features/Recording/ReportSummaryRow.hpp"
#include "Kavrel/Features/Recording/ShareReviewView.hpp"
#include "KavrelCore/Contacts/RecentsStore.hpp"
#include "KavrelCore/Mocks/MockAuthService.hpp"
#include "RecordingFixture.hpp"
#include "tests/appsupport/KeyboardWalk.hpp"
#include "tests/support/HangGuard.hpp"

#include <QPointer>
#include <QTest>

#include <string>

using namespace kavrel;
using namespace kavrel::test;
using Phase = RecordingPhase;

class ShareReview : public RecordingScreens {
protected:
    // Belongs to the overlay's widgets and is deleted once the flow leaves the share screen, so it
    // must not be used after that.
    ShareReviewView* view = nullptr;

    // The recents have to be saved between the sign-in and the opening of the share screen, which
    // shows them as chips. The six saved are the own address, one pair that differs only in case,
    // and three others. That leaves 6 - 1 - 1 = 4 different addresses to suggest.
    void SetUp() override {
        RecordingScreens::SetUp();
        startRecording();
        // After the sign-in, which clears the recents of another user.
        env->recentsStore()->saveRecipients({MockAuthService::demoEmail, "sanne@example.com", "Sanne@Example.com",
                                             "joost@example.com", "ilse@example.com", "ruud@example.com"});
        stopToSpeakerReview();
        coordinator().confirmSpeakers();
        ASSERT_TRUE(reaches(Phase::shareReview));
        view = qobject_cast<ShareReviewView*>(overlay->currentScreen());
        ASSERT_NE(view, nullptr);
        QTRY_VERIFY_WITH_TIMEOUT(view->isLoaded(), hangGuardMs);
    }

    // Works for the own row and for a recipient's row, as both name their badge alike. Gives null
    // when the row has none.
    static V7Square* badgeOf(QWidget* row) {
        return row->findChild<V7Square*>(QStringLiteral("shareBadge"));
    }

    // A row no longer in use can remain a child of the view while hidden, so rows are counted by
    // visibility. They come in the order of the view's children, and the tests take the first as
    // the top row.
    QList<QWidget*> findVisibleRows() const {
        QList<QWidget*> shown;
        for (QWidget* row : view->findChildren<QWidget*>(QStringLiteral("shareRecipientRow")))
            if (row->isVisible()) shown.append(row);
        return shown;
    }

    // Read from the coordinator and not from the widgets, so it tells what would be sent. The
    // user's own address is not among them, though the send button counts it.
    std::vector<std::string> recipients() {
        std::vector<std::string> result;
        for (const auto& recipient : coordinator().share().recipients) result.push_back(recipient.email);
        return result;
    }
};

TEST_F(ShareReview, ReturnCommitsValidAddressesAndRefusesAnInvalidOne) {
    EXPECT_EQ(view->sendButton()->text(), QStringLiteral("Verstuur alleen naar mij"));
    // Compared with the fixed text and with the coordinator's label, so the button and the share
    // cannot drift apart unnoticed.
    EXPECT_EQ(view->sendButton()->text().toStdString(), coordinator().share().ctaLabel());
    // Recent addresses first, without the own address, at most four.
    const auto recents = env->recentsStore()->recentRecipients();
    // Worked out from what the store hands back, in its order, so the check does not depend on how
    // the store sorts or merges the saved addresses.
    QStringList expected;
    for (const auto& email : recents)
        if (email != MockAuthService::demoEmail && expected.size() < 4) expected.append(QString::fromStdString(email));
    ASSERT_EQ(expected.size(), 4);
    EXPECT_EQ(view->recentChips(), expected);
    EXPECT_FALSE(view->recentChips().contains(QString::fromUtf8(MockAuthService::demoEmail)));
    render(QStringLiteral("share"));

    QTest::mouseClick(view->emailField(), Qt::LeftButton);
    // The two typed addresses and the user make 2 + 1 = 3 in the label before anything is
    // committed. Return then stores both in lower case.
    QTest::keyClicks(view->emailField(), QStringLiteral("Anna@Example.com, piet@example.org"));
    // The label already counts the typed addresses.
    EXPECT_EQ(view->sendButton()->text(), QStringLiteral("Verstuur naar 3 personen"));
    EXPECT_EQ(view->sendButton()->text().toStdString(), coordinator().share().ctaLabel());
    QTest::keyClick(view->emailField(), Qt::Key_Return);
    EXPECT_EQ(recipients(), (std::vector<std::string>{"anna@example.com", "piet@example.org"}));
    EXPECT_TRUE(view->emailField()->text().isEmpty());
    EXPECT_TRUE(view->emailField()->hasFocus());

    // An entry is taken whole or not at all: the first address is valid, but the second word is
    // not, so the count stays at 2 and the full text stays in the field to be corrected. A space
    // separates entries here, as the comma did above.
    QTest::keyClicks(view->emailField(), QStringLiteral("kees@example.com geenadres"));
    QTest::keyClick(view->emailField(), Qt::Key_Return);
    EXPECT_EQ(recipients().size(), 2u);
    ASSERT_TRUE(view->inlineError());
    EXPECT_EQ(*view->inlineError(), KavrelCopy::shared().text("mac.share_invalid_email"));
    EXPECT_EQ(view->emailField()->text(), QStringLiteral("kees@example.com geenadres"));
    render(QStringLiteral("share-invalid"));

    // Any edit of the typed text clears the error.
    QTest::keyClick(view->emailField(), Qt::Key_Backspace);
    EXPECT_FALSE(view->inlineError());

    // The own address is dropped without an error.
    view->emailField()->selectAll();
    // Typing over the selection replaces what was left of the refused text. The capitals check
    // that the own address is recognised whatever its case.
    QTest::keyClicks(view->emailField(), QString::fromUtf8(MockAuthService::demoEmail).toUpper());
    QTest::keyClick(view->emailField(), Qt::Key_Return);
    EXPECT_EQ(recipients().size(), 2u);
    EXPECT_FALSE(view->inlineError());

    // A chip adds its address and leaves the chips.
    auto* chips = view->findChild<QWidget*>(QStringLiteral("shareChips"));
    ASSERT_NE(chips, nullptr);
    // Copied before the click, because the chip is gone from the list afterwards and its address
    // is still needed for the checks.
    const QString chip = view->recentChips().first();
    QTest::mouseClick(chips->findChild<QWidget*>(QStringLiteral("chip:") + chip), Qt::LeftButton);
    EXPECT_EQ(recipients().back(), chip.toStdString());
    QTRY_VERIFY(!view->recentChips().contains(chip));
}

// The screen opens with the keyboard in the recipient field: an address typed at once lands
// there and Return adds it. Tab then goes down the screen as it is laid out: the rows, the
// field, the chips under it, the options and last the send button, though the rows and chips
// are made after the send button.
TEST_F(ShareReview, TypedKeysLandInTheFieldAndTabFollowsTheLayout) {
    EXPECT_EQ(window->focusWidget(), view->emailField());
    // Sent to the window and not to the field, so the keys land wherever the focus is. Sent to the
    // field itself, they would arrive even if the screen had opened with the focus elsewhere.
    for (const char key : std::string("anna@example.com")) QTest::keyClick(window->windowHandle(), key);
    QTest::keyClick(window->windowHandle(), Qt::Key_Return);
    EXPECT_EQ(recipients(), (std::vector<std::string>{"anna@example.com"}));

    auto* back = view->findChild<QWidget*>(QStringLiteral("shareBackButton"));
    ASSERT_NE(back, nullptr);
    QList<QWidget*> expected;
    // Hidden remove buttons are no Tab stops. The one recipient just added leaves exactly one to
    // expect.
    for (QWidget* remove : view->findChildren<QWidget*>(QStringLiteral("shareRemoveButton")))
        if (remove->isVisible()) expected << remove;
    ASSERT_EQ(expected.size(), 1);
    expected << view->emailField() << view->findChild<QWidget*>(QStringLiteral("shareAddButton"));
    const QStringList chips = view->recentChips();
    ASSERT_FALSE(chips.isEmpty());
    auto* chipRow = view->findChild<QWidget*>(QStringLiteral("shareChips"));
    ASSERT_NE(chipRow, nullptr);
    for (const QString& chip : chips) expected << chipRow->findChild<QWidget*>(QStringLiteral("chip:") + chip);
    expected << view->findChild<QWidget*>(QStringLiteral("shareLanguageRow"))
             << view->findChild<QWidget*>(QStringLiteral("shareOptionsRow")) << view->sendButton();
    // A lookup by name that finds nothing gives null. Caught here, it reads as a missing widget
    // and not as a wrong order further down.
    for (QWidget* stop : expected) ASSERT_NE(stop, nullptr);

    back->setFocus(Qt::TabFocusReason);
    QList<QWidget*> walked;
    ASSERT_TRUE(tabRound(window.get(), [&](QWidget* stop) { walked << stop; }));
    // If the walk noted remove, field, send, back, the cut keeps the first three. Were the back
    // button not among them, indexOf would give -1 and mid would keep the whole list.
    walked = walked.mid(0, walked.indexOf(back));  // once round, from the back button
    // Stops that are not expected are passed over, but the order is kept and a stop met twice
    // stays in twice, so the comparison still fails on either.
    QList<QWidget*> reached;
    for (QWidget* stop : walked)
        if (expected.contains(stop)) reached << stop;
    EXPECT_EQ(reached, expected);
}

TEST_F(ShareReview, RowsStayInPlaceWhileTheListChanges) {
    coordinator().updateShare([](ShareComposer& share) {
        share.addRecipient("anna@example.com");
        share.addRecipient("bram@example.com");
    });
    auto rows = [&] { return findVisibleRows(); };
    QTRY_COMPARE(rows().size(), 2);
    // Kept to compare the widgets themselves later on, not just their number or text: a list
    // rebuilt on each change would show the same addresses in new rows.
    const QList<QWidget*> before = rows();
    // Becomes null if the row is deleted, so a new row made in its place cannot pass for the old
    // one.
    const QPointer<QWidget> self(view->findChild<QWidget*>(QStringLiteral("shareSelfRow")));

    // Typing, an error and a fix: every row stays the widget it was.
    QTest::mouseClick(view->emailField(), Qt::LeftButton);
    QTest::keyClicks(view->emailField(), QStringLiteral("geen adres"));
    QTest::keyClick(view->emailField(), Qt::Key_Return);
    ASSERT_TRUE(view->inlineError());
    const QPointer<QWidget> error(view->findChild<QWidget*>(QStringLiteral("shareInlineError")));
    ASSERT_TRUE(error);
    QTest::keyClick(view->emailField(), Qt::Key_Backspace);
    EXPECT_FALSE(view->inlineError());
    // The Backspace left "geen adre", and this letter makes it "geen adres" again. The rows and
    // the focus must have come through all of these edits.
    QTest::keyClicks(view->emailField(), QStringLiteral("s"));
    EXPECT_EQ(rows(), before);
    EXPECT_EQ(view->findChild<QWidget*>(QStringLiteral("shareSelfRow")), self.data());
    EXPECT_TRUE(view->emailField()->hasFocus());

    // Removing the first: the first row now shows the second address, the second row goes.
    QTest::mouseClick(before[0]->findChild<QWidget*>(QStringLiteral("shareRemoveButton")), Qt::LeftButton);
    QTRY_COMPARE(rows().size(), 1);
    EXPECT_EQ(rows().front(), before[0]);
    // Rows belong to a position, not to an address. A row that moves on to another recipient must
    // therefore update its accessible name and its badge too.
    EXPECT_EQ(rows().front()->accessibleName(), QStringLiteral("bram@example.com"));
    EXPECT_EQ(badgeOf(rows().front())->shownLetter(), QStringLiteral("B"));
}

TEST_F(ShareReview, TheOwnRowNamesTheUserOrElseTheAddress) {
    const QString address = QString::fromStdString(coordinator().share().hostEmail);
    struct Case {
        std::optional<std::string> name;
        QString label;
        QString letter;  // a whole character, never half of one
    };
    // An empty name, one of only spaces and no name at all fall back to the address. The emoji
    // takes two UTF-16 units in a QString, so taking just the first unit would give half a
    // character; the accented capital takes one.
    const Case cases[] = {
        {"Anna de Vries", QStringLiteral("Anna de Vries"), QStringLiteral("A")},
        {"", address, address.left(1).toUpper()},
        {"   ", address, address.left(1).toUpper()},
        {std::nullopt, address, address.left(1).toUpper()},
        {"\U0001F600 Smiley", QStringLiteral("\U0001F600 Smiley"), QStringLiteral("\U0001F600")},
        {"\u00C9mile", QStringLiteral("\u00C9mile"), QStringLiteral("\u00C9")},
    };
    for (const auto& c : cases) {
        // The signed-in user's profile is copied and only the name in it changed, so its other
        // fields stay as they were.
        auto profile = *model->profile();
        profile.fullName = c.name;
        model->setProfile(profile);
        SCOPED_TRACE(c.label.toStdString());
        // Read with no wait in between: a new profile has to show at once.
        EXPECT_EQ(view->selfLabel(), c.label);
        auto* name = view->findChild<KavrelLabel*>(QStringLiteral("shareSelfName"));
        EXPECT_EQ(name->text(), c.label + KavrelCopy::shared().text("mac.you_suffix"));
        auto* badge = badgeOf(view->findChild<QWidget*>(QStringLiteral("shareSelfRow")));
        ASSERT_NE(badge, nullptr);
        EXPECT_EQ(badge->shownLetter(), c.letter);
    }
}

TEST_F(ShareReview, OptionsAndLanguageSheetsShowWhatIsStored) {
    // The two switches go through all four states: transcript only, neither, Word only, and both.
    // The summary on the row behind the sheet must follow each of them.
    EXPECT_EQ(view->optionsRow()->value(), KavrelCopy::shared().text("record.s2_options_summary_transcript"));
    QTest::mouseClick(view->optionsRow(), Qt::LeftButton);
    ASSERT_TRUE(view->optionsSheet()->isPresented());
    QTest::mouseClick(view->transcriptRow(), Qt::LeftButton);
    QTRY_COMPARE(view->optionsRow()->value(), KavrelCopy::shared().text("mac.share_only_report"));
    EXPECT_FALSE(view->transcriptToggle()->isOn());
    QTest::mouseClick(view->wordRow(), Qt::LeftButton);
    QTRY_COMPARE(view->optionsRow()->value(), KavrelCopy::shared().text("record.output_word_label"));
    QTest::mouseClick(view->transcriptRow(), Qt::LeftButton);
    QTRY_COMPARE(view->optionsRow()->value(), KavrelCopy::shared().text("record.s2_options_summary_both"));
    EXPECT_TRUE(coordinator().share().attachmentWord);
    render(QStringLiteral("share-options"));
    // Goes to the widget that has the focus, as a real key press would.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    // The first sheet has to be closed before the row behind it is clicked to open the next.
    QTRY_VERIFY(!view->optionsSheet()->isPresented());

    QTest::mouseClick(view->languageRow(), Qt::LeftButton);
    ASSERT_TRUE(view->languageSheet()->isPresented());
    QTest::mouseClick(view->englishRow(), Qt::LeftButton);
    EXPECT_EQ(coordinator().outputLanguage(), "en");
    EXPECT_EQ(view->outputLanguage(), "en");
    EXPECT_TRUE(view->englishRow()->isSelected());
    EXPECT_FALSE(view->dutchRow()->isSelected());
    EXPECT_EQ(view->languageRow()->value(), KavrelCopy::shared().text("record.lang_en"));
    // The chosen row's fill keeps inside the list's rounded corners.
    QWidget* group = view->englishRow()->parentWidget();
    const QImage picture = group->grab().toImage();
    const QColor chosen = KavrelColor::dangerSubtle.color();
    // The picture is in device pixels, so its height is first brought back to the widget's own
    // units. At a ratio of 2, a group 88 high gives a picture of 176, and 176 / 2 - 3 = 85. The
    // point (2, 85) then becomes pixel (4, 170), just inside the bottom left corner.
    const QPoint corner(2, picture.height() / int(group->devicePixelRatioF()) - 3);
    // Makes sure the fill is really there; without it the corner check below would also pass for a
    // row that is not filled at all.
    EXPECT_EQ(view->englishRow()->grab().toImage().pixelColor(view->englishRow()->width() / 2, 4).rgb(), chosen.rgb());
    EXPECT_NE(picture.pixelColor(corner * group->devicePixelRatioF()).rgb(), chosen.rgb());
    render(QStringLiteral("share-language"));
}

TEST_F(ShareReview, RecipientsAreLockedWhileSendingAndASignOutLeavesNoWriteBehind) {
    coordinator().updateShare([](ShareComposer& share) { share.addRecipient("anna@example.com"); });
    QTRY_COMPARE(view->sendButton()->text(), QStringLiteral("Verstuur naar 2 personen"));
    // Hold the uploads back so the send waits for them.
    recorder().simulateNetworkOffline();
    // Becomes null when the screen is deleted, which is how the test sees after the sign-out that
    // it has gone.
    QPointer<ShareReviewView> screen(view);
    QTest::mouseClick(view->sendButton(), Qt::LeftButton);
    // Checked directly after the click, with no wait: the lock must be on before a second click
    // could start another send.
    EXPECT_TRUE(view->isSending());
    EXPECT_FALSE(view->sendButton()->isEnabled());
    EXPECT_EQ(view->sendButton()->text(), KavrelCopy::shared().text("record.send_processing"));
    // What is shown while sending is what is sent: the card and the back link are off, and
    // the cards look it.
    EXPECT_FALSE(view->recipientCard()->isEnabled());
    EXPECT_FALSE(view->emailField()->isEnabled());
    // The language row's parent is the second card to lock. Only a veil directly on the card
    // counts, and it must cover it fully: a card of 400 by 120 needs a veil at (0, 0) of that same
    // size, wherever the card itself lies.
    for (QWidget* card : {view->recipientCard(), view->languageRow()->parentWidget()}) {
        auto* veil = card->findChild<QWidget*>(QStringLiteral("disabledVeil"), Qt::FindDirectChildrenOnly);
        ASSERT_NE(veil, nullptr);
        EXPECT_TRUE(veil->isVisible());
        EXPECT_EQ(veil->geometry(), card->rect());
    }
    // Clicks on locked parts must do nothing: no sheet opens, and the flow does not go back to the
    // speakers.
    QTest::mouseClick(view->languageRow(), Qt::LeftButton);
    EXPECT_FALSE(view->languageSheet()->isPresented());
    QTest::mouseClick(view->backButton(), Qt::LeftButton);
    EXPECT_EQ(model->phase() == Phase::speakerReview, false);

    // Signing out ends the wait; the screen goes, and the send's answer finds nothing to write.
    model->signOut();
    QTRY_VERIFY_WITH_TIMEOUT(model->phase() == Phase::signedOut, hangGuardMs);
    QTRY_VERIFY_WITH_TIMEOUT(screen.isNull(), hangGuardMs);
    // The send's call may come back when the view is already deleted, so it must not rely on the
    // view still being there.
    QTRY_VERIFY_WITH_TIMEOUT(BackgroundCall::inFlight() == 0, hangGuardMs);
    EXPECT_FALSE(overlay->isVisible());
}

TEST_F(ShareReview, TheWaitForTheUploadsShowsOnTheShareScreen) {
    coordinator().updateShare([](ShareComposer& share) { share.addRecipient("anna@example.com"); });
    // One recipient and the user make 2. Waiting for it ensures that the view has taken in the
    // change before the phase moves.
    QTRY_COMPARE(view->sendButton()->text(), QStringLiteral("Verstuur naar 2 personen"));
    // The phase of a send that waits for its uploads, as the coordinator announces it; on the mock
    // backend a real send is past it before a picture can be taken.
    AppModelProbe::notifyPhase(*model, Phase::waitingForUploads, 1'000'000);
    // The new phase must keep the same view and not build another. Send was never clicked in this
    // test, so the locked state checked below comes from the announced phase alone.
    ASSERT_EQ(overlay->currentScreen(), view);
    EXPECT_TRUE(view->isSending());
    EXPECT_FALSE(view->sendButton()->isEnabled());
    EXPECT_EQ(view->sendButton()->text(), KavrelCopy::shared().text("record.send_processing"));
    EXPECT_FALSE(view->recipientCard()->isEnabled());
    render(QStringLiteral("share-sending"));
}
