#pragma once

#include "Kavrel/Copy/KavrelCopy.hpp"
#include "Kavrel/Model/AppEnvironment.hpp"
#include "KavrelCore/Mocks/MockTeamService.hpp"
#include "tests/Kavrel/Team/ScriptedTeamService.hpp"
#include "tests/KavrelCore/MockBackend/DrivenClock.hpp"
#include "tests/appsupport/ModelHarness.hpp"

#include <QWidget>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <string>

namespace kavrel::test {

/// What a team screen test starts from: Dutch texts, a scripted team service, and a window that
/// goes, with the work still running for it, before the model does.
class TeamScreenTest : public ::testing::Test {
protected:
    void SetUp() override { KavrelCopy::shared().setLanguage(QStringLiteral("nl")); }
    void TearDown() override {
        if (service) service->releaseAll();
        closeWindow();
    }

    /// A model over the mock environment that reads `environment`, its team service scripted.
    void startModel(std::map<std::string, std::string> environment = {}) {
        closeWindow();
        harness = std::make_unique<ModelHarness>(std::move(environment));
        scriptTeam(harness->env().teamService());
    }
    void scriptTeam(std::shared_ptr<TeamWorkspaceService> team) {
        service = std::make_shared<ScriptedTeamService>(std::move(team));
    }
    /// The demo organisation of a mock team service of its own, outside any model.
    static std::shared_ptr<MockTeamService> standaloneMockTeam() {
        return std::make_shared<MockTeamService>(std::make_shared<DrivenClock>(Date{}), true);
    }

    /// An empty window of the given size in place of the last one; shown by the test.
    QWidget& newWindow(int width, int height) {
        closeWindow();
        window = std::make_unique<QWidget>();
        window->resize(width, height);
        return *window;
    }
    void closeWindow() {
        if (!window) return;
        window.reset();
        // Loads still running hold the model's cache; let them end before the model goes.
        ModelHarness::settle(50);
    }

    std::unique_ptr<ModelHarness> harness;
    std::shared_ptr<ScriptedTeamService> service;
    std::unique_ptr<QWidget> window;
};

}  // namespace kavrel::test
