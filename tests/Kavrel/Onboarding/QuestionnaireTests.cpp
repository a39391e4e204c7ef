/*
 * Drives the onboarding questions through a RootView over a signed-in model: clicks go to the
 * widgets, and results are read back from the current screen, the mock service's user metadata and
 * the stored defaults. The first tests walk from the referral question to the ready screen, with
 * and without answers, and with Skip or Back pressed around a running store. Later ones set the
 * onboarding step directly to check language and where the ready button leads. After Continue the
 * harness must be driven before the next screen is expected, while Back, Skip and a directly set
 * step must show at once.
 */
#include "Kavrel/Model/AppEnvironment.hpp"
#include "Kavrel/Model/AppModel.hpp"
#include "Kavrel/Copy/KavrelCopy.hpp"
#include "Kavrel/DesignSystem/KavrelButton.hpp"
#include "Kavrel/DesignSystem/KavrelIcon.hpp"
#include "Kavrel/DesignSystem/KavrelListRow.hpp"
#include "Kavrel/Features/Onboarding/OnboardingBackButton.hpp"
#include "Kavrel/Features/Shared/OnboardingTextButton.hpp"
#include "Kavrel/Features/Onboarding/FitOnboardingView.hpp"
#include "Kavrel/Features/Onboarding/ReferralOnboardingView.hpp"
#include "Kavrel/Features/Onboarding/RootView.hpp"
#include "KavrelCore/Auth/FitOption.hpp"
#include "KavrelCore/Auth/ReferralOption.hpp"
#include "KavrelCore/Mocks/MockAuthService.hpp"
#include "tests/appsupport/ModelHarness.hpp"
#include "tests/appsupport/ScreenRender.hpp"

#include <QScrollArea>
#include <QTest>
#include <gtest/gtest.h>

namespace kavrel::test {
namespace {

using Screen = RootView::Screen;

// The row number runs on across the groups, in the order they are shown: with a first group of two
// options, the first option of the second group is row 2, not row 0. An option that is in no group
// gives -1, for which row() looks up the name "choice--1".
int referralRow(ReferralOption wanted) {
    int index = 0;
    for (const auto& group : groupedReferralOptions()) {
        for (ReferralOption option : group.options) {
            if (option == wanted) return index;
            ++index;
        }
    }
    return -1;
}

// The sector question has no groups, so the position in allFitOptions is the row number itself,
// and -1 again stands for an option that is not listed.
int fitRow(FitOption wanted) {
    for (size_t index = 0; index < allFitOptions.size(); ++index) {
        if (allFitOptions[index] == wanted) return int(index);
    }
    return -1;
}

class QuestionnaireTest : public ::testing::Test {
protected:
    ModelHarness harness;
    // Declared after the harness because members are destroyed in reverse order: the root goes
    // first, while the model it was handed still exists.
    std::unique_ptr<RootView> root;

    void SetUp() override {
        ASSERT_TRUE(harness.signInDemo());
        // The step is set before the root is built, so the root opens on the referral question. A
        // failed assertion in SetUp keeps the test body from running at all.
        harness.model().setOnboardingStep(OnboardingStep::referral());
        root = std::make_unique<RootView>(harness.model(), nullptr, [](AppModel&) { return new QWidget; });
        root->resize(980, 760);
        root->show();
        ASSERT_EQ(root->screen(), Screen::referral);
    }

