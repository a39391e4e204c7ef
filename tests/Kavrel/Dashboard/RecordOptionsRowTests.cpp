/*
 * Tests the row that picks the microphone and the computer's sound and shows their levels, over a
 * fake audio system and a scheduler stepped by hand. The fixture signs in first, because the rig
 * builds its fake inputs from the model's microphone list, and showRow() then puts the row in a
 * window. Tests change the model or call menu actions, let rig->run() carry out the queued work,
 * and read the row's monitor, its meters and the fake's capture records.
 */
#include "DashboardFixture.hpp"

#include "Kavrel/DesignSystem/LevelMeter.hpp"
#include "Kavrel/Features/Dashboard/RecordOptionsRow.hpp"
#include "Kavrel/Features/Shared/AudioTestController.hpp"
#include "Platform/Audio/FakeAudioSystem.hpp"
#include "Platform/Audio/ManualScheduler.hpp"

using namespace kavrel;
using namespace kavrel::test;

namespace {

/// A level tester over a fake sound server whose inputs carry the model's microphone ids; its
/// queues run when the test says so.
struct LevelTesterRig {
    // The list must not be empty, because front() supplies the default input. Inputs are numbered
    // from 1, so two microphones get 1 and 2, apart from the output's 90.
    explicit LevelTesterRig(const std::vector<AudioDevice>& microphones) {
        std::vector<AudioDeviceInfo> sources;
        std::uint32_t index = 1;
        // The model's id is passed as the fake input's name, which is why a test can compare
        // microphoneName() of a capture with the id of the chosen microphone.
        for (const auto& device : microphones) sources.push_back(FakeAudioSystem::microphone(index++, device.id));
        audio->setSources(sources);
        audio->setSinks({FakeAudioSystem::output(90, "speakers")});
        audio->setDefaults(AudioServerDefaults{"speakers", microphones.front().id});
    }

    // All three queues come from the rig's one scheduler, so no work on them depends on real
    // threads or timing. The rig keeps no pointer to the controller it hands out.
    AudioTestController* make() {
        AudioTestController::Services services;
        services.audio = audio;
        services.main = scheduler->makeQueue("main");
        services.engine = scheduler->makeQueue("engine");
        services.delivery = scheduler->makeQueue("delivery");
        services.clock = clock;
        services.holdAudioTest = [] { return std::shared_ptr<void>(); };
        // Reports each variable as unset, so the settings of the machine running the tests cannot
        // change the outcome.
        services.environment = [](const char*) -> std::optional<std::string> { return std::nullopt; };
        return new AudioTestController(services, nullptr);
    }

    // Qt events and scheduler work can trigger each other, so the two alternate for four rounds; a
    // longer chain would need another call. Events go first, which lets a pending paint happen
    // before the queued work that follows it.
    void run() {
        for (int i = 0; i < 4; ++i) {
            QApplication::processEvents();
            scheduler->runPending();
        }
    }

    // Must stay declared before the scheduler: members are initialised in declaration order, and
    // make(clock) reads this one.
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    std::shared_ptr<ManualScheduler> scheduler = ManualScheduler::make(clock);
    std::shared_ptr<FakeAudioSystem> audio = std::make_shared<FakeAudioSystem>();
};

QStringList titles(const AudioSourceBar& bar) {
    QStringList out;
    for (const auto& item : bar.items()) out << item.title;
    return out;
}

/// A signed-in model and the row alone in a window, in front, over the rig's level tester.
class RecordOptions : public DashboardScreens {
protected:
    std::unique_ptr<LevelTesterRig> rig;
    // Null until showRow() runs. Adding it to the layout makes it a child of the window, which
    // then deletes it.
    RecordOptionsRow* row = nullptr;

    void SetUp() override {
        DashboardScreens::SetUp();
        signIn();
        // The menu test picks the second microphone by index, and the rig needs at least one. A
        // fatal failure here keeps the test body from running.
        ASSERT_GE(model->microphones().size(), 2u);
        rig = std::make_unique<LevelTesterRig>(model->microphones());
    }

