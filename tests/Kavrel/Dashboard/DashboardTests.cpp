/*
 * Drives the dashboard and its parts through real clicks, keys and model changes, and checks what
 * they show. Most tests sign in, build a small window or the whole main window, change the model
 * and then wait, since many views follow the model only after events have run. Part of them check
 * a single widget, such as the tip card or a coach mark; others check the page as a whole for its
 * focus order, scrolling, idle work and repaints. Hints, tips and recordings compete for the same
 * places, so a test first sets the education state that lets its subject appear.
 */
#include "DashboardFixture.hpp"

#include "Kavrel/DesignSystem/KavrelButton.hpp"
#include "Kavrel/DesignSystem/KavrelColor.hpp"
#include "Kavrel/DesignSystem/KavrelLabel.hpp"
#include "Kavrel/DesignSystem/KavrelIconButton.hpp"
#include "Kavrel/DesignSystem/KavrelOverlayClaims.hpp"
#include "Kavrel/DesignSystem/KavrelReducedMotion.hpp"
#include "Kavrel/DesignSystem/KavrelShadowCaster.hpp"
#include "Kavrel/DesignSystem/KavrelScreenEnter.hpp"
#include "Kavrel/DesignSystem/RecordControl.hpp"
#include "Kavrel/DesignSystem/StatusBanner.hpp"
#include "Kavrel/Features/Dashboard/DashboardBanners.hpp"
#include "Kavrel/Features/Dashboard/DashboardCoachmarks.hpp"
#include "Kavrel/Features/Dashboard/DashboardTipCard.hpp"
#include "Kavrel/Features/Dashboard/DashboardView.hpp"
#include "Kavrel/Features/Dashboard/StartBlockerView.hpp"
#include "Kavrel/Features/Shared/TextCut.hpp"
#include "Kavrel/Features/Dashboard/TipBodyLabel.hpp"
#include "KavrelCore/Recording/DashboardActivityCenter.hpp"
#include "KavrelCore/Support/KeyValueStore.hpp"

#include "Kavrel/App/MainWindow.hpp"
#include "tests/appsupport/KeyboardWalk.hpp"
#include "tests/appsupport/PaintLog.hpp"

#include <QAbstractAnimation>
#include <QTimeLine>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextDocument>
#include <QTimer>
#include <QVariantAnimation>

using namespace kavrel;
using namespace kavrel::test;

TEST_F(DashboardScreens, StartBlockerExplainsEachRefusal) {
    signIn();
    window = std::make_unique<QWidget>();
    auto* layout = new QVBoxLayout(window.get());
    struct Case {
        StartBlocker blocker;
        const char* title;  // empty: nothing shown
        bool hasAction;
    };
    // A backend refusal is listed with and without a message, since it needs a title and an action
    // in both cases. The title also names the failing case through SCOPED_TRACE.
    const Case cases[] = {
        {StartBlocker::backend("Server weigert"), "mac.blocker_start_failed", true},
        {StartBlocker::backend(""), "mac.blocker_start_failed", true},
        {StartBlocker::signedOut(), "", false},
        {StartBlocker::updateRequired(), "mac.banner_update_required", false},
        {StartBlocker::microphonePermission(), "mac.blocker_mic_title", true},
        {StartBlocker::systemAudioPermission(), "mac.blocker_system_title", true},
        {StartBlocker::audioDeviceMissing(), "mac.blocker_no_mic_title", false},
        {StartBlocker::offline(), "record.toast_no_connection", false},
        {StartBlocker::insufficientDiskSpace(), "mac.blocker_disk_title", false},
        {StartBlocker::storageUnavailable(), "mac.blocker_storage_title", true},
    };
    for (const auto& c : cases) {
        auto* view = new StartBlockerView(*model, c.blocker);
        layout->addWidget(view);
        SCOPED_TRACE(c.title);
        if (std::string_view(c.title).empty()) {
            // Being signed out is the one case here with no banner, so there is no action to look
            // at and the loop moves on.
            EXPECT_EQ(view->banner(), nullptr);
            continue;
        }
        ASSERT_NE(view->banner(), nullptr);
        // Compares presence with expectation, so an action that should not be there fails just
        // like one that is missing.
        EXPECT_EQ(view->banner()->actionButton() != nullptr, c.hasAction);
    }
    // The permission fix is the app's own audio settings page.
    auto* mic = new StartBlockerView(*model, StartBlocker::systemAudioPermission());
    layout->addWidget(mic);
    window->show();
    QTest::mouseClick(mic->banner()->actionButton(), Qt::LeftButton);
    // The optional is asserted before it is read on the next line. The click leaves two requests
    // in the model: the settings section of the window and the audio page within it.
    ASSERT_TRUE(model->requestedSettingsSection().has_value());
    EXPECT_EQ(*model->requestedSettingsSection(), SettingsSection::audio);
    EXPECT_EQ(model->requestedSection(), std::optional<SidebarSection>(SidebarSection::settings));
}

