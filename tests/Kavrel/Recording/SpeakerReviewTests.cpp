/*
 * Drives the speaker review screen with simulated mouse and key input, then compares the
 * coordinator's speaker list with what the widgets show. The fixture starts a recording, stores
 * recent names and stops at the review screen, so its tests begin with a loaded view. Within a
 * test the steps build on each other: later counts and row positions depend on the names added or
 * removed before. Changes that may reach the list or the widgets through the event loop are
 * awaited with the QTRY macros, not read once. One test needs no screen and checks the template
 * selection rule directly.
 */
#include "Kavrel/DesignSystem/KavrelButton.hpp"
#include "Kavrel/DesignSystem/KavrelLabel.hpp"
#include "Kavrel/DesignSystem/KavrelLineEdit.hpp"
#include "Kavrel/DesignSystem/KavrelModalModifier.hpp"
#include "Kavrel/DesignSystem/V7Chip.hpp"
#include "Kavrel/Features/Recording/FlowChips.hpp"
#include "Kavrel/DesignSystem/PlainButton.hpp"
#include "Kavrel/Features/Recording/SpeakerReviewView.hpp"
#include "Kavrel/Features/Recording/TemplateChooserList.hpp"
#include "Kavrel/Features/Recording/TemplateRowButton.hpp"
#include "Kavrel/Features/Recording/V7SpeakerRow.hpp"
#include "KavrelCore/Contacts/RecentsStore.hpp"
#include "RecordingFixture.hpp"
#include "tests/support/HangGuard.hpp"

#include <QClipboard>
#include <QGuiApplication>
#include <QScrollArea>
#include <QScrollBar>

using namespace kavrel;
using namespace kavrel::test;
using Phase = RecordingPhase;

namespace {

// Copies the names in list order, so a snapshot taken before an input stays unchanged when the
// model is edited later.
std::vector<std::string> names(const SpeakerListModel& list) {
    std::vector<std::string> result;
    for (const auto& speaker : list.speakers) result.push_back(speaker.name);
    return result;
}

}  // namespace

class SpeakerReview : public RecordingScreens {
protected:
    // Not owned here: it points at the overlay's current screen and is set again for each test.
    // After a step that leaves this screen, check the result through speakers() instead.
    SpeakerReviewView* view = nullptr;

    void SetUp() override {
        RecordingScreens::SetUp();
        startRecording();
        // After the sign-in, which clears the recents of another user.
        env->recentsStore()->saveSpeakers({"Zoë", "pieter", "Fatima", "Jan", "Lotte", "Bram"});
        // The recents are stored before this step, so they are in place when the review screen
        // opens. The cast below gives null if another screen is showing, and the fatal assertion
        // then keeps the test body from running.
        stopToSpeakerReview();
        view = qobject_cast<SpeakerReviewView*>(overlay->currentScreen());
        ASSERT_NE(view, nullptr);
        QTRY_VERIFY_WITH_TIMEOUT(view->isLoaded(), hangGuardMs);
    }

    // Reads the coordinator's model and not the rows on screen, so a match proves that an edit
    // really reached the shared state.
    std::vector<std::string> speakers() { return names(coordinator().speakerList()); }
};