    // Call it after setting any model state the first check relies on. The front state is set by
    // hand, so it does not hang on which window the desktop really has active, and the closing
    // run() lets the first streams open.
    void showRow() {
        window = std::make_unique<QWidget>();
        auto* layout = new QVBoxLayout(window.get());
        row = new RecordOptionsRow(*model, rig->make());
        layout->addWidget(row);
        row->setApplicationActive(true);
        window->show();
        rig->run();
    }
};

}  // namespace

TEST_F(RecordOptions, RowRunsItsMetersOnlyWhileIdleInFrontAndAllowed) {
    model->setSystemAudioMode(SystemAudioMode::system);
    model->setAudioCapturePermission(PermissionState::granted);
    showRow();

    const auto& copy = KavrelCopy::shared();
    // A title that matches no item does nothing. The step then fails on its expectations, since
    // both menu steps expect the computer's side to change.
    auto chooseSystem = [&](const QString& title) {
        // An action rebuilds the menu's items: call a copy, not the one it replaces.
        for (const auto& item : row->systemBar()->items()) {
            if (item.title == title) {
                const auto action = item.action;
                action();
                // Leaves at once, because the loop must not go on over a list that the action has
                // rebuilt.
                return;
            }
        }
    };
    // Incremented before each use, so the recording step sends 1000001 and the idle step 1000002,
    // never the same number twice.
    std::uint64_t phaseNumber = 1'000'000;
    struct Step {
        const char* what;
        std::function<void()> act;
        bool microphone;  // monitor and meter
        bool computer;
    };
    // Order matters, as each step starts from the state left by the one before. Losing the
    // microphone permission stops both sides, while losing the audio-capture permission stops only
    // the computer's. The last step leaves that permission denied, so it is granted again after
    // the loop.
    const Step steps[] = {
        {"shown while idle and in front", [] {}, true, true},
        {"microphone only", [&] { chooseSystem(copy.text("mac.audio_mic_only_option")); }, true, false},
        {"all computer sound again", [&] { chooseSystem(copy.text("mac.audio_all_system")); }, true, true},
        {"another application in front", [&] { row->setApplicationActive(false); }, false, false},
        {"back in front", [&] { row->setApplicationActive(true); }, true, true},
        {"a recording starts", [&] { AppModelProbe::notifyPhase(*model, RecordingPhase::recording, ++phaseNumber); },
         false, false},
        {"idle again", [&] { AppModelProbe::notifyPhase(*model, RecordingPhase::idle, ++phaseNumber); }, true, true},
        {"microphone permission taken away", [&] { model->setMicPermission(PermissionState::denied); }, false, false},
        {"microphone permission back", [&] { model->setMicPermission(PermissionState::granted); }, true, true},
        {"no audio-capture permission", [&] { model->setAudioCapturePermission(PermissionState::denied); }, true,
         false},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        step.act();
        rig->run();
        EXPECT_EQ(row->monitor()->micActive(), step.microphone);
        EXPECT_EQ(row->monitor()->systemProbeActive(), step.computer);
        EXPECT_EQ(row->microphoneBar()->meter() != nullptr, step.microphone);
        EXPECT_EQ(row->systemBar()->meter() != nullptr, step.computer);
    }
    // The row edits the selection only; the recording phase is never its business.
    EXPECT_EQ(model->phase(), RecordingPhase::idle);

    // Leaving the screen stops both.
    model->setAudioCapturePermission(PermissionState::granted);
    rig->run();
    // Without this the checks after hide() could pass simply because nothing had been running.
    ASSERT_TRUE(row->monitor()->systemProbeActive());
    row->hide();
    rig->run();
    EXPECT_FALSE(row->monitor()->micActive());
    EXPECT_FALSE(row->monitor()->systemProbeActive());
    // Asks the fake itself, so a stream left open behind a cleared flag would still be caught.
    EXPECT_EQ(rig->audio->runningCaptureCount(), 0);

    // Shown again, the level streams open once the row has been painted: asking the sound
    // server for them never holds back the frame that shows it.
    row->show();
    // Runs scheduler work but no Qt events, so the row has not been painted yet and nothing may
    // open. The run() below handles events first, and only then do the streams start.
    rig->scheduler->runPending();
    EXPECT_FALSE(row->monitor()->micActive());
    EXPECT_EQ(rig->audio->runningCaptureCount(), 0);
    rig->run();
    EXPECT_TRUE(row->monitor()->micActive());
    EXPECT_TRUE(row->monitor()->systemProbeActive());
}