// The update feed's version is as long as the feed makes it; the banner shows what fits, at once.
TEST_F(DashboardScreens, TheUpdateBannerShowsWhatFitsOfAVersionFromTheFeed) {
    signIn();
    window = std::make_unique<QWidget>();
    auto* layout = new QVBoxLayout(window.get());
    auto* banners = new DashboardBanners(*model, {});
    layout->addWidget(banners);
    layout->addStretch(1);  // the banners at their own height, as on the dashboard
    window->resize(720, 400);
    window->show();
    // The expected version is as many nines as the cut allows, followed by an ellipsis character.
    const QString shown = QString(TextCut::version.characters, QLatin1Char('9')) + QChar(0x2026);
    UpdatePolicy policy;
    policy.minimumSupportedVersion = "1.0.0";
    // 4u << 20 is 4,194,304 characters, far more than a label could lay out in reasonable time.
    // The text therefore has to be cut before it reaches one.
    policy.latestVersion = std::string(4u << 20, '9');
    model->setUpdateStatus(UpdateStatus::updateAvailable(policy));
    auto* banner = banners->findChild<StatusBanner*>(QStringLiteral("updateBanner"));
    ASSERT_NE(banner, nullptr);
    bool showsCut = false;
    for (auto* label : banner->findChildren<KavrelLabel*>()) {
        // Holds for all labels of the banner, so the full version cannot slip into a text other
        // than the one compared below.
        EXPECT_LE(label->text().size(), 200) << "a text of the banner is longer than the banner can show";
        // One label must carry the exact translated sentence with the cut version in it. The size
        // limit alone would also pass if the version were left out.
        showsCut = showsCut ||
                   label->text() == KavrelCopy::shared().text("mac.banner_update_available", {{u"version", shown}});
    }
    EXPECT_TRUE(showsCut);
    render(QStringLiteral("update-banner-long-version"));
}

TEST_F(DashboardScreens, TipCardCloseLeavesUndoThatRestoresTips) {
    signIn();
    window = std::make_unique<QWidget>();
    auto* layout = new QVBoxLayout(window.get());
    auto* card = new DashboardTipCard(*model, {}, 80);
    layout->addWidget(card);
    window->resize(600, 300);
    window->show();
    model->setTipsEnabled(true);
    std::vector<DashboardTip> tips{{"a", "Eerste", 0, {}}, {"b", "**Tweede**", 1, {}}, {"c", "Derde", 2, {}}};
    // The cursor runs past the list and wraps round: 7 modulo 3 tips is 1, which picks "Tweede".
    // Its markup is passed on as markdown and not stripped.
    card->setTips(tips, 7);
    EXPECT_EQ(card->body()->markdown(), QStringLiteral("**Tweede**"));

    QTest::mouseClick(card->closeButton(), Qt::LeftButton);
    // Closing the card switches tips off in the model, not just in this widget, and puts the undo
    // notice in the place of the tip.
    EXPECT_FALSE(model->tipsEnabled());
    EXPECT_TRUE(card->showsUndo());
    // The button may become visible a moment after the state changes, and a click needs it on
    // screen, so this waits.
    QTRY_VERIFY(card->undoButton()->isVisible());
    QTest::mouseClick(card->undoButton(), Qt::LeftButton);
    EXPECT_TRUE(model->tipsEnabled());
    EXPECT_FALSE(card->showsUndo());

    // Closed again: the notice goes by itself, and a timer of an earlier close never cuts the
    // newer notice short.
    QTest::mouseClick(card->closeButton(), Qt::LeftButton);
    EXPECT_TRUE(card->undoTimer()->isActive());
    // Waits for the real timer with a limit of five seconds. A notice that stays longer fails the
    // test.
    QTRY_VERIFY_WITH_TIMEOUT(!card->showsUndo(), 5000);
    // With tips off and the notice gone, the card has nothing left to show.
    EXPECT_FALSE(card->showsSomething());
}

TEST_F(DashboardScreens, TheTipIsShownInTheTextLanguageAndCutToTheCard) {
    signIn();
    model->setTipsEnabled(true);
    // Tip "a" has an English translation beside its own Dutch text. Tip "b" has none and is
    // 160,000 characters long, so it tests the fallback and the cut together.
    const std::vector<DashboardTip> tips{{"a", "**Test je audio**", 0, {{"en", "**Test your audio**"}}},
                                         {"b", std::string(160000, 'x'), 1, {}}};
    for (const char* language : {"nl", "en"}) {
        KavrelCopy::shared().setLanguage(QString::fromLatin1(language));
        // The card is built after the language is set, so a new card per pass tests the choice of
        // text and not a change of language on a living card.
        DashboardTipCard card(*model, {}, 80);
        card.setTips(tips, 0);
        EXPECT_EQ(card.body()->markdown(), language == std::string("en") ? QStringLiteral("**Test your audio**")
                                                                         : QStringLiteral("**Test je audio**"));
        // A tip without a translation shows its own text; a long one shows what fits the card.
        card.setTips(tips, 1);
        // The same result is expected in both passes, because without a translation the language
        // makes no difference.
        EXPECT_EQ(card.body()->markdown(), QString(TextCut::tip.characters, QLatin1Char('x')) + QChar(0x2026));
    }
    KavrelCopy::shared().setLanguage(QStringLiteral("nl"));
}

