#pragma once

#include "Kavrel/App/AppEnvironment.hpp"
#include "Kavrel/App/AppModel.hpp"
#include "Kavrel/App/KavrelCopy.hpp"
#include "Kavrel/DesignSystem/KavrelAppearance.hpp"
#include "Kavrel/Features/Recording/BackgroundCall.hpp"
#include "Kavrel/Features/Recording/RecordingFlowOverlay.hpp"
#include "KavrelCore/Mocks/MockAuthService.hpp"
#include "KavrelCore/Mocks/MockBackendSettings.hpp"
#include "KavrelCore/Mocks/MockRecorder.hpp"
#include "KavrelCore/Mocks/MockRecordingAPI.hpp"
#include "KavrelCore/Recording/RecordingCoordinator.hpp"
#include "KavrelCore/Support/Clock.hpp"
#include "tests/Kavrel/App/EnvironmentFixture.hpp"

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QTest>
#include <QWidget>
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>

namespace kavrel::test {

/// The main window's content with the recording flow over it, on the mock services, the mock
/// recorder and a manual clock that only the test moves.
class RecordingScreens : public ::testing::Test {
protected:
    TestHost testHost;
    std::shared_ptr<ManualClock> clock =
        std::make_shared<ManualClock>(Date{} + std::chrono::seconds(1'760'000'000));
    std::unique_ptr<AppEnvironment> env;
    std::unique_ptr<AppModel> model;
    std::unique_ptr<QWidget> window;
    RecordingFlowOverlay* overlay = nullptr;

    void SetUp() override {
        KavrelAppearance::shared().setEffective(KavrelScheme::light);
        KavrelCopy::shared().setLanguage(QStringLiteral("nl"));
        testHost.variables["KAVREL_BACKEND"] = "mock";
        testHost.variables["KAVREL_RECORDER"] = "mock";
        testHost.variables["KAVREL_MOCK_MAPPING_DELAY"] = "1";
        auto host = testHost.host();
        host.clock = clock;
        env = std::make_unique<AppEnvironment>(AppEnvironment::Mode::mock, host);
        model = std::make_unique<AppModel>(*env, AppModelDesktop{});
        window = std::make_unique<QWidget>();
        window->setWindowTitle(QStringLiteral("Kavrey"));
        window->resize(980, 720);
        overlay = new RecordingFlowOverlay(*model, window.get());
        window->show();
        QApplication::processEvents();
    }

    void TearDown() override {
        window.reset();
        // Let calls still running hand back before the services go.
        QTRY_VERIFY_WITH_TIMEOUT(BackgroundCall::inFlight() == 0, 15000);
        QApplication::processEvents();
        if (env) env->shutdown();
        model.reset();
        env.reset();
        KavrelCopy::shared().setLanguage(QStringLiteral("nl"));
        KavrelAppearance::shared().setEffective(KavrelScheme::light);
    }

    RecordingCoordinator& coordinator() { return *env->coordinator(); }
    MockRecorder& recorder() { return dynamic_cast<MockRecorder&>(*env->recorder()); }
    MockRecordingAPI& recordingAPI() { return dynamic_cast<MockRecordingAPI&>(*env->recordingAPI()); }

    template <typename T = QWidget>
    T* find(const QString& name) const {
        return window->findChild<T*>(name);
    }

    /// Moves the clock in small steps, letting the workers and the event loop run, until `done`.
    bool driveUntil(const std::function<bool()>& done, double maxSeconds = 600, double step = 0.25) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        for (double moved = 0; moved <= maxSeconds; moved += step) {
            QApplication::processEvents();
            if (done()) return true;
            if (std::chrono::steady_clock::now() > deadline) return false;
            clock->advance(step);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        QApplication::processEvents();
        return done();
    }

    bool reaches(RecordingPhase phase, double maxSeconds = 600) {
        return driveUntil([&] { return model->phase() == phase; }, maxSeconds);
    }

    void signIn() {
        bool done = false;
        model->signInWithPassword(MockAuthService::demoEmail, MockBackendSettings{}.demoPassword, [&](AppModel::SignInResult) { done = true; });
        QTRY_VERIFY_WITH_TIMEOUT(done, 15000);
        ASSERT_TRUE(driveUntil([&] { return model->isSignedIn() && model->phase() == RecordingPhase::idle; }, 60));
        QTRY_VERIFY_WITH_TIMEOUT(!model->microphones().empty(), 15000);
    }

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

    static QString screensFolder() {
        const QString folder = QCoreApplication::applicationDirPath() + QStringLiteral("/screens");
        QDir().mkpath(folder);
        return folder;
    }

    /// Writes the window as "recording-<name>-light.png" and "-dark.png".
    void render(const QString& name) {
        for (const KavrelScheme scheme : {KavrelScheme::light, KavrelScheme::dark}) {
            KavrelAppearance::shared().setEffective(scheme);
            QApplication::processEvents();
            QImage image(window->size() * 2, QImage::Format_ARGB32_Premultiplied);
            image.setDevicePixelRatio(2);
            image.fill(Qt::transparent);
            window->render(&image);
            const QString suffix = scheme == KavrelScheme::light ? QStringLiteral("light") : QStringLiteral("dark");
            image.save(screensFolder() + QStringLiteral("/recording-") + name + QLatin1Char('-') + suffix +
                       QStringLiteral(".png"));
        }
        KavrelAppearance::shared().setEffective(KavrelScheme::light);
        QApplication::processEvents();
    }
};

}  // namespace kavrel::test
