/*
 * Shows the meeting prompt through its controller and checks its place, texts, buttons and
 * time-out as a user would meet them. Two kinds of time are in play: the time-out runs on a
 * hand-driven scheduler and moves with advance(), while deleting and laying out widgets needs Qt's
 * real event loop. The interface language is shared by the whole process, so tests that change it
 * set it before show() and put it back to Dutch at the end.
 */
#include "Kavrel/Copy/KavrelCopy.hpp"
#include "Kavrel/DesignSystem/KavrelLabel.hpp"
#include "Kavrel/Native/MeetingPromptContent.hpp"
#include "Kavrel/Native/MeetingPromptPanelController.hpp"
#include "Kavrel/Native/PanelTextButton.hpp"
#include "Kavrel/Native/PromptRecordButton.hpp"
#include "Platform/Audio/ManualScheduler.hpp"
#include "tests/appsupport/ScreenRender.hpp"
#include "tests/appsupport/ShownText.hpp"

#include <QApplication>
#include <QTest>
#include <gtest/gtest.h>

#include <map>

using namespace kavrel;

namespace {

class MeetingPromptTest : public ::testing::Test {
protected:
    // Looks the widget up anew in the panel now shown and gives null when there is none. The
    // result belongs to that panel, so it must not be kept past the next show(), hide() or click
    // that closes the prompt.
    template <typename Widget>
    Widget* find(const char* name) const {
        return controller.panel() ? controller.panel()->findChild<Widget*>(QString::fromLatin1(name)) : nullptr;
    }