TEST_F(DashboardScreens, TipLinksOpenOnlyForHttpsAndMail) {
    std::vector<QUrl> followed;
    // The callback stands in for opening a link. Anything the label refuses never reaches the
    // vector.
    TipBodyLabel label([&](const QUrl& url) {
        followed.push_back(url);
        return true;
    });
    // The last two addresses have the right scheme but no host, so checking the scheme alone would
    // let them through. Plain http is refused as well, which leaves two of the seven.
    for (const char* link : {"https://kavrey.nl", "mailto:a@b.nl", "file:///etc/passwd", "http://x.nl",
                             "javascript:alert(1)", "https:///etc/passwd", "https:pad"}) {
        emit label.linkActivated(QString::fromUtf8(link));
    }
    // Asserted and not just expected, because the lines below index into the vector.
    ASSERT_EQ(followed.size(), 2u);
    EXPECT_EQ(followed[0], QUrl(QStringLiteral("https://kavrey.nl")));
    EXPECT_EQ(followed[1], QUrl(QStringLiteral("mailto:a@b.nl")));
}

// A tip with a link is a Tab stop of the dashboard, and shows that it has the focus.
TEST_F(DashboardScreens, ATipWithALinkShowsTheFocusRing) {
    signIn();
    model->setTipsEnabled(true);
    window = std::make_unique<QWidget>();
    auto* layout = new QVBoxLayout(window.get());
    auto* card = new DashboardTipCard(*model, {}, 80);
    layout->addWidget(card);
    layout->addStretch(1);
    window->resize(600, 220);
    window->show();
    // The link is what makes the body a Tab stop, so the tip text has to contain one.
    card->setTips({{"l", "Lees [meer](https://kavrey.nl/tips) over opnemen.", 0, {}}}, 0);
    window->activateWindow();
    // Qt gives keyboard focus to a widget only in the active window, so the test cannot go on
    // before that.
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    // Starting from the close button makes the next stop predictable: one Tab must land on the
    // body.
    card->closeButton()->setFocus(Qt::OtherFocusReason);
    press(Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), card->body());
    EXPECT_TRUE(showsFocus(card->body()));
    render(QStringLiteral("tip-link-focus"));
}

TEST_F(DashboardScreens, CoachmarkDismissesOnOutsideClickAndEscapeUnlessAnOverlayIsOpen) {
    window = std::make_unique<QWidget>();
    auto* layout = new QVBoxLayout(window.get());
    int dismissed = 0;
    // The callback counts and does nothing else, so the mark stays in place and one mark can be
    // dismissed several times in this test.
    auto* mark = DashboardCoachmarks::firstRecording([&] { ++dismissed; });
    auto* other = new KavrelButton(QStringLiteral("Elders"), KavrelButtonStyle{});
    int otherClicks = 0;
    QObject::connect(other, &KavrelButton::clicked, [&] { ++otherClicks; });
    layout->addWidget(mark);
    layout->addWidget(other);
    window->resize(500, 400);
    window->show();
    QApplication::processEvents();
    EXPECT_LE(mark->width(), 320);

    // A click within the bubble belongs to the hint and must not dismiss it. Events are processed
    // before the check so that a dismissal sent later would be caught too.
    QTest::mouseClick(mark, Qt::LeftButton, {}, mark->bubbleRect().center().toPoint());
    QApplication::processEvents();
    EXPECT_EQ(dismissed, 0);
    QTest::mouseClick(other, Qt::LeftButton);
    QTRY_COMPARE(dismissed, 1);
    // The click that dismisses the hint is not swallowed: the button underneath still receives it.
    // The dismissal itself may arrive later, hence the wait above.
    EXPECT_EQ(otherClicks, 1);
    QTest::keyClick(other, Qt::Key_Escape);
    EXPECT_EQ(dismissed, 2);

    // With a claim held, the same key and click that raised the count to 2 must leave it there,
    // since they are meant for the overlay.
    KavrelOverlayClaims::claim();
    QTest::keyClick(other, Qt::Key_Escape);
    QTest::mouseClick(other, Qt::LeftButton);
    QApplication::processEvents();
    EXPECT_EQ(dismissed, 2);
    // Claims are kept outside the fixture, so each claim needs its release or later tests would
    // act as if an overlay were open.
    KavrelOverlayClaims::release();
}

