/*
 * Plays the onboarding sheet through with mouse and key events and checks its steps, its texts,
 * its two callbacks and the calls that reach the scripted team service. For each scenario open()
 * builds a new model, session, window and sheet, and the test then walks from the organisation
 * step over the invitations to the done step. Submitting is asynchronous: a test scripts the
 * service first, clicks the primary button, waits with idle() and only then reads the step or the
 * error. Widgets are looked up by object name at each use, because going to another step or
 * changing the rows can replace them.
 */
#include "Kavrel/Model/AppEnvironment.hpp"
#include "Kavrel/Copy/KavrelCopy.hpp"
#include "Kavrel/DesignSystem/InitialSquare.hpp"
#include "Kavrel/DesignSystem/InlineMessage.hpp"
#include "Kavrel/DesignSystem/KavrelButton.hpp"
#include "Kavrel/DesignSystem/KavrelLabel.hpp"
#include "Kavrel/DesignSystem/KavrelLineEdit.hpp"
#include "Kavrel/DesignSystem/KavrelModalHost.hpp"
#include "Kavrel/DesignSystem/KavrelTextField.hpp"
#include "Kavrel/DesignSystem/PillTag.hpp"
#include "Kavrel/Features/Shared/WorkspaceIdentity.hpp"
#include "Kavrel/Features/Shared/OnboardingTextButton.hpp"
#include "Kavrel/DesignSystem/PlainButton.hpp"
#include "Kavrel/Features/Team/LogoTileButton.hpp"
#include "Kavrel/Features/Team/StartTeamCard.hpp"
#include "Kavrel/Features/Team/TeamOnboardingSheet.hpp"
#include "Kavrel/Model/AppModel.hpp"
#include "tests/Kavrel/Team/TeamScreenTest.hpp"
#include "tests/KavrelCore/Team/LogoFixtures.hpp"
#include "tests/appsupport/ModelHarness.hpp"
#include "tests/appsupport/ScreenRender.hpp"

#include <QApplication>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <gtest/gtest.h>

namespace kavrel::test {
namespace {

using Step = TeamOnboardingSheet::Step;

// The search goes through all levels below the widget, so labels in nested rows are included. The
// widget must exist.
QStringList labelsIn(QWidget* widget) {
    QStringList texts;
    for (KavrelLabel* label : widget->findChildren<KavrelLabel*>()) texts << label->text();
    return texts;
}

// Holds one sheet at a time together with what its callbacks reported. The sheet pointer belongs
// to the current window, so it must not be used after closeWindow() until open() has set it again.
class TeamOnboarding : public TeamScreenTest {
protected:
    TeamOnboardingSheet* sheet = nullptr;
    int completed = 0;
    int closed = 0;
    // The counters cannot tell which callback came first; this list can.
    std::vector<std::string> order;
    // The answer of the next logo dialog. No value stands for a dialog that was cancelled.
    std::optional<PickedLogo> nextPick;

    /// The sheet for a user signed in as `email`, who belongs to no organisation yet.
    void open(const std::string& email = "lotte@veldkamp-data.example", QSize size = {900, 900}) {
        // The old window goes before the counters are cleared, so a callback during its closing is
        // not counted for the new sheet.
        closeWindow();
        completed = closed = 0;
        order.clear();
        // Replaces the harness and the scripted service too, so failures scripted for an earlier
        // sheet do not carry over.
        startModel({{"KAVREL_MOCK_TEAM", "none"}});
        auto session = sessionFor("user-1", harness->clock().now());
        session.user.email = email;
        // The session has to be in place before the sheet is made, since the work mail check and
        // the guessed name both come from its address.
        harness->env().sessionManager()->install(session);
        newWindow(size.width(), size.height());
        sheet = new TeamOnboardingSheet(
            harness->model(),
            [this] {
                ++completed;
                order.push_back("completed");
            },
            [this] {
                ++closed;
                order.push_back("close");
            },
            window.get(), service);
        // Takes the place of the file dialog. The lambda reads nextPick when the tile is clicked,
        // so a test can change the answer between clicks.
        sheet->setLogoPicker([this] { return nextPick; });
        // The window is shown first because isVisible() is true only when all ancestors are
        // visible as well.
        window->show();
        sheet->show();
        QApplication::processEvents();
    }

