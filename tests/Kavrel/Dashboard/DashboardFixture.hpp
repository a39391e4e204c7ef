#pragma once

#include "Kavrel/App/AppEnvironment.hpp"
#include "Kavrel/App/AppModel.hpp"
#include "Kavrel/App/KavrelCopy.hpp"
#include "Kavrel/DesignSystem/KavrelAppearance.hpp"
#include "Kavrel/Features/Dashboard/MainWindowView.hpp"
#include "KavrelCore/Mocks/MockAuthService.hpp"
#include "KavrelCore/Mocks/MockBackendSettings.hpp"
#include "KavrelCore/Support/Clock.hpp"
#include "tests/Kavrel/App/EnvironmentFixture.hpp"

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>
#include <vector>

namespace kavrel::test {

/// The main window's signed-in content over the mock services and a manual clock.
class DashboardScreens : public ::testing::Test {
protected:
    TestHost testHost;
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>(Date{} + std::chrono::seconds(1'760'000'000));
    std::unique_ptr<AppEnvironment> env;
    std::unique_ptr<AppModel> model;
    std::unique_ptr<QWidget> window;
    std::vector<QUrl> opened;

    void SetUp() override {
        KavrelAppearance::shared().setEffective(KavrelScheme::light);
        KavrelCopy::shared().setLanguage(QStringLiteral("nl"));
        testHost.variables["KAVREL_BACKEND"] = "mock";
        testHost.variables["KAVREL_RECORDER"] = "mock";
        auto host = testHost.host();
        host.clock = clock;
        env = std::make_unique<AppEnvironment>(AppEnvironment::Mode::mock, host);
        model = std::make_unique<AppModel>(*env, AppModelDesktop{});
    }

    void TearDown() override {
        window.reset();
        QApplication::processEvents();
        if (env) env->shutdown();
        model.reset();
        env.reset();
        KavrelCopy::shared().setLanguage(QStringLiteral("nl"));
        KavrelAppearance::shared().setEffective(KavrelScheme::light);
    }

    bool driveUntil(const std::function<bool()>& done, double maxSeconds = 60) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        for (double moved = 0; moved <= maxSeconds; moved += 0.25) {
            QApplication::processEvents();
            if (done()) return true;
            if (std::chrono::steady_clock::now() > deadline) return false;
            clock->advance(0.25);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        QApplication::processEvents();
        return done();
    }

    void signIn() {
        bool done = false;
        model->signInWithPassword(std::string(MockAuthService::demoEmail), MockBackendSettings{}.demoPassword,
                                  [&](AppModel::SignInResult) { done = true; });
        ASSERT_TRUE(driveUntil([&] { return done; }));
        ASSERT_TRUE(driveUntil([&] {
            return model->isSignedIn() && model->profile().has_value() && model->phase() == RecordingPhase::idle;
        }));
    }

    MainWindowView* showMainWindow() {
        window = std::make_unique<QWidget>();
        window->setWindowTitle(QStringLiteral("Kavrey"));
        auto* layout = new QVBoxLayout(window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        MainWindowHooks hooks;
        hooks.openLink = [this](const QUrl& url) {
            opened.push_back(url);
            return true;
        };
        auto* view = new MainWindowView(*model, hooks);
        layout->addWidget(view);
        window->resize(1100, 760);
        window->show();
        QApplication::processEvents();
        return view;
    }

    template <typename T = QWidget>
    T* find(const QString& name) const {
        return window->findChild<T*>(name);
    }

    static QString screensFolder() {
        const QString folder = QCoreApplication::applicationDirPath() + QStringLiteral("/screens");
        QDir().mkpath(folder);
        return folder;
    }

    /// Writes the window as "dashboard-<name>-light.png" and "-dark.png".
    void render(const QString& name) {
        for (const KavrelScheme scheme : {KavrelScheme::light, KavrelScheme::dark}) {
            KavrelAppearance::shared().setEffective(scheme);
            QApplication::processEvents();
            QImage image(window->size() * 2, QImage::Format_ARGB32_Premultiplied);
            image.setDevicePixelRatio(2);
            image.fill(Qt::transparent);
            window->render(&image);
            const QString suffix = scheme == KavrelScheme::light ? QStringLiteral("light") : QStringLiteral("dark");
            image.save(screensFolder() + QStringLiteral("/dashboard-") + name + QLatin1Char('-') + suffix +
                       QStringLiteral(".png"));
        }
        KavrelAppearance::shared().setEffective(KavrelScheme::light);
        QApplication::processEvents();
    }
};

}  // namespace kavrel::test