TEST_F(DashboardScreens, DashboardShowsFirstRecordingHintAndRetiresItOnStart) {
    signIn();
    showMainWindow();
    auto* dashboard = find<DashboardView>(QStringLiteral("section-home"));
    ASSERT_NE(dashboard, nullptr);
    QTRY_VERIFY_WITH_TIMEOUT(dashboard->isGateOpen(), 5000);
    // The greeting is one label whose two lines are parted by a line separator character.
    EXPECT_TRUE(dashboard->greeting()->text().contains(QChar(QChar::LineSeparator)));
    // The hint and the tip share a place, so while the hint is due the tip slot stays hidden.
    if (model->educationFirstRecordingPending()) {
        QTRY_VERIFY(dashboard->firstRecordingCoachmark() != nullptr);
        EXPECT_FALSE(dashboard->showsTipSlot());
    }
    render(QStringLiteral("home"));
    ASSERT_TRUE(dashboard->startControl()->isEnabled());
    QTest::mouseClick(dashboard->startControl(), Qt::LeftButton, {}, dashboard->startControl()->rect().center());
    const auto key = model->educationKey("first-recording");
    ASSERT_TRUE(key.has_value());
    // Starting a recording retires the hint for good by writing "completed" under the user's key.
    // The pending flag in the model has to follow at once, without a refresh.
    EXPECT_EQ(env->keyValueStore()->stringForKey(*key), std::optional<std::string>("completed"));
    EXPECT_FALSE(model->educationFirstRecordingPending());
}

TEST_F(DashboardScreens, MeetingBannerActionsClearTheDetection) {
    signIn();
    showMainWindow();
    auto* dashboard = find<DashboardView>(QStringLiteral("section-home"));
    ASSERT_NE(dashboard, nullptr);
    // The name holds tags, an ampersand and something that looks like a placeholder. Treating it
    // as HTML, or filling in placeholders a second time, would change it.
    const QString name = QStringLiteral("Een heel lange naam van een <b>vergaderprogramma</b> & co {{app}}");
    model->setDetectedMeetingApp(name.toStdString());
    QTRY_VERIFY(find(QStringLiteral("meetingDetectionBanner")) != nullptr);
    render(QStringLiteral("meeting-banner"));
    // The name shows as typed in the tool tip too, its tags as text.
    QTextDocument tip;
    // A text document reads the tool tip as rich text and gives back what a reader would see.
    // Unescaped tags would vanish from the plain text and break the comparison.
    tip.setHtml(find(QStringLiteral("meetingExcludeButton"))->toolTip());
    EXPECT_TRUE(tip.toPlainText().contains(name)) << tip.toPlainText().toStdString();
    QTest::mouseClick(find(QStringLiteral("meetingDismissButton")), Qt::LeftButton);
    // Dismissing clears the detection in the model itself, so the banner has no reason to return.
    EXPECT_FALSE(model->detectedMeetingApp().has_value());
}

