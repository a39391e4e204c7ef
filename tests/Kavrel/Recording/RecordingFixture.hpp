#pragma once

#include "Kavrel/Copy/KavrelCopy.hpp"
#include "Kavrel/DesignSystem/KavrelAppearance.hpp"
#include "Kavrel/Features/Shared/BackgroundCall.hpp"
#include "Kavrel/Features/Recording/RecordingFlowOverlay.hpp"
#include "Kavrel/Model/AppEnvironment.hpp"
#include "Kavrel/Model/AppModel.hpp"
#include "KavrelCore/Mocks/MockRecorder.hpp"
#include "KavrelCore/Mocks/MockRecordingAPI.hpp"
#include "KavrelCore/Recording/RecordingCoordinator.hpp"
#include "tests/appsupport/ModelHarness.hpp"
#include "tests/appsupport/ScreenRender.hpp"
#include "tests/support/HangGuard.hpp"

#include <QApplication>
#include <QTest>
#include <QWidget>
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>

namespace kavrel::test {

/// Ends a test of the recording screens once its window has gone: calls still running hand
/// back before the services go, and the language and appearance are the defaults again.
inline void endWith(std::unique_ptr<ModelHarness>& harness) {
    QTRY_VERIFY_WITH_TIMEOUT(BackgroundCall::inFlight() == 0, hangGuardMs);
    QApplication::processEvents();
    harness.reset();
    KavrelCopy::shared().setLanguage(QStringLiteral("nl"));
    KavrelAppearance::shared().setEffective(KavrelScheme::light);
}

/// The main window's content with the recording flow over it, on the mock services, the mock
/// recorder and a driven clock that only the test moves.
class RecordingScreens : public ::testing::Test {
protected:
    std::unique_ptr<ModelHarness> harness;
    AppEnvironment* env = nullptr;
    AppModel* model = nullptr;
    DrivenClock* clock = nullptr;
    std::unique_ptr<QWidget> window;
    RecordingFlowOverlay* overlay = nullptr;

    void SetUp() override {
        KavrelAppearance::shared().setEffective(KavrelScheme::light);
        KavrelCopy::shared().setLanguage(QStringLiteral("nl"));
        harness = std::make_unique<ModelHarness>(std::map<std::string, std::string>{{"KAVREL_MOCK_MAPPING_DELAY", "1"}});
        env = &harness->env();
        model = &harness->model();
        clock = &harness->clock();
        window = std::make_unique<QWidget>();
        window->setWindowTitle(QStringLiteral("Kavrey"));
        window->resize(980, 720);
        overlay = new RecordingFlowOverlay(*model, window.get());
        window->show();
        QApplication::processEvents();
    }

    void TearDown() override {
        window.reset();
        endWith(harness);
    }

    RecordingCoordinator& coordinator() { return *env->coordinator(); }
    MockRecorder& recorder() { return dynamic_cast<MockRecorder&>(*env->recorder()); }
    MockRecordingAPI& recordingAPI() { return dynamic_cast<MockRecordingAPI&>(*env->recordingAPI()); }

    template <typename T = QWidget>
    T* find(const QString& name) const {
        return window->findChild<T*>(name);
    }

    /// Moves the clock in small steps, letting the workers and the event loop run, until `done`.
    bool driveUntil(const std::function<bool()>& done, double maxSeconds = 600) {
        return harness->driveUntil(done, maxSeconds);
    }

    /// Moves the clock up to `maxSeconds` for the phase; one that only waits for a call still
    /// running on a busy machine then gets real time to arrive.
    bool reaches(RecordingPhase phase, double maxSeconds = 600) {
        const auto there = [&] { return model->phase() == phase; };
        return driveUntil(there, maxSeconds) || ModelHarness::eventually(there);
    }

    void signIn() { ASSERT_TRUE(harness->signInDemoAndSettle()); }

    /// Signs in and starts a recording that reaches `recording`.
    void startRecording() {
        signIn();
        model->startRecording();
        ASSERT_TRUE(reaches(RecordingPhase::recording, 60));
    }

    /// From a running recording to speaker review.
    void stopToSpeakerReview() {
        coordinator().stopTapped();
        ASSERT_TRUE(reaches(RecordingPhase::stopConfirm, 5));
        BackgroundCall::start(window.get(), [c = env->coordinator()] { c->stopConfirmed(); });
        ASSERT_TRUE(reaches(RecordingPhase::speakerReview));
    }

    /// Writes the window as "recording-<name>-light.png" and "-dark.png", once what the last step
    /// set going has had its effect: the levels and warnings shown are those of the clock's time,
    /// however slowly the machine ran the recorder's work.
    void render(const QString& name) {
        ASSERT_TRUE(driveUntil([] { return true; }, 0));
        renderScreens(*window, QStringLiteral("recording"), name);
    }
};

}  // namespace kavrel::test
