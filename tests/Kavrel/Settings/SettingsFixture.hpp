/*
 * Sets up what the settings screen tests share: a model from the harness, a window with a modal
 * router, and helpers to show and find widgets. SetUp fixes language, colour scheme and window
 * size, so texts and renders start out the same in each test. Screens work on the harness's model,
 * so the window has to go before the harness.
 */
#pragma once

#include "tests/appsupport/ModelHarness.hpp"
#include "tests/appsupport/ScreenRender.hpp"
#include "Kavrel/Copy/KavrelCopy.hpp"
#include "Kavrel/DesignSystem/KavrelAppearance.hpp"
#include "Kavrel/DesignSystem/KavrelModalRouter.hpp"
#include "Kavrel/DesignSystem/KavrelModalRouterView.hpp"
#include "Kavrel/Features/Settings/SettingsRootView.hpp"

#include <QApplication>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace kavrel::test {

/// A window with its modal router, the application model over the mock services, and the
/// settings screen in it on demand. Links the screen opens are collected, not opened.
class SettingsScreens : public ::testing::Test {
protected:
    std::unique_ptr<ModelHarness> harness = std::make_unique<ModelHarness>();
    std::unique_ptr<QWidget> window = std::make_unique<QWidget>();
    // Built from window, so it has to be declared after it: members are initialised in order of
    // declaration.
    KavrelModalRouter* router = new KavrelModalRouter(window.get());
    std::vector<QUrl> opened;
    int updateChecks = 0;

    void SetUp() override {
        KavrelCopy::shared().setLanguage(QStringLiteral("nl"));
        KavrelAppearance::shared().setEffective(KavrelScheme::light);
        new KavrelModalRouterView(router, window.get());
        new QVBoxLayout(window.get());
        window->layout()->setContentsMargins(0, 0, 0, 0);
        window->resize(1000, 720);
    }

    void TearDown() override {
        // Takes the shown screens with it while the model they refer to still exists.
        window.reset();
        QApplication::processEvents();
        harness.reset();
        KavrelCopy::shared().setLanguage(QStringLiteral("nl"));
        KavrelAppearance::shared().setEffective(KavrelScheme::light);
    }

    AppModel& model() { return harness->model(); }

    MainWindowHooks hooks() {
        MainWindowHooks hooks;
        // Both hooks capture the fixture and must not be called after it is gone.
        hooks.checkForUpdates = [this] { ++updateChecks; };
        hooks.openLink = [this](const QUrl& url) {
            opened.push_back(url);
            return true;
        };
        return hooks;
    }

    /// Puts `content` in the window and shows it.
    template <typename Widget>
    Widget* show(Widget* content) {
        // The layout hands the widget to the window, which then deletes it; a test deletes one
        // itself only to be rid of it sooner.
        window->layout()->addWidget(content);
        window->show();
        content->show();
        QApplication::processEvents();
        return content;
    }

    SettingsRootView* showSettings() { return show(new SettingsRootView(model(), *router, hooks())); }

    template <typename T = QWidget>
    T* find(const char* name) const {
        // Gives nullptr when no child has both this name and this type, so tests can poll it until
        // a widget appears.
        return window->findChild<T*>(QString::fromLatin1(name));
    }
};

}  // namespace kavrel::test