TEST_F(DashboardScreens, DashboardInDutchAndEnglishWithHintsAndTheNewestRecording) {
    for (const char* language : {"nl", "en"}) {
        SCOPED_TRACE(language);
        // Both passes need a fresh model, because the first one leaves recordings behind and uses
        // up its hints.
        useHarness();
        KavrelCopy::shared().setLanguage(QString::fromLatin1(language));
        signIn();
        model->setUnseenNotes({});
        auto* view = showMainWindow();
        auto* dashboard = find<DashboardView>(QStringLiteral("section-home"));
        ASSERT_NE(dashboard, nullptr);
        QTRY_VERIFY_WITH_TIMEOUT(dashboard->isGateOpen(), 5000);
        const QString suffix = QLatin1Char('-') + QString::fromLatin1(language);
        // A hint's text is never cut: each line gets the height its wrapped text needs.
        auto wholeHints = [&] {
            for (auto* body : window->findChildren<KavrelLabel*>(QStringLiteral("coachmarkBody"))) {
                // Labels that would stay hidden inside the window are skipped, as their height
                // means nothing yet. A visible one that is shorter than its wrapped text needs is
                // being cut.
                if (body->isVisibleTo(window.get()) && body->height() < body->heightForWidth(body->width())) return false;
            }
            return true;
        };
        QTRY_VERIFY(dashboard->firstRecordingCoachmark() != nullptr);
        EXPECT_LE(dashboard->firstRecordingCoachmark()->width(), 320);
        EXPECT_TRUE(wholeHints());
        render(QStringLiteral("home") + suffix);
        // In either appearance the page shows the canvas, not a filled backdrop of its own.
        for (const KavrelScheme scheme : {KavrelScheme::light, KavrelScheme::dark}) {
            KavrelAppearance::shared().setEffective(scheme);
            QApplication::processEvents();
            const QImage picture = dashboard->grab().toImage();
            // The sample lies 8 pixels from the right edge at half height, where the page
            // background is expected and no content.
            EXPECT_EQ(picture.pixelColor(picture.width() - 8, picture.height() / 2).rgb(),
                      KavrelColor::canvas.color().rgb());
        }
        KavrelAppearance::shared().setEffective(KavrelScheme::light);

        // Two submitted recordings: the newest on its card, the other counted.
        const std::string user = model->profile()->userId;
        // The older recording is queued first, so its place in the queue and its place on the
        // screen differ: the last one queued must come to the front.
        env->activityCenter()->queue(user, "rec-older", std::nullopt, "Kwartaalcijfers");
        env->activityCenter()->queue(user, "rec-newest", std::nullopt, "Weekstart met het team");
        model->reloadDashboardActivity();
        QTRY_VERIFY(dashboard->processingCard() != nullptr);
        auto* card = dashboard->processingCard();
        EXPECT_EQ(card->item().recordingId, model->dashboardActivity().front().recordingId);
        EXPECT_FALSE(card->isExpanded());
        // Once there is a recording, the first-recording hint makes way and the hint about the
        // processing status takes over.
        EXPECT_EQ(dashboard->firstRecordingCoachmark(), nullptr);
        QTRY_VERIFY(dashboard->processingStatusCoachmark() != nullptr);
        EXPECT_TRUE(wholeHints());
        render(QStringLiteral("activity") + suffix);
        // The click goes to the top part of the card, which is what unfolds it.
        QTest::mouseClick(card->findChild<QWidget*>(QStringLiteral("processingCardTop")), Qt::LeftButton);
        EXPECT_TRUE(card->isExpanded());
        QTest::mouseClick(dashboard->processingStatusCoachmark(), Qt::LeftButton, {},
                          dashboard->processingStatusCoachmark()->bubbleRect().center().toPoint());
        render(QStringLiteral("activity-expanded") + suffix);

        QTest::mouseClick(find(QStringLiteral("workspaceFooter")), Qt::LeftButton);
        // The workspace name may arrive after the menu has opened. Waiting for it keeps an empty
        // menu out of the picture.
        QTRY_VERIFY(!view->footerMenu()->workspaceName().isEmpty());
        render(QStringLiteral("footer-menu") + suffix);
        QTest::keyClick(window.get(), Qt::Key_Escape);
    }
}

namespace {

// Counts the work queued for the watched widget and its children: a screen at rest queues none.
class QueuedWorkCounter final : public QObject {
    Q_OBJECT
public:
    // A filter on the application sees events for all objects of its thread, including children
    // added after the counter was made. Q_OBJECT in a .cpp file is also why the .moc file is
    // included further down.
    explicit QueuedWorkCounter(QWidget* watched) : watched_(watched) { qApp->installEventFilter(this); }
    ~QueuedWorkCounter() override { qApp->removeEventFilter(this); }
    int count = 0;

protected:
    bool eventFilter(QObject* receiver, QEvent* event) override {
        // MetaCall events carry queued signal and slot calls, and LayoutRequest asks for a new
        // layout. Other events, such as paints, are not counted.
        if (event->type() != QEvent::MetaCall && event->type() != QEvent::LayoutRequest) return false;
        // Climbing the parents attributes an event to the watched widget however deep the receiver
        // lies, also when the receiver is a plain QObject.
        for (QObject* at = receiver; at; at = at->parent()) {
            if (at == watched_) {
                ++count;
                break;
            }
        }
        // False lets the event go on to its receiver, so counting does not alter what happens.
        return false;
    }

private:
    QWidget* watched_;
};

/// Whether every block of `screen` that came into view has finished its entrance, and nothing
/// below it animates.
bool entrancesEnded(QWidget* screen) {
    for (const auto* animation : screen->findChildren<QAbstractAnimation*>()) {
        if (animation->state() == QAbstractAnimation::Running) return false;
    }
    // QTimeLine is not a QAbstractAnimation, so the search above does not find it.
    for (const auto* line : screen->findChildren<QTimeLine*>()) {
        if (line->state() == QTimeLine::Running) return false;
    }
    for (const KavrelScreenEnter* enter : screen->findChildren<KavrelScreenEnter*>()) {
        // Blocks that have not come into view are left out, since their entrance has yet to start
        // and waiting for them might never end. A revealed one must be fully opaque and back at
        // offset 0.
        if (enter->isRevealed() && (enter->opacity() < 1 || enter->offsetY() != 0)) return false;
    }
    return true;
}

}  // namespace

