/*
 * Gives dashboard tests a model harness, a window over its model, and helpers to sign in, wait and
 * render. useHarness replaces the harness and points env and model at the new one; showMainWindow
 * then builds the view on that model, and showSignedInDashboard runs the whole path up to an open
 * gate. The window refers to the model, so it has to be destroyed before the harness. Language and
 * appearance are shared by the process and are reset before and after a test.
 */
#pragma once

#include "Kavrel/Copy/KavrelCopy.hpp"
#include "Kavrel/DesignSystem/KavrelAppearance.hpp"
#include "Kavrel/Features/Dashboard/DashboardView.hpp"
#include "Kavrel/Features/Shell/MainWindowView.hpp"
#include "Kavrel/Model/AppEnvironment.hpp"
#include "Kavrel/Model/AppModel.hpp"
#include "tests/appsupport/ModelHarness.hpp"
#include "tests/appsupport/ScreenRender.hpp"
#include "tests/support/HangGuard.hpp"

#include <QApplication>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kavrel::test {

/// The main window's signed-in content over the mock services and a driven clock.
class DashboardScreens : public ::testing::Test {
protected:
    std::unique_ptr<ModelHarness> harness;
    // Borrowed from the harness, as is model. A copy of either pointer kept across useHarness
    // dangles.
    AppEnvironment* env = nullptr;
    AppModel* model = nullptr;
    std::unique_ptr<QWidget> window;
    std::vector<QUrl> opened;

    void SetUp() override {
        KavrelAppearance::shared().setEffective(KavrelScheme::light);
        KavrelCopy::shared().setLanguage(QStringLiteral("nl"));
        useHarness();
    }

    void TearDown() override {
        window.reset();
        // Events already queued are handled while the harness is still alive.
        QApplication::processEvents();
        harness.reset();
        KavrelCopy::shared().setLanguage(QStringLiteral("nl"));
        KavrelAppearance::shared().setEffective(KavrelScheme::light);
    }

    /// A fresh model (and no window) over the given process environment and stored session.
    void useHarness(std::map<std::string, std::string> environment = {},
                    std::optional<AuthSession> storedSession = std::nullopt) {
        window.reset();
        QApplication::processEvents();
        // The old harness is destroyed before the new one is made, so the two never exist side by
        // side.
        harness.reset();
        harness = std::make_unique<ModelHarness>(std::move(environment), std::move(storedSession));
        env = &harness->env();
        model = &harness->model();
    }

    bool driveUntil(const std::function<bool()>& done, double maxSeconds = 60) {
        return harness->driveUntil(done, maxSeconds);
    }

    // A failed assertion here ends this helper but not the test that called it.
    void signIn() { ASSERT_TRUE(harness->signInDemoAndSettle()); }

    MainWindowView* showMainWindow() {
        window = std::make_unique<QWidget>();
        window->setWindowTitle(QStringLiteral("Kavrey"));
        auto* layout = new QVBoxLayout(window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        MainWindowHooks hooks;
        // Records the link and reports it as opened, so a test can inspect it. The hook captures
        // the fixture, which outlives the window.
        hooks.openLink = [this](const QUrl& url) {
            opened.push_back(url);
            return true;
        };
        auto* view = new MainWindowView(*model, hooks);
        // The layout hands the view to the window, so resetting the window deletes it and the
        // returned pointer.
        layout->addWidget(view);
        window->resize(1100, 760);
        window->show();
        QApplication::processEvents();
        return view;
    }

    /// Signs in with nothing new to tell and shows the main window's dashboard once its first
    /// look is ready; nothing when it does not come.
    DashboardView* showSignedInDashboard() {
        if (!harness->signInDemoAndSettle()) return nullptr;
        model->setUnseenNotes({});
        showMainWindow();
        auto* dashboard = find<DashboardView>(QStringLiteral("section-home"));
        if (!dashboard) return nullptr;
        // The wait is bounded, so a gate that stays shut gives a null pointer instead of a hang.
        if (!QTest::qWaitFor([dashboard] { return dashboard->isGateOpen(); }, hangGuardMs)) return nullptr;
        return dashboard;
    }

    template <typename T = QWidget>
    T* find(const QString& name) const {
        // Searches all levels below the window and gives null when nothing matches. A window must
        // exist, which is not so right after useHarness.
        return window->findChild<T*>(name);
    }

    /// Writes the window as "dashboard-<name>-light.png" and "-dark.png".
    void render(const QString& name) { renderScreens(*window, QStringLiteral("dashboard"), name); }
};

}  // namespace kavrel::test