    // Gives null when the current step has no such widget, which some tests use to check that it
    // is absent.
    template <typename T>
    T* find(const QString& name) { return sheet->host()->findChild<T*>(name); }
    KavrelButton* primary() { return find<KavrelButton>(QStringLiteral("tobPrimary")); }
    // Rows count from zero, and the number is part of the object name: row 2 is "tobInvite2".
    KavrelTextField* inviteField(int row) { return find<KavrelTextField>(QStringLiteral("tobInvite%1").arg(row)); }
    void typeName(const QString& name) {
        auto* field = find<KavrelTextField>(QStringLiteral("tobOrgName"));
        // Selecting and deleting first makes the typed text replace the old one. Without it a new
        // name would be added to the guess, and an empty name would change nothing.
        field->lineEdit()->selectAll();
        QTest::keyClick(field->lineEdit(), Qt::Key_Backspace);
        QTest::keyClicks(field->lineEdit(), name);
    }
    // Needs a name that enables the primary button, as a disabled one ignores the click. A failed
    // ASSERT leaves only this helper; the calling test goes on.
    void toInvites() {
        QTest::mouseClick(primary(), Qt::LeftButton);
        ASSERT_EQ(sheet->step(), Step::invites);
    }
    // False means the submission was still running when the wait ran out, so callers assert the
    // result before they read any state.
    bool idle() { return ModelHarness::eventually([&] { return !sheet->submitting(); }); }
    std::vector<QString> rows() { return sheet->inviteRows(); }
};

TEST_F(TeamOnboarding, ConsumerOrMissingAddressesSeeOnlyTheWorkMailNotice) {
    // Each literal becomes a std::string, so the comparison at the end of the loop is one of text
    // and not of pointers.
    for (const std::string email : {"jan@gmail.com", "jan", ""}) {
        SCOPED_TRACE(email);
        open(email);
        EXPECT_TRUE(sheet->isPersonalAccount());
        EXPECT_EQ(sheet->host()->options().title, copy("mac.tob_workmail_title"));
        EXPECT_EQ(sheet->host()->options().eyebrow, copy("mac.tob_workmail_needed"));
        EXPECT_EQ(sheet->host()->options().titleMark, std::nullopt);
        // The notice offers no way on: there is no primary button, and closing does not count as
        // completing.
        EXPECT_EQ(primary(), nullptr);
        QTest::mouseClick(find<KavrelButton>(QStringLiteral("tobClose")), Qt::LeftButton);
        EXPECT_EQ(closed, 1);
        EXPECT_EQ(completed, 0);
        if (email == "jan@gmail.com") renderScreens(*window, QStringLiteral("team"), QStringLiteral("onboarding-workmail"));
    }
}

TEST_F(TeamOnboarding, NameIsGuessedOnceFromTheWorkMailAndNeedsTwoCharacters) {
    open();
    // The guess takes the domain without its ending and turns the hyphen into a blank, with a
    // capital for each word: "veldkamp-data.example" gives "Veldkamp Data".
    EXPECT_EQ(sheet->orgName(), QStringLiteral("Veldkamp Data"));
    EXPECT_TRUE(find<PillTag>(QStringLiteral("tobFromWorkmail"))->isVisible());
    EXPECT_TRUE(primary()->isEnabled());
    renderScreens(*window, QStringLiteral("team"), QStringLiteral("onboarding-org"));

    struct Case {
        const char* name;
        bool enabled;
    };
    // Blanks around the name do not count. "  V \t" comes down to one character and keeps the
    // button off, while "Vk" has the two it needs.
    for (const Case c : {Case{"V", false}, Case{"  V \t", false}, Case{"Vk", true}, Case{"", false}}) {
        SCOPED_TRACE(c.name);
        typeName(QString::fromUtf8(c.name));
        EXPECT_EQ(primary()->isEnabled(), c.enabled);
        EXPECT_FALSE(find<PillTag>(QStringLiteral("tobFromWorkmail"))->isVisible());
    }
    // The tag depends on the text being equal to the guess, not on whether the field was edited:
    // typing the guess by hand brings it back.
    typeName(QStringLiteral("Veldkamp Data"));
    EXPECT_TRUE(find<PillTag>(QStringLiteral("tobFromWorkmail"))->isVisible());

    typeName(QStringLiteral("Eigen Naam"));
    // Showing the sheet a second time must not put the guess over a name the user typed.
    sheet->hide();
    sheet->show();
    EXPECT_EQ(sheet->orgName(), QStringLiteral("Eigen Naam")) << "the guess is applied once";
}

TEST_F(TeamOnboarding, LogoChoiceFollowsTheDialogIncludingACancel) {
    open();
    auto* tile = find<LogoTileButton>(QStringLiteral("tobLogoTile"));
    nextPick = PickedLogo{logo_fixtures::png, QStringLiteral("image/png"), QStringLiteral("png")};
    QTest::mouseClick(tile, Qt::LeftButton);
    EXPECT_TRUE(sheet->pickedLogo().has_value());
    EXPECT_TRUE(tile->showsImage());
    // These bytes claim to be a PNG but do not decode. The choice is kept all the same, so
    // pickedLogo() and showsImage() have to be checked apart.
    nextPick = PickedLogo{{'n', 'o', 'p', 'e'}, QStringLiteral("image/png"), QStringLiteral("png")};
    QTest::mouseClick(tile, Qt::LeftButton);
    EXPECT_TRUE(sheet->pickedLogo().has_value());
    EXPECT_FALSE(tile->showsImage()) << "data that is no image shows the building";
    nextPick.reset();
    QTest::mouseClick(tile, Qt::LeftButton);
    EXPECT_FALSE(sheet->pickedLogo().has_value()) << "cancelling removes the earlier choice";
}

TEST_F(TeamOnboarding, InviteRowsSplitPastedListsAndCountValidAddresses) {
    open();
    toInvites();
    EXPECT_EQ(primary()->text(), copy("mac.tob_skip_invites"));

    QTest::keyClicks(inviteField(0)->lineEdit(), QStringLiteral("eerste@veldkamp.example"));
    // Row 1 stays empty between two filled rows, so the split list has a neighbour on either side
    // that must not be overwritten.
    QTest::keyClicks(inviteField(2)->lineEdit(), QStringLiteral("derde"));
    // A paste into the second of three rows.
    sheet->setRowText(1, QStringLiteral("a@veldkamp.example, b@veldkamp.example"));
    QApplication::processEvents();
    // The first pasted address fills row 1 and the second gets a new row right after it, which
    // moves "derde" from row 2 to row 3.
    EXPECT_EQ(rows(), (std::vector<QString>{QStringLiteral("eerste@veldkamp.example"), QStringLiteral("a@veldkamp.example"),
                                            QStringLiteral("b@veldkamp.example"), QStringLiteral("derde")}));
    ASSERT_NE(inviteField(3), nullptr);
    // Three of the four rows count: "eerste", "a" and "b" are addresses, "derde" is not.
    EXPECT_EQ(primary()->text(), KavrelCopy::shared().text("mac.tob_send_many", {{u"n", QStringLiteral("3")}}));

    // The same address twice, once in capitals with blanks, counts once; a plain word not at all.
    sheet->setRowText(1, QStringLiteral("  EERSTE@Veldkamp.example "));
    sheet->setRowText(2, QString());
    EXPECT_EQ(sheet->validInvites(), (std::vector<QString>{QStringLiteral("eerste@veldkamp.example")}));

    // The rows below move up after each removal, so the same button name reaches the next row. The
    // first three clicks bring four rows down to one, and the fourth hits the last row.
    for (int i = 0; i < 4; ++i) {
        QTest::mouseClick(find<PlainButton>(QStringLiteral("tobRemove0")), Qt::LeftButton);
        QApplication::processEvents();
    }
    EXPECT_EQ(rows(), std::vector<QString>{QString()}) << "the last row removed leaves one empty row";
    QTest::mouseClick(find<PlainButton>(QStringLiteral("tobAddRow")), Qt::LeftButton);
    QApplication::processEvents();
    EXPECT_EQ(rows().size(), 2u);
    // Empty rows are not invitations, so two of them still give the text for skipping.
    EXPECT_EQ(primary()->text(), copy("mac.tob_skip_invites"));

    // Back keeps what was typed.
    QTest::mouseClick(find<OnboardingTextButton>(QStringLiteral("tobBack")), Qt::LeftButton);
    EXPECT_EQ(sheet->step(), Step::org);
    EXPECT_EQ(sheet->orgName(), QStringLiteral("Veldkamp Data"));
}

TEST_F(TeamOnboarding, CreationFailuresStayOnTheInvitesStepWithTheirMessage) {
    struct Case {
        TeamFailure failure;
        QString message;
    };
    // The backend's own text is shown literally, markup included. A lost authorisation has its own
    // message, and the other failures share the general one, even alreadyInvited, which names an
    // address.
    const Case cases[] = {
        {TeamError::backend("<i>Die naam</i> is al bezet."), QStringLiteral("<i>Die naam</i> is al bezet.")},
        {TeamError::notAuthorized(), copy("mac.tob_session_expired")},
        {TeamError::network(), copy("mac.tob_create_failed")},
        {TeamError::alreadyInvited("x@y.example"), copy("mac.tob_create_failed")},
        {APIError::timeout(), copy("mac.tob_create_failed")},
    };
    open();
    toInvites();
    bool rendered = false;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message.toStdString());
        service->fail("createTeamOrganization", c.failure);
        QTest::mouseClick(primary(), Qt::LeftButton);
        // Read straight after the click, before the event loop turns, so the new failure cannot
        // have arrived yet. From the second case on there is an old message to remove.
        EXPECT_EQ(sheet->errorText(), std::nullopt) << "the next submission first removes the old message";
        ASSERT_TRUE(idle());
        EXPECT_EQ(sheet->step(), Step::invites);
        EXPECT_EQ(sheet->errorText(), c.message);
        EXPECT_TRUE(find<InlineMessage>(QStringLiteral("tobError")) != nullptr);
        // The button must work again after a failure; the next case submits with it from the same
        // sheet.
        EXPECT_TRUE(primary()->isEnabled());
        if (!rendered) renderScreens(*window, QStringLiteral("team"), QStringLiteral("onboarding-invites-error"));
        rendered = true;
    }
    EXPECT_EQ(completed, 0);