TEST_F(DashboardScreens, DashboardComesToRestOnceShown) {
    enum class Tips { shown, switchedOff, behindAHint };
    for (const auto& [tips, name] : {std::pair{Tips::shown, "tip shown"}, std::pair{Tips::switchedOff, "tips off"},
                                     std::pair{Tips::behindAHint, "no tip: a hint is due"}}) {
        SCOPED_TRACE(name);
        useHarness();
        signIn();
        model->setTipsEnabled(tips != Tips::switchedOff);
        // A due first-recording hint takes the tip's place.
        if (tips != Tips::behindAHint) {
            // The state is written straight into the store, so the model has to refresh before it
            // knows that the hint is no longer due. This happens before the window is built.
            env->keyValueStore()->setString("dismissed", *model->educationKey("first-recording"));
            model->refreshDashboardEducation();
        }
        showMainWindow();
        auto* dashboard = find<DashboardView>(QStringLiteral("section-home"));
        ASSERT_NE(dashboard, nullptr);
        QTRY_VERIFY_WITH_TIMEOUT(dashboard->isGateOpen(), 5000);
        // Tips arrive some time after signing in. Waiting for them means the hidden slot in the
        // hint case is due to the hint and not to an empty list.
        if (tips != Tips::switchedOff) {
            QTRY_VERIFY(!model->tips().empty());
        }
        QTRY_VERIFY_WITH_TIMEOUT(entrancesEnded(dashboard), hangGuardMs);
        settleUntilNothingPending();
        EXPECT_EQ(dashboard->showsTipSlot(), tips == Tips::shown);
        // The body is checked apart from the slot, because a hidden slot must not leave a body
        // that still counts as visible.
        EXPECT_EQ(dashboard->tipCard()->body()->isVisibleTo(dashboard), tips == Tips::shown);

        // At rest: no timer runs for it, and a turn of everything waiting asks nothing more of it.
        for (const auto* timer : dashboard->findChildren<QTimer*>()) {
            EXPECT_FALSE(timer->isActive()) << timer->objectName().toStdString();
        }
        // The counter starts after everything pending has been handled, so what it counts during
        // the next settling is new work. A widget that keeps asking for layouts would show up
        // here.
        QueuedWorkCounter queued(dashboard);
        settleUntilNothingPending();
        EXPECT_EQ(queued.count, 0);
    }
}

TEST_F(DashboardScreens, TipCardTellsOnlyOfWhatItStartsOrStopsShowing) {
    signIn();
    model->setTipsEnabled(true);
    // The card stands alone without a window: the notifications depend on its contents and not on
    // whether it is on screen.
    DashboardTipCard card(*model, {});
    int told = 0;
    card.onStateChanged = [&] { ++told; };
    const std::vector<DashboardTip> tips{{"a", "Eerste", 0, {}}, {"b", "Tweede", 1, {}}};
    struct Step {
        std::vector<DashboardTip> tips;
        int cursor;
        int told;  // in all, after the step
    };
    // The counts are running totals. The first tip gives 1, a repeat or another tip leaves it at
    // 1, the empty list makes it 2, and further empty lists add nothing. The last step has a
    // cursor of 3 on an empty list, where wrapping by the number of tips would divide by zero.
    const Step steps[] = {
        {tips, 0, 1},  // a tip shows
        {tips, 0, 1},  // the same again: nothing
        {tips, 1, 1},  // another tip in the same card
        {{}, 1, 2},    // no tips: the card goes
        {{}, 1, 2},
        {{}, 3, 2},
    };
    for (const auto& step : steps) {
        card.setTips(step.tips, step.cursor);
        EXPECT_EQ(told, step.told) << step.tips.size() << " tips, cursor " << step.cursor;
    }
}

namespace {

/// Everything the dashboard can show at once: three banners, two recordings with a hint, a tip.
void crowd(AppModel& model, AppEnvironment& env) {
    // Needs a signed-in model, as the user id below is read from the profile. Microphone, meeting
    // and update state give the three banners.
    model.setMicPermission(PermissionState::denied);
    model.setDetectedMeetingApp(std::string("Vergaderprogramma"));
    UpdatePolicy policy;
    policy.latestVersion = "9.9.9";
    model.setUpdateStatus(UpdateStatus::updateAvailable(policy));
    const std::string user = model.profile()->userId;
    env.activityCenter()->queue(user, "rec-older", std::nullopt, "Kwartaalcijfers");
    env.activityCenter()->queue(user, "rec-newest", std::nullopt, "Weekstart met het team");
    // The queue is filled outside the model, which shows the recordings only after this reload.
    model.reloadDashboardActivity();
}

}  // namespace

