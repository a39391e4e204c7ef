#include "Kavrel/DesignSystem/KavrelButton.hpp"
#include "Kavrel/DesignSystem/KavrelModalHost.hpp"
#include "Kavrel/DesignSystem/KavrelLineEdit.hpp"
#include "Kavrel/DesignSystem/RecordingTimerText.hpp"
#include "Kavrel/Features/Shared/AudioSourceBar.hpp"
#include "Kavrel/Features/Recording/FlowStatusCard.hpp"
#include "Kavrel/DesignSystem/KavrelLabel.hpp"
#include "Kavrel/DesignSystem/LevelMeter.hpp"
#include "Kavrel/Features/Recording/RecordScreen.hpp"
#include "Kavrel/Features/Recording/StopConfirmModal.hpp"
#include "Kavrel/App/MainWindow.hpp"
#include "RecordingFixture.hpp"
#include "tests/appsupport/KeyboardWalk.hpp"
#include "tests/appsupport/PaintLog.hpp"
#include "tests/appsupport/TimedClicks.hpp"
#include "tests/support/HangGuard.hpp"

#include <QCursor>
#include <QGuiApplication>
#include <QMenu>
#include <QStyleHints>

#include <filesystem>

using namespace kavrel;
using namespace kavrel::test;
using Phase = RecordingPhase;

namespace {

RecordScreen* recordScreen(RecordingFlowOverlay* overlay) { return qobject_cast<RecordScreen*>(overlay->currentScreen()); }

/// The card that says a chunk could not be stored, if the screen shows one.
FlowStatusCard* storageCard(RecordScreen* screen) {
    for (QWidget* card : screen->statusCards()) {
        auto* status = qobject_cast<FlowStatusCard*>(card);
        if (status && status->icon() == Lucide::triangleAlert) return status;
    }
    return nullptr;
}

QStringList menuTitles(QMenu* menu) {
    QStringList titles;
    for (QAction* action : menu->actions()) titles.append(action->text());
    return titles;
}

}  // namespace