    // Belonging to an organisation already counts as success: the sheet reports completion and
    // closes, without an error or the done step. Nothing was reported before, so these two entries
    // are the whole list.
    service->fail("createTeamOrganization", TeamError::alreadyInOrganization());
    QTest::mouseClick(primary(), Qt::LeftButton);
    ASSERT_TRUE(idle());
    EXPECT_EQ(order, (std::vector<std::string>{"completed", "close"}));
}

TEST_F(TeamOnboarding, CreationWithInvitesAndAFailingLogoStillEndsDone) {
    open();
    nextPick = PickedLogo{logo_fixtures::jpeg, QStringLiteral("image/jpeg"), QStringLiteral("jpg")};
    QTest::mouseClick(find<LogoTileButton>(QStringLiteral("tobLogoTile")), Qt::LeftButton);
    typeName(QStringLiteral("  Veldkamp Data  "));
    toInvites();
    QTest::keyClicks(inviteField(0)->lineEdit(), QStringLiteral("A@veldkamp.example"));
    QTest::keyClicks(inviteField(1)->lineEdit(), QStringLiteral("b@veldkamp.example"));
    // Only the upload fails, not the creation. The organisation exists by then, so the sheet has
    // to go on to the done step.
    service->fail("uploadLogo", TeamError::backend("Logo uploaden is niet gelukt."));
    QTest::mouseClick(primary(), Qt::LeftButton);
    // Checked before the event loop turns, while the submission is certainly still open. Further
    // down the same option must be back on.
    EXPECT_FALSE(sheet->host()->options().dismissible) << "no dismissing while it runs";
    ASSERT_TRUE(idle());

    EXPECT_EQ(sheet->step(), Step::done);
    EXPECT_EQ(service->createdWith(), (std::vector<std::string>{"a@veldkamp.example", "b@veldkamp.example"}));
    // A single call shows that the failed upload is not tried again.
    EXPECT_EQ(service->calls("uploadLogo"), 1);
    EXPECT_EQ(sheet->host()->options().title, copy("mac.tob_title_done"));
    EXPECT_TRUE(sheet->host()->options().dismissible);
    renderScreens(*window, QStringLiteral("team"), QStringLiteral("onboarding-done"));

    // Escape closes without reporting completion; the button reports it, then closes.
    QTest::keyClick(sheet->host()->card(), Qt::Key_Escape);
    EXPECT_EQ(order, (std::vector<std::string>{"close"}));
    // The close callback here only records, so the sheet is still there after Escape and its
    // button can be clicked. The list grows from one entry to three.
    QTest::mouseClick(primary(), Qt::LeftButton);
    EXPECT_EQ(order, (std::vector<std::string>{"close", "completed", "close"}));
}

