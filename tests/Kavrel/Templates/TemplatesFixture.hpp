/*
 * Gives the template screen tests a window, a modal router and a scripted service to act on. SetUp
 * fixes the scheme, language and window size. A test then loads the service with a listing and
 * calls showManager, which returns once the first load has been answered. TearDown removes the
 * widgets before it waits for outstanding background calls, so a late answer arrives after its
 * screen is gone.
 */
#pragma once

#include "Kavrel/Copy/KavrelCopy.hpp"
#include "Kavrel/DesignSystem/KavrelAppearance.hpp"
#include "Kavrel/DesignSystem/KavrelModalRouter.hpp"
#include "Kavrel/DesignSystem/KavrelModalRouterView.hpp"
#include "Kavrel/Features/Shared/BackgroundCall.hpp"
#include "Kavrel/Features/Templates/TemplatesManagerView.hpp"
#include "tests/Kavrel/Templates/ScriptedTemplateService.hpp"
#include "tests/appsupport/ModelHarness.hpp"

#include <QApplication>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include <memory>

namespace kavrel::test {

// Passing std::nullopt as the status builds a template without one; leaving the argument out means
// ready.
inline PromptTemplate templateOf(std::string id, std::string name, TemplateScope scope,
                                 std::optional<TemplateGenerationStatus> status = TemplateGenerationStatus::ready) {
    PromptTemplate item;
    item.id = std::move(id);
    item.name = std::move(name);
    item.scope = scope;
    item.generationStatus = status;
    return item;
}

inline QString text(std::string_view key) { return KavrelCopy::shared().text(key); }

/// A window with the modal presenter over the mock environment, and a scripted template
/// service for the screens under test.
class TemplatesScreens : public ::testing::Test {
protected:
    ModelHarness harness;
    std::shared_ptr<ScriptedTemplateService> service = std::make_shared<ScriptedTemplateService>();
    KavrelModalRouter router;
    // Declared after the router, so the widgets that refer to the router are destroyed first.
    std::unique_ptr<QWidget> window;
    QVBoxLayout* layout = nullptr;

    void SetUp() override {
        KavrelAppearance::shared().setEffective(KavrelScheme::light);
        KavrelCopy::shared().setLanguage(QStringLiteral("nl"));
        window = std::make_unique<QWidget>();
        window->resize(1100, 780);
        layout = new QVBoxLayout(window.get());
        // The window owns this view and the layout, so resetting the window deletes both.
        new KavrelModalRouterView(&router, window.get());
    }

    void TearDown() override {
        router.dismiss();
        window.reset();
        ASSERT_TRUE(ModelHarness::eventually([] { return BackgroundCall::inFlight() == 0; }));
        QApplication::processEvents();
        KavrelCopy::shared().setLanguage(QStringLiteral("nl"));
    }

    /// Waits until every background call has answered and its answer has been applied.
    static bool settled() {
        return ModelHarness::eventually([] { return BackgroundCall::inFlight() == 0; });
    }

    TemplatesManagerView* showManager(bool canManage, std::optional<Workspace> workspace = std::nullopt,
                                      std::vector<SubTeam> subTeams = {}) {
        auto* manager = new TemplatesManagerView(harness.model(), router, service, std::move(workspace), canManage,
                                                 std::move(subTeams));
        layout->addWidget(manager);
        window->show();
        manager->show();
        // Comes before settled(), which would return at once if the load had not started yet.
        EXPECT_TRUE(ModelHarness::eventually([&] { return service->listCalls() >= 1; }));
        EXPECT_TRUE(settled());
        return manager;
    }
};

}  // namespace kavrel::test