TEST_F(RecordingScreens, StopConfirmationReturnStopsAndEscapeContinues) {
    startRecording();
    clock->advance(65);
    QApplication::processEvents();

    // Escape continues the recording.
    QTest::mouseClick(find<KavrelButton>(QStringLiteral("recordStopButton")), Qt::LeftButton);
    ASSERT_TRUE(reaches(Phase::stopConfirm));
    auto* dialog = qobject_cast<StopConfirmModal*>(overlay->stopConfirmation());
    ASSERT_NE(dialog, nullptr);
    dialog->timer()->refresh();
    EXPECT_EQ(dialog->timer()->text(), QStringLiteral("01:05"));
    // The time keeps running inside the dialog.
    clock->advance(2);
    dialog->timer()->refresh();
    EXPECT_EQ(dialog->timer()->text(), QStringLiteral("01:07"));
    EXPECT_EQ(dialog->host()->options().title.right(1), QStringLiteral("?"));
    render(QStringLiteral("stop-confirm"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    ASSERT_TRUE(reaches(Phase::recording));
    QTRY_COMPARE(overlay->stopConfirmation(), nullptr);

    // Continue does the same as Escape.
    QTest::mouseClick(find<KavrelButton>(QStringLiteral("recordStopButton")), Qt::LeftButton);
    ASSERT_TRUE(reaches(Phase::stopConfirm));
    QTest::mouseClick(qobject_cast<StopConfirmModal*>(overlay->stopConfirmation())->continueButton(), Qt::LeftButton);
    ASSERT_TRUE(reaches(Phase::recording));

    // Return confirms the stop. The stop is clicked a moment later: at once, where the dialog's
    // button was, it would be the second click of a double-click.
    clock->advance(1);
    QTest::mouseClick(find<KavrelButton>(QStringLiteral("recordStopButton")), Qt::LeftButton);
    ASSERT_TRUE(reaches(Phase::stopConfirm));
    QApplication::processEvents();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    ASSERT_TRUE(driveUntil([&] {
        return model->phase() == Phase::processingMapping || model->phase() == Phase::speakerReview;
    }, 60));
}

TEST_F(RecordingScreens, RecordScreenStatesCardsAndControls) {
    startRecording();
    auto* screen = recordScreen(overlay);
    ASSERT_NE(screen, nullptr);
    EXPECT_TRUE(screen->statusCards().isEmpty());
    ASSERT_EQ(screen->actionButtons().size(), 2);
    EXPECT_EQ(screen->actionButtons()[0]->objectName(), QStringLiteral("recordStopButton"));
    EXPECT_EQ(screen->actionButtons()[1]->objectName(), QStringLiteral("recordPauseButton"));
    ASSERT_NE(screen->microphoneBar()->meter(), nullptr);
    ASSERT_NE(screen->systemBar()->meter(), nullptr);
    clock->advance(754);
    screen->timer()->refresh();
    render(QStringLiteral("recording"));

    // The silent-audio card while recording.
    recorder().simulateSilentAudio();
    ASSERT_TRUE(driveUntil([&] { return model->warnings().noAudio; }, 60));
    QApplication::processEvents();
    ASSERT_EQ(screen->statusCards().size(), 1);
    EXPECT_EQ(qobject_cast<FlowStatusCard*>(screen->statusCards()[0])->icon(), Lucide::mic);
    render(QStringLiteral("recording-silent"));

    // Pause is sent once: the button stays off until the phase answers.
    auto* pause = find<KavrelButton>(QStringLiteral("recordPauseButton"));
    QTest::mouseClick(pause, Qt::LeftButton);
    EXPECT_FALSE(pause->isEnabled());
    QTest::mouseClick(pause, Qt::LeftButton);
    ASSERT_TRUE(reaches(Phase::pausedUser));
    auto* paused = recordScreen(overlay);
    ASSERT_NE(paused, nullptr);
    EXPECT_EQ(paused->mode(), RecordScreen::Mode::paused);
    EXPECT_EQ(paused->microphoneBar()->meter(), nullptr);
    ASSERT_EQ(paused->actionButtons().size(), 2);
    EXPECT_EQ(paused->actionButtons()[0]->objectName(), QStringLiteral("recordResumeButton"));
    EXPECT_EQ(paused->actionButtons()[0]->buttonStyle().variant, KavrelButtonVariant::primary);
    ASSERT_EQ(paused->statusCards().size(), 1);
    EXPECT_EQ(qobject_cast<FlowStatusCard*>(paused->statusCards()[0])->icon(), Lucide::pause);
    render(QStringLiteral("paused"));

    QTest::mouseClick(paused->actionButtons()[0], Qt::LeftButton);
    ASSERT_TRUE(reaches(Phase::recording));
}

// Levels come a dozen times a second while the screen shows: each repaints the stretch of the
// meter that moved, the meter painting the row's surface under it, and nothing behind it. The
// running time repaints each second, and nothing of the window's content under the flow.
TEST_F(RecordingScreens, NewLevelsRepaintTheMetersAloneAndNothingBehindThem) {
    // The window's content (the dashboard) lies under the flow, as in the main window.
    auto* content = new QWidget(window.get());
    content->setGeometry(window->rect());
    content->show();
    content->lower();
    startRecording();
    auto* screen = recordScreen(overlay);
    ASSERT_NE(screen, nullptr);
    settleUntilNothingPending();
    LevelMeter* mic = screen->microphoneBar()->meter();
    LevelMeter* system = screen->systemBar()->meter();
    ASSERT_NE(mic, nullptr);
    ASSERT_NE(system, nullptr);

    PaintLog log;
    const std::pair<double, double> levels[] = {{0.2, 0.7}, {0.6, 0.1}, {0.9, 0.9}, {0.05, 0.4}};
    for (const auto& [micLevel, systemLevel] : levels) {
        model->levels().apply(micLevel, systemLevel);
        settleUntilNothingPending();
    }
    EXPECT_GE(log.paints(mic), 1);
    EXPECT_GE(log.paints(system), 1);
    for (const QWidget* widget : log.painted())
        EXPECT_TRUE(widget == mic || widget == system) << widget->metaObject()->className();
    const QRegion meters = QRegion(QRect(mic->mapTo(window.get(), QPoint(0, 0)), mic->size())) +
                           QRegion(QRect(system->mapTo(window.get(), QPoint(0, 0)), system->size()));
    EXPECT_TRUE(log.region(window.get()).subtracted(meters).isEmpty());

    PaintLog tick;
    clock->advance(1);
    screen->timer()->refresh();
    settleUntilNothingPending();
    EXPECT_GE(tick.paints(screen->timer()), 1);
    for (const QWidget* widget : tick.painted())
        EXPECT_TRUE(widget == overlay || overlay->isAncestorOf(widget)) << widget->metaObject()->className();
    render(QStringLiteral("recording-levels"));
}

// "Stoppen en afronden" takes the place of "Pauzeren", and a stop from a pause asks nothing: the
// second click of a double-click on the pause must not end the recording.
TEST_F(RecordingScreens, ADoubleClickOnPauseOnlyPauses) {
    startRecording();
    auto* pause = find<KavrelButton>(QStringLiteral("recordPauseButton"));
    ASSERT_NE(pause, nullptr);
    settleUntilNothingPending();  // laid out where the user sees it
    const QPoint where = pause->mapTo(window.get(), pause->rect().center());
    QCursor::setPos(window->mapToGlobal(where));
    TimedClicks clicks;
    clicks.click(pause, pause->rect().center());
    // The pause arrives before the second click, 150 ms after the first by the clicks' own
    // timestamps, however long the UI thread took meanwhile.
    ASSERT_TRUE(ModelHarness::eventually([&] { return model->phase() == Phase::pausedUser; }));
    QTRY_VERIFY(recordScreen(overlay) && recordScreen(overlay)->mode() == RecordScreen::Mode::paused &&
                recordScreen(overlay)->isVisible());
    settleUntilNothingPending();
    QWidget* under = window->childAt(where);
    auto* stop = find<KavrelButton>(QStringLiteral("recordStopButton"));
    ASSERT_NE(stop, nullptr);
    ASSERT_TRUE(under == stop || stop->isAncestorOf(under))
        << "the stop button lies where the pause was; found " << (under ? under->metaObject()->className() : "nothing")
        << " " << (under ? under->objectName().toStdString() : "") << " at " << where.x() << "," << where.y()
        << ", stop at " << stop->mapTo(window.get(), QPoint()).y() << "+" << stop->height();
    // Nothing still running from the pause: a stop would start a call of its own at once.
    QTRY_COMPARE(BackgroundCall::inFlight(), 0);
    clicks.wait(150);
    clicks.click(stop, stop->mapFrom(window.get(), where));
    EXPECT_EQ(BackgroundCall::inFlight(), 0);
    EXPECT_EQ(model->phase(), Phase::pausedUser);

    // Past the double-click interval the stop acts, without a question.
    clicks.wait(QGuiApplication::styleHints()->mouseDoubleClickInterval() - 150);
    clicks.click(stop, stop->mapFrom(window.get(), where));
    ASSERT_TRUE(driveUntil([&] { return !isPaused(model->phase()); }, 60));
    EXPECT_NE(model->phase(), Phase::recording);
}

TEST_F(RecordingScreens, DeviceMenusListTheSourcesAndSwitch) {
    startRecording();
    auto* screen = recordScreen(overlay);
    ASSERT_NE(screen, nullptr);
    const auto& microphones = model->microphones();
    ASSERT_FALSE(microphones.empty());

    QTest::mouseClick(screen->microphoneBar(), Qt::LeftButton);
    QMenu* micMenu = screen->microphoneBar()->currentMenu();
    ASSERT_NE(micMenu, nullptr);
    ASSERT_EQ(micMenu->actions().size(), int(microphones.size()));
    const AudioDevice& last = microphones.back();
    micMenu->actions().back()->trigger();
    micMenu->close();
    EXPECT_EQ(model->selectedMicrophoneId(), last.id);
    EXPECT_EQ(screen->microphoneBar()->title(), QString::fromStdString(last.name));
    QTRY_COMPARE_WITH_TIMEOUT(recorder().currentMicrophoneId(), last.id, hangGuardMs);

    // A selection that is no longer listed names the microphone in general.
    model->setSelectedMicrophoneId("gone");
    EXPECT_EQ(screen->microphoneBar()->title(), KavrelCopy::shared().text("mac.audio_microphone"));

    // All sound, one entry per application source, off; Space opens the menu from the keyboard.
    screen->systemBar()->setFocus();
    QTest::keyClick(screen->systemBar(), Qt::Key_Space);
    QMenu* systemMenu = screen->systemBar()->currentMenu();
    ASSERT_NE(systemMenu, nullptr);
    int appSources = 0;
    for (const AudioDevice& source : model->systemSources()) appSources += source.id.starts_with("app:") ? 1 : 0;
    const QStringList titles = menuTitles(systemMenu);
    ASSERT_EQ(titles.size(), 2 + appSources);
    EXPECT_EQ(titles.front(), KavrelCopy::shared().text("mac.audio_all_system"));
    EXPECT_EQ(titles.back(), KavrelCopy::shared().text("mac.audio_off"));
    systemMenu->actions().back()->trigger();
    systemMenu->close();
    QTRY_VERIFY_WITH_TIMEOUT(recorder().currentSystemAudioMode() == SystemAudioMode::off, hangGuardMs);
}

TEST_F(RecordingScreens, AudioSourceBarShowsDeviceNamesAsPlainText) {
    bool chosen = false;
    AudioSourceBar bar(Lucide::mic, QStringLiteral("R&D <b>mic</b>"), AudioSourceBar::MeterSource::none(),
                       {{QStringLiteral("R&D <b>mic</b>"), [&] { chosen = true; }}});
    bar.resize(320, 48);
    bar.show();
    QMenu* menu = bar.openMenu();
    ASSERT_EQ(menu->actions().size(), 1);
    // An ampersand is a letter, not a keyboard mnemonic.
    EXPECT_EQ(menu->actions()[0]->text(), QStringLiteral("R&&D <b>mic</b>"));
    EXPECT_EQ(bar.accessibleName(), QStringLiteral("R&D <b>mic</b>"));
    menu->actions()[0]->trigger();
    EXPECT_TRUE(chosen);
    menu->close();

    // An empty list still opens a menu, without entries.
    bar.setItems({});
    EXPECT_TRUE(bar.openMenu()->actions().isEmpty());
}

TEST_F(RecordingScreens, MeetingNameIsTrimmedIntoTheReportOnReturn) {
    startRecording();
    auto* screen = recordScreen(overlay);
    ASSERT_NE(screen, nullptr);
    QTest::mouseClick(screen->nameField(), Qt::LeftButton);
    QTest::keyClicks(screen->nameField(), QStringLiteral("  Kwartaalcijfers Q3  "));
    EXPECT_EQ(model->meetingName(), "  Kwartaalcijfers Q3  ");
    QTest::keyClick(screen->nameField(), Qt::Key_Return);
    EXPECT_EQ(coordinator().share().meetingName, "Kwartaalcijfers Q3");
    EXPECT_EQ(screen->nameField()->text(), QStringLiteral("  Kwartaalcijfers Q3  "));
    EXPECT_FALSE(screen->nameField()->hasFocus());
}

TEST_F(RecordingScreens, PreparingAndLongNamesRender) {
    signIn();
    // The preparing layout, drawn directly: one disabled button and bars without meters.
    RecordScreen preparing(*model, RecordScreen::Mode::preparing, window.get());
    preparing.setGeometry(window->rect());
    preparing.show();
    preparing.raise();
    ASSERT_EQ(preparing.actionButtons().size(), 1);
    EXPECT_FALSE(preparing.actionButtons()[0]->isEnabled());
    EXPECT_EQ(preparing.microphoneBar()->meter(), nullptr);
    EXPECT_TRUE(preparing.statusCards().isEmpty());
    model->setMeetingName("Driemaandelijks overleg met de raad van bestuur en alle afdelingshoofden over de begroting");
    render(QStringLiteral("preparing"));
    KavrelCopy::shared().setLanguage(QStringLiteral("en"));
    RecordScreen english(*model, RecordScreen::Mode::paused, window.get());
    english.setGeometry(window->rect());
    english.show();
    english.raise();
    render(QStringLiteral("paused-en"));
}

namespace {

/// Swaps the running recording's chunk folder for a link to where it was moved, as a user who
/// moves folders by hand does: every chunk from now on is refused. Undone when it goes.
class BrokenChunkFolder {
public:
    explicit BrokenChunkFolder(std::filesystem::path folder)
        : folder_(std::move(folder)), moved_(folder_.parent_path() / "moved") {
        std::filesystem::rename(folder_, moved_);
        std::filesystem::create_directory_symlink(moved_, folder_);
    }
    ~BrokenChunkFolder() {
        std::error_code ignored;
        std::filesystem::remove(folder_, ignored);
        std::filesystem::rename(moved_, folder_, ignored);
    }

private:
    std::filesystem::path folder_;
    std::filesystem::path moved_;
};

}  // namespace

TEST_F(RecordingScreens, AChunkThatCannotBeStoredShowsAtOnceAndStaysWhileTheRecordingLasts) {
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    startRecording();
    auto* screen = recordScreen(overlay);
    ASSERT_NE(screen, nullptr);
    const std::string recordingId = *coordinator().currentRecordingId();
    ASSERT_TRUE(driveUntil([&] { return !env->chunkStore()->storedSequences(recordingId).empty(); }, 10));
    EXPECT_TRUE(screen->statusCards().isEmpty());

    std::optional<BrokenChunkFolder> broken(std::in_place, *env->chunkStore()->chunkDirectory(recordingId));
    ASSERT_TRUE(driveUntil([&] { return model->warnings().storageFailed; }, 5));
    QApplication::processEvents();
    EXPECT_EQ(model->phase(), Phase::recording);
    ASSERT_EQ(recordScreen(overlay), screen) << "the screen changes in place";
    FlowStatusCard* card = storageCard(screen);
    ASSERT_NE(card, nullptr);
    EXPECT_TRUE(card->isVisibleTo(window.get()));
    EXPECT_EQ(card->titleLabel()->text(), KavrelCopy::shared().text("mac.rec_storage_title"));
    ASSERT_NE(card->detailLabel(), nullptr);
    EXPECT_EQ(card->detailLabel()->text(), KavrelCopy::shared().text("mac.rec_storage_detail"));
    render(QStringLiteral("recording-storage-failed"));

    // Audio is already lost: the card stays when the folder is mended, and while paused.
    broken.reset();
    const auto failedAt = env->chunkStore()->storedSequences(recordingId).size();
    ASSERT_TRUE(driveUntil([&] { return env->chunkStore()->storedSequences(recordingId).size() >= failedAt + 2; }, 10))
        << failedAt << " then " << env->chunkStore()->storedSequences(recordingId).size();
    EXPECT_NE(storageCard(recordScreen(overlay)), nullptr);
    QTest::mouseClick(screen->actionButtons().at(1), Qt::LeftButton);
    ASSERT_TRUE(reaches(Phase::pausedUser));
    auto* paused = recordScreen(overlay);
    ASSERT_NE(paused, nullptr);
    EXPECT_NE(storageCard(paused), nullptr);
    EXPECT_EQ(paused->statusCards().size(), 2);
    QTest::mouseClick(paused->actionButtons()[0], Qt::LeftButton);
    ASSERT_TRUE(reaches(Phase::recording));

    // The card tells the user to stop: the stop is reached and pressed from the keyboard.
    QTRY_VERIFY(recordScreen(overlay) && recordScreen(overlay)->mode() == RecordScreen::Mode::recording);
    KavrelButton* stop = recordScreen(overlay)->actionButtons().at(0);
    ASSERT_EQ(stop->objectName(), QStringLiteral("recordStopButton"));
    ASSERT_TRUE(tabTo(window.get(), stop));
    press(Qt::Key_Space);
    ASSERT_TRUE(reaches(Phase::stopConfirm));
    press(Qt::Key_Return);
    ASSERT_TRUE(driveUntil([&] {
        return model->phase() == Phase::processingMapping || model->phase() == Phase::speakerReview;
    }, 60));
    EXPECT_EQ(qobject_cast<RecordScreen*>(overlay->currentScreen()), nullptr);
}

// The only microphone goes and comes back during a recording: its card shows while it is missing
// and is gone once the recorder says one records again, on the same screen.
TEST_F(RecordingScreens, TheMissingMicrophoneCardGoesWhenAMicrophoneRecordsAgain) {
    startRecording();
    auto* screen = recordScreen(overlay);
    ASSERT_NE(screen, nullptr);
    const QString missing = KavrelCopy::shared().text("mac.rec_device_no_microphone");
    ASSERT_FALSE(missing.isEmpty());
    const auto missingCard = [&]() -> FlowStatusCard* {
        for (QWidget* card : recordScreen(overlay)->statusCards()) {
            auto* status = qobject_cast<FlowStatusCard*>(card);
            if (status && status->detailLabel() && status->detailLabel()->text() == missing) return status;
        }
        return nullptr;
    };

    coordinator().ingest(AudioErrorEvent{"NO_MICROPHONE_INPUT", "no microphone input"});
    ASSERT_TRUE(driveUntil([&] { return model->warnings().deviceWarning.has_value(); }, 5));
    QApplication::processEvents();
    EXPECT_EQ(model->phase(), Phase::recordingDeviceWarning);
    ASSERT_EQ(recordScreen(overlay), screen) << "the screen changes in place";
    ASSERT_NE(missingCard(), nullptr);
    EXPECT_EQ(missingCard()->titleLabel()->text(), KavrelCopy::shared().text("mac.device_warning_title"));
    render(QStringLiteral("recording-no-microphone"));

    RecorderStateChange back;
    back.state = RecorderState::recording;
    back.reason = std::string(microphoneBackReason);
    coordinator().ingest(back);
    ASSERT_TRUE(driveUntil([&] { return !model->warnings().deviceWarning.has_value(); }, 5));
    QApplication::processEvents();
    EXPECT_EQ(model->phase(), Phase::recording);
    ASSERT_EQ(recordScreen(overlay), screen);
    EXPECT_EQ(missingCard(), nullptr);
    EXPECT_TRUE(screen->statusCards().isEmpty());
}

// Every device warning is worded in the window's language, whatever the capture said in its
// report: a failed restart, by its cause, and a missing microphone, in English.
TEST_F(RecordingScreens, DeviceWarningsSpeakTheWindowsLanguage) {
    KavrelCopy::shared().setLanguage(QStringLiteral("en"));
    startRecording();
    struct Case {
        const char* name;
        AudioErrorEvent report;
        QString shown;
    };
    const Case cases[] = {
        {"a restart that is tried again", {"ENGINE_RESTART_FAILED", "startFailed(\"busy\")", std::nullopt},
         QStringLiteral("Recording could not start again; we'll try again in a moment.")},
        {"a restart without a microphone", {"ENGINE_RESTART_FAILED", "noMicrophone", std::string(noMicrophoneCause)},
         QStringLiteral("No microphone input — choose another microphone.")},
        {"a restart without access", {"ENGINE_RESTART_FAILED", "permissionDenied", std::string(microphoneDeniedCause)},
         QStringLiteral("No access to the microphone — choose another microphone.")},
        {"a missing microphone", {"NO_MICROPHONE_INPUT", "no microphone input", std::nullopt},
         QStringLiteral("No microphone input — choose another microphone.")},
        {"a problem of another name", {"DEVICE_GONE", "Microfoon storing", std::nullopt},
         QStringLiteral("Something went wrong with the sound. Check your microphone.")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto details = [&] {
            QApplication::processEvents();
            QStringList shown;
            for (QWidget* card : recordScreen(overlay)->statusCards()) {
                if (auto* status = qobject_cast<FlowStatusCard*>(card); status && status->detailLabel())
                    shown << status->detailLabel()->text();
            }
            return shown;
        };
        // Each case says something else than the one before it.
        ASSERT_FALSE(details().contains(c.shown));
        coordinator().ingest(c.report);
        EXPECT_TRUE(driveUntil([&] { return details().contains(c.shown); }, 5)) << details().join(QLatin1Char('|')).toStdString();
        if (c.report.cause == std::string(noMicrophoneCause)) render(QStringLiteral("recording-restart-no-microphone-en"));
    }
}

TEST_F(RecordingScreens, TheStorageCardInEnglishAtTheSmallestWindowShowsItsWholeText) {
    KavrelCopy::shared().setLanguage(QStringLiteral("en"));
    window->resize(MainWindow::minimumWidth, MainWindow::minimumHeight);
    startRecording();
    const std::string recordingId = *coordinator().currentRecordingId();
    ASSERT_TRUE(driveUntil([&] { return !env->chunkStore()->storedSequences(recordingId).empty(); }, 10));
    BrokenChunkFolder broken(*env->chunkStore()->chunkDirectory(recordingId));
    recorder().simulateNetworkOffline();
    ASSERT_TRUE(driveUntil([&] { return model->warnings().storageFailed && model->warnings().offlineBuffering; }, 60));
    settleUntilNothingPending();
    auto* screen = recordScreen(overlay);
    ASSERT_NE(screen, nullptr);
    FlowStatusCard* card = storageCard(screen);
    ASSERT_NE(card, nullptr);
    EXPECT_EQ(card->detailLabel()->text(), QStringLiteral("Part of the recording could not be saved on this computer. "
                                                          "Stop the recording and check the storage."));
    // Two cards and the controls fit: nothing is cut or pushed under the window's edge.
    for (QWidget* shown : screen->statusCards()) {
        auto* status = qobject_cast<FlowStatusCard*>(shown);
        EXPECT_GE(status->detailLabel()->height(), status->detailLabel()->heightForWidth(status->detailLabel()->width()));
    }
    auto* stop = find<KavrelButton>(QStringLiteral("recordStopButton"));
    EXPECT_TRUE(window->rect().contains(QRect(stop->mapTo(window.get(), QPoint(0, 0)), stop->size())));
    render(QStringLiteral("recording-storage-failed-en"));
}