TEST_F(TeamOnboarding, SummaryNamesTheNumberOfInvitationsSent) {
    struct Case {
        int invites;
        QString title;
        const char* detail;
    };
    // None, one and several invitations each have their own title. The title is stored as finished
    // text because the plural needs its number filled in; the detail is a key that is looked up
    // when compared.
    const Case cases[] = {
        {0, copy("mac.tob_no_invites"), "mac.tob_invite_later"},
        {1, copy("mac.tob_sent_one"), "mac.tob_mail_today"},
        {3, KavrelCopy::shared().text("mac.tob_sent_many", {{u"n", QStringLiteral("3")}}), "mac.tob_mail_today"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.invites);
        // Each case needs a new sheet, since the one before ended on the done step.
        open();
        toInvites();
        for (int i = 0; i < c.invites; ++i) {
            // With three rows at the start, even the third address (i = 2) finds its field; a row
            // is added only if the sheet has too few.
            if (i >= int(rows().size())) {
                QTest::mouseClick(find<PlainButton>(QStringLiteral("tobAddRow")), Qt::LeftButton);
                QApplication::processEvents();
            }
            // The number keeps the addresses apart (p0, p1, p2), as equal ones would count once
            // and give the wrong total.
            QTest::keyClicks(inviteField(i)->lineEdit(), QStringLiteral("p%1@veldkamp.example").arg(i));
        }
        // Without invitations this is the button for skipping, and it creates the organisation
        // just the same.
        QTest::mouseClick(primary(), Qt::LeftButton);
        ASSERT_TRUE(idle());
        ASSERT_EQ(sheet->step(), Step::done);
        const QStringList shown = labelsIn(find<QWidget>(QStringLiteral("tobDoneInvites")));
        EXPECT_TRUE(shown.contains(c.title)) << shown.join(u'|').toStdString();
        EXPECT_TRUE(shown.contains(copy(c.detail))) << shown.join(u'|').toStdString();
    }
}