TEST_F(DashboardScreens, TheStartControlCanBeReachedWhenThePageOutgrowsTheWindow) {
    auto* dashboard = showSignedInDashboard();
    ASSERT_NE(dashboard, nullptr);
    // The smallest size the main window allows is the hardest case for fitting the page.
    window->resize(MainWindow::minimumWidth, MainWindow::minimumHeight);
    crowd(*model, *env);
    QTRY_VERIFY(dashboard->processingStatusCoachmark() != nullptr);
    settleUntilNothingPending();

    auto* scroll = dashboard->findChild<QScrollArea*>(QStringLiteral("dashboardScroll"));
    ASSERT_NE(scroll, nullptr);
    QWidget* start = dashboard->startControl();
    auto inView = [&] {
        // The control's rectangle is translated to the viewport's coordinates, and contains asks
        // for the whole of it, so a half-visible button does not count.
        const QRect shown(start->mapTo(scroll->viewport(), QPoint(0, 0)), start->size());
        return scroll->viewport()->rect().contains(shown);
    };
    // If the page fitted, nothing would need scrolling and the test would prove nothing, so it
    // stops here.
    ASSERT_GT(scroll->widget()->height(), scroll->viewport()->height()) << "the page should outgrow the window";
    // The control has to start out of view, so that the last check shows that scrolling is what
    // brings it in.
    EXPECT_FALSE(inView());
    EXPECT_TRUE(scroll->verticalScrollBar()->isVisible());
    render(QStringLiteral("crowded"));
    scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
    QApplication::processEvents();
    EXPECT_TRUE(inView());
}

TEST_F(DashboardScreens, EveryTabStopOfTheDashboardShowsTheFocus) {
    enum class State { firstHint, tip, crowded, reportSettings };
    for (const auto& [state, name] :
         {std::pair{State::firstHint, "the first-recording hint"}, std::pair{State::tip, "a tip"},
          std::pair{State::crowded, "everything at once"}, std::pair{State::reportSettings, "the report settings card"}}) {
        SCOPED_TRACE(name);
        useHarness();
        signIn();
        // The tips of the sign-in are in: nothing replaces what the test shows.
        QTRY_VERIFY(!model->tips().empty());
        // Retiring the first-recording hint frees its place for the tip. In the first state the
        // hint is left due, because it is the subject.
        if (state != State::firstHint) {
            env->keyValueStore()->setString("dismissed", *model->educationKey("first-recording"));
            model->refreshDashboardEducation();
        }
        model->setUnseenNotes({});
        showMainWindow();
        auto* dashboard = find<DashboardView>(QStringLiteral("section-home"));
        ASSERT_NE(dashboard, nullptr);
        QTRY_VERIFY_WITH_TIMEOUT(dashboard->isGateOpen(), 5000);
        if (state == State::tip) {
            QTRY_VERIFY(dashboard->tipCard()->body()->isVisibleTo(dashboard));
        }
        if (state == State::reportSettings) {
            // The status hint is put out of the way and the report hint is marked as due. Its card
            // then appears once there is a recording, which is queued below.
            env->keyValueStore()->setString("dismissed", *model->educationKey("processing-status"));
            env->keyValueStore()->setString("pending", *model->educationKey("report-settings"));
            model->refreshDashboardEducation();
            env->activityCenter()->queue(model->profile()->userId, "rec-1", std::nullopt, "Weekstart");
            model->reloadDashboardActivity();
            QTRY_VERIFY(find(QStringLiteral("reportSettingsCard")) && find(QStringLiteral("reportSettingsCard"))->isVisible());
        }
        if (state == State::crowded) {
            window->resize(MainWindow::minimumWidth, MainWindow::minimumHeight);
            crowd(*model, *env);
            QTRY_VERIFY(dashboard->processingStatusCoachmark() != nullptr);
        }
        // Late layouts could still add or move Tab stops, so the round starts when the page is at
        // rest.
        settleUntilNothingPending();
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));

        // Once round the window with Tab, every stop showing that it has the focus.
        int stops = 0;
        ASSERT_TRUE(tabRound(window.get(), [&](QWidget* focus) {
            ++stops;
            // The focus mark may be drawn after the focus has moved, so pending work is finished
            // before looking for it.
            settleUntilNothingPending();
            EXPECT_TRUE(showsFocus(focus)) << focus->metaObject()->className() << " "
                                           << focus->objectName().toStdString() << " "
                                           << focus->accessibleName().toStdString();
        }));
        // Guards against a round that passes because it met hardly any widgets.
        EXPECT_GT(stops, 5);
    }
}