TEST_F(SpeakerReview, TypingPastingAndChipsAddNames) {
    // The totals below are counted from this snapshot: +1 after the comma, +4 after the paste, +5
    // after Dirk.
    const auto before = speakers();
    // The user's own row carries the name the other screens show, not a piece of the address.
    ASSERT_FALSE(before.empty());
    // A fatal check, because the next line dereferences the name.
    ASSERT_TRUE(model->profile() && model->profile()->fullName);
    EXPECT_EQ(before.front(), *model->profile()->fullName);
    render(QStringLiteral("speakers"));

    // A comma right after a name adds it at once and empties the field.
    QTest::mouseClick(view->addField(), Qt::LeftButton);
    // The leading blanks are trimmed, and the comma acts as a separator that does not end up in
    // the name.
    QTest::keyClicks(view->addField(), QStringLiteral("  Pieter de Vries,"));
    QTRY_COMPARE(speakers().size(), before.size() + 1);
    EXPECT_EQ(speakers().back(), "Pieter de Vries");
    EXPECT_TRUE(view->addField()->text().isEmpty());

    // A pasted list with commas, semicolons and line breaks adds every new name in order.
    QGuiApplication::clipboard()->setText(QStringLiteral("Anna, Bram;\nCees\n\npieter de vries"));
    view->addField()->setFocus();
    QTest::keyClick(view->addField(), Qt::Key_V, Qt::ControlModifier);
    // Five pieces are pasted, but only three count: the empty line gives no name, and "pieter de
    // vries" matches the earlier "Pieter de Vries" when case is ignored. So 1 + 3 = 4.
    QTRY_COMPARE(speakers().size(), before.size() + 4);
    const auto afterPaste = speakers();
    EXPECT_EQ(std::vector<std::string>(afterPaste.end() - 3, afterPaste.end()),
              (std::vector<std::string>{"Anna", "Bram", "Cees"}));
    EXPECT_TRUE(view->addField()->text().isEmpty());

    // A single name waits for Return; the field keeps the focus for the next one.
    QTest::keyClicks(view->addField(), QStringLiteral("Dirk"));
    EXPECT_TRUE(view->addButton()->isVisible());
    // Without a separator the typed text stays in the field, so the total is still 4 above the
    // start.
    EXPECT_EQ(speakers().size(), before.size() + 4);
    QTest::keyClick(view->addField(), Qt::Key_Return);
    QTRY_COMPARE(speakers().back(), std::string("Dirk"));
    EXPECT_TRUE(view->addField()->hasFocus());

    // Blanks only: nothing added, the field cleared.
    QTest::keyClicks(view->addField(), QStringLiteral("   "));
    QTest::keyClick(view->addField(), Qt::Key_Return);
    EXPECT_EQ(speakers().size(), before.size() + 5);
    EXPECT_TRUE(view->addField()->text().isEmpty());

    // Recent names already in the list (in any case) are not offered; at most four, in order.
    QTRY_VERIFY(view->chips() != nullptr);
    // The store keeps the newest first: "Bram" is in the list already, "Zoë" is the fifth.
    EXPECT_EQ(view->recentSuggestions(), (QStringList{QStringLiteral("Lotte"), QStringLiteral("Jan"),
                                                      QStringLiteral("Fatima"), QStringLiteral("pieter")}));
    // "pieter" was still offered although "Pieter de Vries" is listed, so whole names are
    // compared, not parts. Tapping a chip appends that name to the end of the list.
    QTest::mouseClick(view->chips()->chip(QStringLiteral("Fatima")), Qt::LeftButton);
    QTRY_COMPARE(speakers().back(), std::string("Fatima"));
    QTRY_VERIFY(!view->recentSuggestions().contains(QStringLiteral("Fatima")));
    render(QStringLiteral("speakers-edited"));
}