TEST_F(TeamOnboarding, InTheSmallestWindowTheInvitationFieldsKeepTheirHeightAndScroll) {
    open("lotte@veldkamp-data.example", {980, 660});
    typeName(QStringLiteral("Veldkamp Data Analyse en Advies voor de Zorg, het Onderwijs en de Overheid B.V."));
    toInvites();
    sheet->setRowText(0, QStringLiteral("a@veldkamp.example, b@veldkamp.example, c@veldkamp.example, "
                                        "d@veldkamp.example, e@veldkamp.example"));
    settleUntilNothingPending();
    // Five addresses go into the first of three rows: that row takes one, four new rows follow it,
    // and the two empty rows remain, which makes seven.
    ASSERT_EQ(rows().size(), 7u);
    QWidget* card = sheet->host()->card();
    EXPECT_LE(card->height(), 660);

    // A QScrollArea puts its content in a viewport, so the area itself is two parents up. The cast
    // gives null if the content is not in one.
    auto* scroll = qobject_cast<QScrollArea*>(find<QWidget>(QStringLiteral("tobContent"))->parentWidget()->parentWidget());
    ASSERT_NE(scroll, nullptr) << "the content scrolls inside the card";
    // Widgets with different parents can only be compared in shared coordinates, here those of the
    // card.
    const auto inCard = [card](QWidget* part) { return QRect(part->mapTo(card, QPoint(0, 0)), part->size()); };
    // The content takes the height its rows need (a few turns of the event loop after they came).
    QWidget* content = scroll->widget();
    ASSERT_TRUE(ModelHarness::eventually([&] { return content->height() >= content->heightForWidth(content->width()); }));
    // Starts at -1 so that a first field at the very top, y = 0, still passes.
    int previousBottom = -1;
    for (int i = 0; i < int(rows().size()); ++i) {
        SCOPED_TRACE(i);
        KavrelTextField* field = inviteField(i);
        ASSERT_NE(field, nullptr);
        EXPECT_EQ(field->height(), field->minimumHeight()) << "not squeezed";
        EXPECT_GE(field->parentWidget()->height(), field->height()) << "inside its row";

        // Measured in the content and not in the card, because scrolling inside the loop would
        // shift positions in the card between two rows.
        const int top = field->mapTo(content, QPoint(0, 0)).y();
        EXPECT_GT(top, previousBottom) << "no overlap with the row above";
        // The last pixel line of the field: a top of 10 and a height of 40 give 49, so the next
        // field may start at 50.
        previousBottom = top + field->height() - 1;
        scroll->ensureWidgetVisible(field, 0, 0);
        QApplication::processEvents();
        // The visible region is clipped by the scroll area, so a field that is partly scrolled out
        // would come out smaller than its size.
        EXPECT_EQ(field->visibleRegion().boundingRect().size(), field->size()) << "can be scrolled into view whole";
    }
    // The actions keep their place below the scrolling content.
    EXPECT_GE(inCard(primary()).top(), inCard(scroll).bottom());
    EXPECT_TRUE(card->rect().contains(inCard(find<OnboardingTextButton>(QStringLiteral("tobBack")))));
    // The loop ended at the last row; the picture should start at the first.
    scroll->verticalScrollBar()->setValue(0);
    renderScreens(*window, QStringLiteral("team"), QStringLiteral("onboarding-invites-min"));
}