// Banners and the processing card come after the page was built; Tab still walks the page from
// top to bottom: banners, the recording being processed, then the start control and the sources.
TEST_F(DashboardScreens, TabWalksThePageFromTopToBottomAlsoForBlocksThatCameLater) {
    auto* dashboard = showSignedInDashboard();
    ASSERT_NE(dashboard, nullptr);
    crowd(*model, *env);
    QTRY_VERIFY(dashboard->processingStatusCoachmark() != nullptr);
    settleUntilNothingPending();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));

    // Listed in page order from top to bottom, so the index of a block is its rank: 0 for the
    // banners, 2 for the activity, 5 for the action zone.
    const QStringList blocks{QStringLiteral("bannerSlot"), QStringLiteral("greetingSlot"), QStringLiteral("activitySlot"),
                             QStringLiteral("tipSlot"), QStringLiteral("blockerSlot"), QStringLiteral("actionZone")};
    // Gives the rank of the block that holds a Tab stop, or -1 for stops outside the page, such as
    // those of the sidebar. Those are left out of the walk.
    const auto blockOf = [&](QWidget* stop) {
        for (qsizetype i = 0; i < blocks.size(); ++i) {
            auto* block = dashboard->findChild<QWidget*>(blocks[i]);
            if (block && block->isAncestorOf(stop)) return int(i);
        }
        return -1;
    };
    std::vector<int> walked;
    QStringList names;
    ASSERT_TRUE(tabRound(window.get(), [&](QWidget* focus) {
        if (const int block = blockOf(focus); block >= 0) {
            walked.push_back(block);
            names << focus->objectName();
        }
    }));
    // Repeated ranks are fine, as a block can have several stops: 0, 0, 2, 5 passes, while 0, 5, 2
    // means that Tab jumped back up.
    EXPECT_TRUE(std::is_sorted(walked.begin(), walked.end())) << names.join(QLatin1Char(' ')).toStdString();
    // An empty walk also counts as sorted, so these names make sure that the late blocks and the
    // fixed ones were really visited.
    for (const char* name : {"updateBannerAction", "processingCardTop", "startRecordingControl", "optionsMicrophoneBar"})
        EXPECT_TRUE(names.contains(QString::fromLatin1(name))) << name;
    // Both names were found above, so neither index is the -1 of a missing entry, which would make
    // this comparison pass by itself.
    EXPECT_LT(names.indexOf(QStringLiteral("processingCardTop")), names.indexOf(QStringLiteral("optionsMicrophoneBar")));
}

#include "DashboardTests.moc"
#include "tests/support/HangGuard.hpp"

// The coach mark's entrance (a fade, a rise and a growth of 400 ms) repaints the bubble and its
// shadow, frame by frame, and nothing else of the window around it.
TEST_F(DashboardScreens, TheCoachmarkEntranceRepaintsOnlyTheBubbleAndItsShadow) {
    // The entrance needs motion, so reduced motion is switched off here and on again once the
    // animation has ended.
    KavrelReducedMotion::shared().setOverride(false);
    window = std::make_unique<QWidget>();
    window->resize(900, 700);
    auto* above = new KavrelLabel(QStringLiteral("Boven"), KavrelTextStyle::body, KavrelColor::textPrimary, window.get());
    // The labels cover y 40 to 240 and 560 to 660, while the mark is placed at y 300 between them.
    // Any repaint of a label thus comes from painting too much, not from an overlap.
    above->setGeometry(40, 40, 820, 200);
    auto* below = new KavrelLabel(QStringLiteral("Onder"), KavrelTextStyle::body, KavrelColor::textPrimary, window.get());
    below->setGeometry(40, 560, 820, 100);
    auto* mark = DashboardCoachmarks::firstRecording([] {}, window.get());
    // Hidden before the window appears, so that the entrance does not start along with the first
    // paint of the window.
    mark->hide();
    mark->adjustSize();
    mark->move(290, 300);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    // The paints of the window's own appearance are finished before the log starts, otherwise they
    // would be counted against the entrance.
    test::settleUntilNothingPending();

    test::PaintLog log;
    mark->show();
    // The animation is looked up right after show. If none is found, the entrance did not run and
    // the paint counts below would say nothing.
    auto* entrance = mark->findChild<QVariantAnimation*>();
    ASSERT_NE(entrance, nullptr) << "the entrance runs";
    ASSERT_TRUE(QTest::qWaitFor([&] { return entrance->state() == QAbstractAnimation::Stopped; }, hangGuardMs));
    test::settleUntilNothingPending();
    KavrelReducedMotion::shared().setOverride(true);

    // Bubble, shadow and painted area are all expressed in window coordinates, so that they can be
    // subtracted from one another.
    QRegion moving(QRect(mark->mapTo(window.get(), QPoint(0, 0)), mark->size()));
    for (auto* halo : window->findChildren<KavrelShadowCaster*>()) {
        // The shadow is drawn by a separate widget that is larger than its target. Casters that
        // belong to other widgets do not widen the allowed area.
        if (halo->target() == mark) moving += QRect(halo->mapTo(window.get(), QPoint(0, 0)), halo->size());
    }
    // One paint would mean that the mark simply appeared. More than one shows that frames were
    // drawn, so the area check covers the movement itself.
    EXPECT_GT(log.paints(mark), 1) << "the entrance is drawn in frames";
    // Subtracting the allowed area leaves the stray painting. The message gives the size of its
    // bounding box to help find the cause.
    EXPECT_TRUE((log.region(window.get()) - moving).isEmpty())
        << "painted beyond the bubble and its shadow: " << (log.region(window.get()) - moving).boundingRect().width() << "x"
        << (log.region(window.get()) - moving).boundingRect().height();
    // The region was taken from the window, so the neighbouring labels are checked separately for
    // paints of their own.
    EXPECT_EQ(log.paints(above), 0);
    EXPECT_EQ(log.paints(below), 0);
}