TEST_F(SpeakerReview, RenamingRemovingAndTheCount) {
    // Replaces the whole list, including the user's own row, so that the row indexes and counts
    // below start from exactly two known names.
    coordinator().updateSpeakers([](SpeakerListModel& list) {
        list = SpeakerListModel{};
        list.addManual("Anna");
        list.addManual("Bram");
    });
    QTRY_COMPARE(view->speakerRows().size(), 2);
    // This pointer is used again after the rename, which relies on the row being updated in place
    // and not rebuilt.
    V7SpeakerRow* row = view->speakerRows()[1];

    // Return commits once; an empty name keeps the old one.
    QTest::mouseClick(row->nameButton(), Qt::LeftButton);
    ASSERT_TRUE(row->isEditing());
    row->editField()->selectAll();
    // "ANNA" equals the name in the first row when case is ignored, so the rename is refused and
    // this row stays "Bram".
    QTest::keyClicks(row->editField(), QStringLiteral("ANNA"));
    QTest::keyClick(row->editField(), Qt::Key_Return);
    EXPECT_FALSE(row->isEditing());
    QTRY_COMPARE(speakers(), (std::vector<std::string>{"Anna", "Bram"}));

    QTest::mouseClick(row->nameButton(), Qt::LeftButton);
    row->editField()->selectAll();
    QTest::keyClicks(row->editField(), QStringLiteral("Bram Jansen"));
    // Clicking elsewhere saves the typed name.
    view->setFocus(Qt::MouseFocusReason);
    QTRY_COMPARE(speakers(), (std::vector<std::string>{"Anna", "Bram Jansen"}));
    QTRY_COMPARE(row->shownName(), QStringLiteral("Bram Jansen"));
    // The accessible name of the remove button contains the speaker's name, so it has to follow a
    // rename too.
    EXPECT_EQ(row->removeButton()->accessibleName(),
              KavrelCopy::shared().text("mac.rec_remove_x", {{u"name", QStringLiteral("Bram Jansen")}}));

    QTest::mouseClick(view->speakerRows()[0]->removeButton(), Qt::LeftButton);
    QTRY_COMPARE(speakers(), (std::vector<std::string>{"Bram Jansen"}));
    QTRY_COMPARE(view->speakerRows().size(), 1);

    // The count: never below the number of names, at most 32, the hint from 11 on.
    QTest::mouseClick(view->fewerButton(), Qt::LeftButton);
    QTRY_COMPARE(view->countLabel()->text(), QStringLiteral("1"));
    for (int i = 0; i < 10; ++i) QTest::mouseClick(view->moreButton(), Qt::LeftButton);
    QTRY_COMPARE(view->countLabel()->text(), QStringLiteral("11"));
    EXPECT_TRUE(view->countHint()->isVisible());
    QTest::mouseClick(view->fewerButton(), Qt::LeftButton);
    QTRY_COMPARE(view->countLabel()->text(), QStringLiteral("10"));
    EXPECT_FALSE(view->countHint()->isVisible());
    // From 10, forty clicks would give 50; the count stops at 32.
    for (int i = 0; i < 40; ++i) QTest::mouseClick(view->moreButton(), Qt::LeftButton);
    QTRY_COMPARE(view->countLabel()->text(), QStringLiteral("32"));

    // With no names and no chosen count the label shows a dash, not a zero.
    coordinator().updateSpeakers([](SpeakerListModel& list) { list = SpeakerListModel{}; });
    QTRY_COMPARE(view->countLabel()->text(), QStringLiteral("—"));
}

TEST_F(SpeakerReview, TemplateChooserWritesTheChoiceAndContinueMovesOn) {
    // Until a template is picked, the row shows this general text in place of a template name.
    EXPECT_EQ(view->selectedTemplateName(), KavrelCopy::shared().text("record.report_settings_subtitle"));
    QTest::mouseClick(view->templateRow(), Qt::LeftButton);
    ASSERT_TRUE(view->templateChooser()->isPresented());
    auto* list = window->findChild<TemplateChooserList*>(QStringLiteral("templateChooser"));
    ASSERT_NE(list, nullptr);
    ASSERT_GE(list->rows().size(), 1u);
    // The automatic row is chosen and is the only recommended one.
    EXPECT_TRUE(list->rows()[0]->isChosen());
    render(QStringLiteral("template-chooser"));

    // The list may hold just the automatic row, in which case there is nothing else to pick and
    // this part is skipped.
    if (list->rows().size() > 1) {
        TemplateRowButton* pick = list->rows()[1];
        QTest::mouseClick(pick, Qt::LeftButton);
        // The choice is written on the tap itself, while the chooser is still open; closing it is
        // not what confirms it.
        EXPECT_EQ(coordinator().selectedTemplateId(), pick->templateId());
        EXPECT_TRUE(pick->isChosen());
        EXPECT_FALSE(list->rows()[0]->isChosen());
        QTRY_COMPARE(view->selectedTemplateName(), pick->accessibleName());
    }
    // Sent to whichever widget has the focus, as a real key press would be, so something must hold
    // the focus here.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    QTRY_VERIFY(!view->templateChooser()->isPresented());

    // A name still in the field is not added by "Verder".
    const auto before = speakers();
    QTest::keyClicks(view->addField(), QStringLiteral("Niet toegevoegd"));
    QTest::mouseClick(view->continueButton(), Qt::LeftButton);
    ASSERT_TRUE(reaches(Phase::shareReview));
    EXPECT_EQ(speakers(), before);
}