    // Searches below the current screen by type and object name and gives null when nothing
    // matches. Nothing is cached, which matters because both questions use the same names for
    // their rows, Continue and Skip: the same helper finds the referral button before a step and
    // the sector button after it.
    template <typename T>
    T* child(const QString& name) { return root->current()->findChild<T*>(name); }  // the old screen may linger
    KavrelListRow* row(int index) { return child<KavrelListRow>(QStringLiteral("choice-%1").arg(index)); }
    KavrelButton* continueButton() { return child<KavrelButton>(QStringLiteral("questionnaireContinue")); }
    OnboardingTextButton* skip() { return child<OnboardingTextButton>(QStringLiteral("questionnaireSkip")); }
    // Returns a copy of the map, so indexing a missing key in a test adds an empty entry to that
    // copy only. The cast relies on the harness running with a MockAuthService.
    std::map<std::string, std::string> metadata() {
        return std::dynamic_pointer_cast<MockAuthService>(harness.env().authService())->userMetadata();
    }
    // Looks the row up again after the events have run, so no pointer from before the click is
    // used for the check. The assertions leave only this helper when they fail; the calling test
    // carries on with its next line.
    void choose(int index) {
        ASSERT_NE(row(index), nullptr);
        QTest::mouseClick(row(index), Qt::LeftButton);
        QApplication::processEvents();
        ASSERT_NE(row(index), nullptr);
        EXPECT_TRUE(row(index)->isSelected());
    }
    // Gives up after a budget of 30 and then returns false, so callers wrap it in ASSERT_TRUE to
    // stop before they touch widgets of a screen that never came.
    bool reaches(Screen screen) {
        return harness.driveUntil([&] { return root->screen() == screen; }, 30);
    }
};

TEST_F(QuestionnaireTest, AnswersAreStoredAndTheStepsFollowEachOther) {
    choose(referralRow(ReferralOption::colleague));
    choose(referralRow(ReferralOption::socialMedia));  // a second choice replaces the first
    EXPECT_FALSE(row(referralRow(ReferralOption::colleague))->isSelected());
    renderScreens(*root, QStringLiteral("onboarding"), QStringLiteral("referral"));

    QTest::mouseClick(continueButton(), Qt::LeftButton);
    // Read straight after the click, before the harness is driven: the store is still under way,
    // so the button has to say it is busy and refuse a second press.
    EXPECT_EQ(continueButton()->text(), KavrelCopy::shared().text("common.busy"));
    EXPECT_FALSE(continueButton()->isEnabled());
    ASSERT_TRUE(reaches(Screen::fit));
    EXPECT_EQ(metadata()["referral_source"], "social_media");

    // Back builds the first question fresh, without its answer.
    QTest::mouseClick(child<OnboardingBackButton>(QStringLiteral("fitBack")), Qt::LeftButton);
    ASSERT_EQ(root->screen(), Screen::referral);
    // Covers the rows by plain index, which relies on the groups together showing as many rows as
    // allReferralOptions has entries.
    for (int index = 0; index < int(allReferralOptions.size()); ++index) EXPECT_FALSE(row(index)->isSelected());
    QTest::mouseClick(skip(), Qt::LeftButton);
    ASSERT_EQ(root->screen(), Screen::fit);

    choose(fitRow(FitOption::zorg));
    // With room in the window the list takes its full 400 before any space is left over.
    auto* list = child<QScrollArea>(QStringLiteral("fitChoices"));
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->height(), 400);
    renderScreens(*root, QStringLiteral("onboarding"), QStringLiteral("fit"));
    QTest::mouseClick(continueButton(), Qt::LeftButton);
    ASSERT_TRUE(reaches(Screen::ready));
    EXPECT_EQ(metadata()["work_profile"], "zorg");
    renderScreens(*root, QStringLiteral("onboarding"), QStringLiteral("ready"));
}

// Continue doubles as a way past a question: without a choice it still moves on, but writes no
// key. The test uses count() because an index lookup would read an absent key and an empty answer
// alike.
TEST_F(QuestionnaireTest, ContinueWithoutAnAnswerStoresNothing) {
    QTest::mouseClick(continueButton(), Qt::LeftButton);
    ASSERT_TRUE(reaches(Screen::fit));
    QTest::mouseClick(continueButton(), Qt::LeftButton);
    ASSERT_TRUE(reaches(Screen::ready));
    EXPECT_EQ(metadata().count("referral_source"), 0u);
    EXPECT_EQ(metadata().count("work_profile"), 0u);
}

TEST_F(QuestionnaireTest, SkipIsOffWhileAnAnswerIsBeingStored) {
    choose(referralRow(ReferralOption::podcast));
    QTest::mouseClick(continueButton(), Qt::LeftButton);
    EXPECT_FALSE(skip()->isEnabled());
    // A disabled widget ignores the mouse, so this click must leave the screen where it is. The
    // step to the sector question then comes from the finished store alone.
    QTest::mouseClick(skip(), Qt::LeftButton);
    EXPECT_EQ(root->screen(), Screen::referral);
    ASSERT_TRUE(reaches(Screen::fit));
    // The fresh sector screen's skip works again, and nothing comes back to move the step.
    QTest::mouseClick(skip(), Qt::LeftButton);
    ASSERT_EQ(root->screen(), Screen::ready);
    ASSERT_TRUE(harness.finishWork());
    EXPECT_EQ(root->screen(), Screen::ready);
}

TEST_F(QuestionnaireTest, BackWhileTheAnswerIsStoredStaysOnTheFirstQuestion) {
    QTest::mouseClick(skip(), Qt::LeftButton);
    ASSERT_EQ(root->screen(), Screen::fit);
    choose(fitRow(FitOption::tech));
    QTest::mouseClick(continueButton(), Qt::LeftButton);
    // The answer is on its way; the user goes back before it is stored.
    QTest::mouseClick(child<OnboardingBackButton>(QStringLiteral("fitBack")), Qt::LeftButton);
    ASSERT_EQ(root->screen(), Screen::referral);
    // First waits until the answer has reached the service, so the check below is made after the
    // store and not merely before it. An absent key reads as an empty string here and simply keeps
    // the wait going.
    ASSERT_TRUE(harness.driveUntil([&] { return metadata()["work_profile"] == "tech"; }, 30));
    // The condition is never true, so this uses up its whole budget of 2 and the result is of no
    // interest. It gives a late completion the time to move the screen wrongly, which the last
    // line would then catch.
    harness.driveUntil([] { return false; }, 2);
    EXPECT_EQ(root->screen(), Screen::referral);
}

TEST_F(QuestionnaireTest, AnEnglishWindowAsksInEnglish) {
    KavrelCopy::shared().setLanguage(QStringLiteral("en"));
    struct Case {
        OnboardingStep step;
        Screen screen;
        int row;
        std::string key;
        const char* rendering;
    };
    // The sector question comes first on purpose of order: SetUp left the root on the referral
    // screen, built while the language was still Dutch. Going to fit and then back makes each case
    // a real change of step after the switch to English.
    for (const Case& c : {Case{OnboardingStep::fit(), Screen::fit, fitRow(FitOption::consulting),
                               FitOnboardingView::optionKey(FitOption::consulting), "fit-en"},
                          Case{OnboardingStep::referral(), Screen::referral, referralRow(ReferralOption::receivedNotes),
                               ReferralOnboardingView::optionKey(ReferralOption::receivedNotes), "referral-en"}}) {
        SCOPED_TRACE(c.rendering);
        harness.model().setOnboardingStep(c.step);
        ASSERT_EQ(root->screen(), c.screen);
        ASSERT_NE(row(c.row), nullptr);
        EXPECT_EQ(row(c.row)->titleLabel()->text(), KavrelCopy::shared().text(c.key));
        renderScreens(*root, QStringLiteral("onboarding"), QString::fromLatin1(c.rendering));
    }
    // The copy object is shared with the other tests, which expect Dutch texts, so the language
    // must not stay on English.
    KavrelCopy::shared().setLanguage(QStringLiteral("nl"));
}

// With the audio set-up marked as done, the ready button goes straight to the main window. The
// stored "en" must survive that click; the Dutch value is only filled in when the key is absent.
TEST_F(QuestionnaireTest, ReadyEndsTheOnboardingAndKeepsAChosenReportLanguage) {
    harness.defaults().setBool(true, "kavrel_audio_setup_done");
    harness.defaults().setString("en", "kavrel_output_language");
    harness.model().setOnboardingStep(OnboardingStep::ready());
    ASSERT_EQ(root->screen(), Screen::ready);
    auto* finish = child<KavrelButton>(QStringLiteral("readyFinish"));
    EXPECT_EQ(finish->accessibleName(), KavrelCopy::shared().text("onboarding.activate.cta"));
    EXPECT_NE(finish->findChild<KavrelIcon*>(QStringLiteral("readyFinishArrow")), nullptr);
    QTest::mouseClick(finish, Qt::LeftButton);
    EXPECT_EQ(root->screen(), Screen::mainWindow);
    EXPECT_EQ(harness.defaults().stringForKey("kavrel_output_language"), std::optional<std::string>("en"));
}

// The set-up flag is decisive when true. When it is false the microphone permission picks the
// screen: granted leads to the audio test, not determined leads to the permissions screen first.
TEST_F(QuestionnaireTest, ReadyLeadsToTheAudioSetStillToDoOnThisMachine) {
    using P = PermissionState;
    struct Case {
        const char* name;
        bool setupDone;
        P mic;
        Screen expected;
    };
    const Case cases[] = {
        {"set-up done", true, P::granted, Screen::mainWindow},
        {"set-up never done", false, P::granted, Screen::audioTest},
        {"set-up never done, no sound server", false, P::notDetermined, Screen::permissions},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // QTest stamps each click well after the one before, so no double-click is in the making.
        harness.clock().advance(1);
        harness.defaults().setBool(c.setupDone, "kavrel_audio_setup_done");
        harness.model().setMicPermission(c.mic);
        // Brings the root back from wherever the previous case ended. Flag and permission are set
        // before this, so the ready screen and its button meet the values of the present case.
        harness.model().setOnboardingStep(OnboardingStep::ready());
        QTest::mouseClick(child<KavrelButton>(QStringLiteral("readyFinish")), Qt::LeftButton);
        EXPECT_EQ(root->screen(), c.expected);
    }
}

TEST_F(QuestionnaireTest, ReadyStoresDutchWhenNoReportLanguageIsChosen) {
    harness.defaults().setBool(true, "kavrel_audio_setup_done");
    harness.model().setOnboardingStep(OnboardingStep::ready());
    QTest::mouseClick(child<KavrelButton>(QStringLiteral("readyFinish")), Qt::LeftButton);
    EXPECT_EQ(harness.defaults().stringForKey("kavrel_output_language"), std::optional<std::string>("nl"));
}

// The answers are Dutch texts fixed in the program; an English window shows them in English.
TEST(QuestionnaireTexts, EveryAnswerReadsInBothLanguagesAndTheDutchStaysAsFixed) {
    // The Dutch text is a view and owns nothing, so the characters behind it have to live until
    // the checking loop is done.
    struct Text {
        std::string key;
        std::string_view dutch;
    };
    std::vector<Text> texts;
    for (ReferralOption option : allReferralOptions) texts.push_back({ReferralOnboardingView::optionKey(option), dutchLabel(option)});
    // Group headings are translated too, and their key is derived from the Dutch category text
    // itself.
    for (const auto& group : groupedReferralOptions()) texts.push_back({ReferralOnboardingView::groupKey(group.category), group.category});
    for (FitOption option : allFitOptions) {
        texts.push_back({FitOnboardingView::optionKey(option), dutchLabel(option)});
        texts.push_back({FitOnboardingView::subKey(option), dutchSub(option)});
    }
    KavrelCopy& copy = KavrelCopy::shared();
    for (const Text& text : texts) {
        SCOPED_TRACE(text.key);
        copy.setLanguage(QStringLiteral("nl"));
        // A string view need not end in a zero byte, hence the explicit length in the conversion.
        EXPECT_EQ(copy.text(text.key), QString::fromUtf8(text.dutch.data(), qsizetype(text.dutch.size())));
        copy.setLanguage(QStringLiteral("en"));
        const QString english = copy.text(text.key);
        // Takes a text equal to its own key as the sign that the language has no entry for it.
        EXPECT_NE(english, QString::fromStdString(text.key)) << "no English text";
        EXPECT_FALSE(english.isEmpty());
    }
    copy.setLanguage(QStringLiteral("nl"));
}

}  // namespace
}  // namespace kavrel::test