    // The scheduler needs the clock and the controller's queue needs the scheduler, so these have
    // to stay in this order.
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    std::shared_ptr<ManualScheduler> scheduler = ManualScheduler::make(clock);
    MeetingPromptPanelController controller{scheduler->makeQueue("main")};
    std::vector<std::string> calls;
};

TEST_F(MeetingPromptTest, ASecondShowReplacesTheFirstAndRestartsTheTimeOut) {
    controller.show(QStringLiteral("Zoom"), {}, {}, {});
    // A guarded pointer, because the replaced panel is deleted while the test still refers to it;
    // it turns null at that moment and so reports the deletion.
    QPointer<FloatingClickablePanel> first = controller.panel();
    scheduler->advance(30);
    controller.show(QStringLiteral("Google Meet"), {}, {}, {});
    ASSERT_NE(controller.panel(), nullptr);
    EXPECT_NE(controller.panel(), first.data());
    EXPECT_EQ(controller.content()->appName(), QStringLiteral("Google Meet"));
    // The old panel may go a little later than show() returns, so the event loop is run until it
    // is gone, for at most 10 s of real time.
    ASSERT_TRUE(QTest::qWaitFor([&] { return first.isNull(); }, 10000));

    const QRect frame = FloatingClickablePanel::mainScreenVisibleFrame();
    const QRect placed = controller.panel()->geometry();
    EXPECT_EQ(placed.y(), frame.y() + 10);
    // Both centres are whole pixels, so an odd and an even width can differ by one after rounding.
    EXPECT_LE(std::abs(placed.center().x() - frame.center().x()), 1);

    // The second prompt appeared at 30 s and has 60 s of its own: it is still there at 89 s and
    // gone at 90 s. Had the first one's time-out survived, it would have closed the new prompt at
    // 60 s.
    scheduler->advance(59);
    EXPECT_NE(controller.panel(), nullptr);
    scheduler->advance(1);
    EXPECT_EQ(controller.panel(), nullptr);
}

TEST_F(MeetingPromptTest, EachButtonHidesThePromptBeforeItsCallback) {
    // "Not now" and the close button share the dismiss callback, so a caller can't tell them
    // apart.
    const std::pair<const char*, std::string> buttons[] = {
        {"meetingPromptRecord", "record"},
        {"meetingPromptNotNow", "dismiss"},
        {"meetingPromptClose", "dismiss"},
        {"meetingPromptMute", "mute"},
    };
    for (const auto& [name, expected] : buttons) {
        SCOPED_TRACE(name);
        calls.clear();
        // Builds a callback that records, when it runs, whether a panel still exists. The expected
        // "-hidden" thus fixes the order: the prompt goes first, then the callback, which may then
        // show something else without the old prompt in the way.
        const auto note = [this](std::string what) {
            return [this, what] { calls.push_back(what + (controller.panel() ? "-shown" : "-hidden")); };
        };
        controller.show(QStringLiteral("Zoom"), note("record"), note("dismiss"), note("mute"));
        auto* button = find<QAbstractButton>(name);
        ASSERT_NE(button, nullptr);
        QTest::mouseClick(button, Qt::LeftButton);
        EXPECT_EQ(calls, std::vector<std::string>{expected + "-hidden"});
        // The time-out of a prompt that is gone calls nothing.
        scheduler->advance(61);
        EXPECT_EQ(calls.size(), 1u);
    }
}

TEST_F(MeetingPromptTest, TheNameIsPlainTextInTitleAndTooltip) {
    const QString name = QStringLiteral("<b>Evil</b> & Co");
    controller.show(name, {}, {}, {});
    auto* mute = find<PanelTextButton>("meetingPromptMute");
    ASSERT_NE(mute, nullptr);
    // The tooltip is rich text because of its qt tag, so the name has to be escaped: "<b>Evil</b>
    // & Co" must appear literally and not as bold text.
    EXPECT_EQ(mute->toolTip(), QStringLiteral("<qt>Detectie voor &lt;b&gt;Evil&lt;/b&gt; &amp; Co uitzetten</qt>"));
    EXPECT_EQ(find<QAbstractButton>("meetingPromptClose")->accessibleName(), QStringLiteral("Sluiten"));
    // The second call finds no panel and must do nothing, since a click or the time-out may
    // already have closed the prompt.
    controller.hide();
    controller.hide();
    EXPECT_EQ(controller.panel(), nullptr);
}

TEST_F(MeetingPromptTest, TheRecordButtonPressesWithoutAnimationUnderReducedMotion) {
    controller.show(QStringLiteral("Zoom"), {}, {}, {});
    auto* record = find<PromptRecordButton>("meetingPromptRecord");
    ASSERT_NE(record, nullptr);
    QTest::mousePress(record, Qt::LeftButton);
    // Read straight after the press, with no wait in between, so the scale has to be at its final
    // value at once; an animation would still be on its way from 1.0.
    EXPECT_DOUBLE_EQ(record->pressScale(), 0.99);
    QTest::mouseRelease(record, Qt::LeftButton);
    EXPECT_DOUBLE_EQ(record->pressScale(), 1.0);
}

TEST_F(MeetingPromptTest, ShowsALongNameWholeInBothLanguages) {
    std::map<std::string, QString> titles;
    for (const char* language : {"nl", "en"}) {
        SCOPED_TRACE(language);
        // Set before show(), so that the new prompt is built with the texts of this language.
        KavrelCopy::shared().setLanguage(QString::fromLatin1(language));
        controller.show(QStringLiteral("Microsoft Teams"), {}, {}, {});
        ASSERT_NE(controller.panel(), nullptr);
        QWidget& panel = *controller.panel();
        // Layout has to be finished before anything is measured; sizes taken earlier could report
        // texts as cut off that are not.
        test::settleUntilNothingPending();
        // Every text of the prompt is on screen whole, the name in its title, and the panel lies
        // within the screen.
        for (const char* name : {"meetingPromptTitle", "meetingPromptQuestion"}) {
            const auto* label = find<KavrelLabel>(name);
            ASSERT_NE(label, nullptr) << name;
            EXPECT_TRUE(test::showsWhole(panel, label->text())) << name;
        }
        for (const char* name : {"meetingPromptRecord", "meetingPromptNotNow", "meetingPromptMute"}) {
            const auto* button = find<QAbstractButton>(name);
            ASSERT_NE(button, nullptr) << name;
            EXPECT_TRUE(test::showsWhole(panel, button->text())) << name;
        }
        // Catches cut-off texts that the named checks above don't cover.
        EXPECT_EQ(test::textsCutOff(panel), std::vector<std::string>{});
        titles[language] = find<KavrelLabel>("meetingPromptTitle")->text();
        EXPECT_TRUE(titles[language].contains(QStringLiteral("Microsoft Teams")));
        EXPECT_TRUE(FloatingClickablePanel::mainScreenVisibleFrame().contains(panel.geometry()));
        test::renderScreens(panel, QStringLiteral("native"),
                            QLatin1String(language) == QLatin1String("nl") ? QStringLiteral("meeting-prompt")
                                                                             : QStringLiteral("meeting-prompt-long-en"));
    }
    // Guards the loop itself: if switching the language had no effect, both rounds would have
    // checked the same texts.
    EXPECT_NE(titles["nl"], titles["en"]);
    KavrelCopy::shared().setLanguage(QStringLiteral("nl"));
}

TEST_F(MeetingPromptTest, SpeaksTheLanguageOfTheApp) {
    struct Case {
        const char* language;
        const char* title;
        const char* question;
        const char* record;
        const char* notNow;
        const char* mute;
        const char* muteHelp;
        const char* close;
    };
    // The name is placed in the sentence per language: joined by a hyphen in the Dutch title and
    // by a space in the English one. The close button shows no text to compare, so its accessible
    // name is checked instead.
    const Case cases[] = {
        {"nl", "Zoom-meeting gedetecteerd", "Wil je dit gesprek opnemen met Kavrey?", "Opnemen", "Nu niet",
         "App uitsluiten", "<qt>Detectie voor Zoom uitzetten</qt>", "Sluiten"},
        {"en", "Zoom meeting detected", "Do you want to record this call with Kavrey?", "Record", "Not now",
         "Exclude app", "<qt>Turn off detection for Zoom</qt>", "Close"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.language);
        KavrelCopy::shared().setLanguage(QString::fromLatin1(c.language));
        controller.show(QStringLiteral("Zoom"), {}, {}, {});
        EXPECT_EQ(find<KavrelLabel>("meetingPromptTitle")->text(), QString::fromUtf8(c.title));
        EXPECT_EQ(find<KavrelLabel>("meetingPromptQuestion")->text(), QString::fromUtf8(c.question));
        EXPECT_EQ(find<QAbstractButton>("meetingPromptRecord")->text(), QString::fromUtf8(c.record));
        EXPECT_EQ(find<QAbstractButton>("meetingPromptNotNow")->text(), QString::fromUtf8(c.notNow));
        EXPECT_EQ(find<QAbstractButton>("meetingPromptMute")->text(), QString::fromUtf8(c.mute));
        EXPECT_EQ(find<QAbstractButton>("meetingPromptMute")->toolTip(), QString::fromUtf8(c.muteHelp));
        EXPECT_EQ(find<QAbstractButton>("meetingPromptClose")->accessibleName(), QString::fromUtf8(c.close));
        // Saves just the English picture; the Dutch prompt is already rendered in the test with
        // the long name.
        if (QLatin1String(c.language) == QLatin1String("en")) {
            test::renderScreens(*controller.panel(), QStringLiteral("native"), QStringLiteral("meeting-prompt-en"));
        }
    }
    // Later tests in the same process, such as one expecting "Sluiten", rely on Dutch.
    KavrelCopy::shared().setLanguage(QStringLiteral("nl"));
}

}  // namespace