TEST_F(TeamOnboarding, TheIdentityStripShowsTheSidebarsInitialsAndTheDoneTextSitsBesideItsMark) {
    open();
    UserProfile profile;
    profile.email = "lotte@veldkamp-data.example";
    profile.fullName = "Lotte de Vries";
    harness->model().setProfile(profile);
    // To the next step and back: the first step is built again, with the profile.
    toInvites();
    QTest::mouseClick(find<OnboardingTextButton>(QStringLiteral("tobBack")), Qt::LeftButton);
    ASSERT_EQ(sheet->step(), Step::org);
    auto* initials = find<QWidget>(QStringLiteral("tobIdentity"))->findChild<InitialSquare*>();
    ASSERT_NE(initials, nullptr);
    EXPECT_EQ(initials->shownText(), WorkspaceIdentity::initials(profile).toUpper());
    // Fixes the actual letters next to the comparison above, which would also hold if both sides
    // were wrong. The first two words count: "Lotte de Vries" gives L and D, not L and V.
    EXPECT_EQ(initials->shownText(), QStringLiteral("LD"));

    toInvites();
    QTest::mouseClick(primary(), Qt::LeftButton);
    ASSERT_TRUE(idle());
    ASSERT_EQ(sheet->step(), Step::done);
    QApplication::processEvents();
    QWidget* content = find<QWidget>(QStringLiteral("tobContent"));
    KavrelLabel* body = nullptr;
    for (KavrelLabel* label : content->findChildren<KavrelLabel*>())
        if (label->text() == copy("mac.tob_done_body")) body = label;
    ASSERT_NE(body, nullptr);
    QWidget* mark = find<QWidget>(QStringLiteral("tobDoneMark"));
    ASSERT_NE(mark, nullptr);
    // Dividing by 2.0 keeps half pixels, so a height of 21 has its middle at 10.5. The tolerance
    // of one pixel leaves room for rounding in the layout.
    const auto middle = [content](QWidget* part) { return part->mapTo(content, QPoint(0, 0)).y() + part->height() / 2.0; };
    EXPECT_NEAR(middle(body), middle(mark), 1.0);
}

TEST_F(TeamOnboarding, TheWorkMailNoticeSpeaksTheWindowsLanguage) {
    // Set before the sheet is made, so that its texts are built in English. SetUp() has chosen
    // Dutch by then.
    KavrelCopy::shared().setLanguage(QStringLiteral("en"));
    open("jan@gmail.com");
    const QStringList shown = labelsIn(find<QWidget>(QStringLiteral("tobContent")));
    // The language is shared by the whole process, so it is put back before the first ASSERT,
    // which could leave the test early.
    KavrelCopy::shared().setLanguage(QStringLiteral("nl"));
    ASSERT_EQ(shown.size(), 1);
    EXPECT_TRUE(shown.front().startsWith(QStringLiteral("You're signed in with jan@gmail.com."))) << shown.front().toStdString();
}

TEST_F(TeamOnboarding, StartCardAsksForTheSheet) {
    int starts = 0;
    StartTeamCard card([&] { ++starts; });
    // A card with wrapping text needs the height that belongs to its width; without such a
    // dependency the size hint will do.
    card.resize(560, card.hasHeightForWidth() ? card.heightForWidth(560) : card.sizeHint().height());
    card.show();
    // The card only calls what it was given. No sheet and no model are needed here.
    QTest::mouseClick(card.startButton(), Qt::LeftButton);
    EXPECT_EQ(starts, 1);
    renderScreens(card, QStringLiteral("team"), QStringLiteral("start-card"));
}

}  // namespace
}  // namespace kavrel::test