TEST_F(RecordOptions, RowMenusNameTheSourcesAndMoveTheMicrophoneMonitor) {
    showRow();
    const auto& copy = KavrelCopy::shared();

    // Microphones by name; choosing another one moves the running monitor, the same one does not.
    QStringList names;
    for (const auto& device : model->microphones()) names << QString::fromStdString(device.name);
    EXPECT_EQ(titles(*row->microphoneBar()), names);
    const auto& other = model->microphones()[1];
    row->microphoneBar()->items()[1].action();
    rig->run();
    EXPECT_EQ(model->selectedMicrophoneId(), other.id);
    EXPECT_EQ(row->microphoneBar()->title(), QString::fromStdString(other.name));
    ASSERT_NE(rig->audio->lastCapture(), nullptr);
    EXPECT_EQ(rig->audio->lastCapture()->microphoneName(), other.id);
    // Remembers the number of attempts so that closing and reopening the same microphone would
    // show up, even though the selected id stays equal.
    const int opened = rig->audio->openAttempts();
    row->microphoneBar()->items()[1].action();
    rig->run();
    EXPECT_EQ(rig->audio->openAttempts(), opened);

    // A selection that is not listed (or no microphones at all) shows the generic title.
    model->setSelectedMicrophoneId("gone");
    // Read without rig->run(), so the title has to follow the setter directly.
    EXPECT_EQ(row->microphoneBar()->title(), copy.text("mac.audio_microphone"));

    // The computer's sound: all, one entry per application, microphone only; the title follows.
    QStringList expected{copy.text("mac.audio_all_system")};
    // Stays null if the model lists no application, and the later application checks are then
    // skipped. Otherwise it is the first one found, which puts it at index 1 of the menu, right
    // after the entry for all sound.
    const AudioDevice* application = nullptr;
    for (const auto& source : model->systemSources()) {
        if (!source.id.starts_with("app:")) continue;
        expected << QString::fromStdString(source.name);
        if (!application) application = &source;
    }
    expected << copy.text("mac.audio_mic_only_option");
    EXPECT_EQ(titles(*row->systemBar()), expected);
    struct Case {
        SystemAudioMode mode;
        std::string source;
        QString title;
    };
    // The closed bar and the menu entry use different texts for microphone only, hence the key
    // without "_option" here. An application id that is not listed falls back to the generic
    // application title.
    std::vector<Case> cases{{SystemAudioMode::off, "system", copy.text("mac.audio_mic_only")},
                            {SystemAudioMode::system, "system", copy.text("mac.audio_all_system")},
                            {SystemAudioMode::app, "app:gone", copy.text("mac.audio_app_audio")}};
    if (application) cases.push_back({SystemAudioMode::app, application->id, QString::fromStdString(application->name)});
    for (const auto& c : cases) {
        model->setSystemAudioMode(c.mode);
        model->setSelectedSystemSourceId(c.source);
        EXPECT_EQ(row->systemBar()->title(), c.title) << c.source;
    }
    // Choosing an application sets both the mode and the source; microphone only keeps the source.
    if (application) {
        // The action is copied out before the call, because running it rebuilds the items it came
        // from.
        auto chooseApplication = row->systemBar()->items()[1].action;
        chooseApplication();
        EXPECT_EQ(model->systemAudioMode(), SystemAudioMode::app);
        EXPECT_EQ(model->selectedSystemSourceId(), application->id);
        auto chooseMicrophoneOnly = row->systemBar()->items().back().action;
        chooseMicrophoneOnly();
        EXPECT_EQ(model->systemAudioMode(), SystemAudioMode::off);
        EXPECT_EQ(model->selectedSystemSourceId(), application->id);
    }
    auto chooseSystem = row->systemBar()->items().front().action;
    chooseSystem();
    EXPECT_EQ(model->systemAudioMode(), SystemAudioMode::system);
    // Unlike microphone only, going back to all sound replaces the remembered application id.
    EXPECT_EQ(model->selectedSystemSourceId(), "system");
}