TEST(TemplateChooserSelection, ARowIsChosenOnlyInTheSectionWhereItWasTapped) {
    using S = TemplateKiesSectie;
    const std::optional<std::string> none;
    const std::optional<std::string> a = std::string("a");
    const std::optional<std::string> b = std::string("b");
    // The first two ids must be equal, and two empty ids count as equal: that is the automatic
    // choice.
    EXPECT_TRUE(TemplateChooserList::isSelected(none, none, std::nullopt, std::nullopt));
    EXPECT_FALSE(TemplateChooserList::isSelected(none, a, std::nullopt, std::nullopt));
    EXPECT_FALSE(TemplateChooserList::isSelected(a, none, S::recent, std::nullopt));
    EXPECT_FALSE(TemplateChooserList::isSelected(a, b, S::recent, std::nullopt));
    // An empty last argument means no section was recorded, so an equal id is enough. Once a
    // section is given, it must match as well: the same id is chosen under recent but not under
    // organisatie.
    EXPECT_TRUE(TemplateChooserList::isSelected(a, a, S::organisatie, std::nullopt));
    EXPECT_TRUE(TemplateChooserList::isSelected(a, a, S::recent, S::recent));
    EXPECT_FALSE(TemplateChooserList::isSelected(a, a, S::organisatie, S::recent));
}

TEST_F(SpeakerReview, TheFieldBeingTypedInStaysInViewAsNamesAreAdded) {
    auto* scroll = view->findChild<QScrollArea*>();
    ASSERT_NE(scroll, nullptr);
    // Measured afresh on each call, since the field moves as rows are added. The whole field must
    // lie inside the viewport, so a partly cut off field fails.
    auto inView = [&] {
        const QRect field(view->addField()->mapTo(scroll->viewport(), QPoint(0, 0)), view->addField()->size());
        return scroll->viewport()->rect().contains(field);
    };
    // Row names count from zero, so the present number of speakers is the index of the first new
    // row: with 1 speaker, the first added name becomes speakerRow1.
    const int first = int(coordinator().speakerList().speakers.size());
    QTest::mouseClick(view->addField(), Qt::LeftButton);
    for (int i = 0; i < 12; ++i) {
        QTest::keyClicks(view->addField(), QStringLiteral("Deelnemer %1").arg(i + 1));
        QTest::keyClick(view->addField(), Qt::Key_Return);
        ASSERT_TRUE(view->addField()->hasFocus());
        // The new row shows above the field, pushing it down; the view follows it.
        QTRY_VERIFY(find(QStringLiteral("speakerRow%1").arg(first + i)) &&
                    find(QStringLiteral("speakerRow%1").arg(first + i))->isVisible());
        QTRY_VERIFY2(inView(), qPrintable(QStringLiteral("after name %1").arg(i + 1)));
    }
    // Proves that twelve names overflowed the viewport and that it scrolled; without this the
    // checks above could pass on a list that simply fits.
    EXPECT_GT(scroll->verticalScrollBar()->value(), 0);
    render(QStringLiteral("speakers-many-names"));
}
