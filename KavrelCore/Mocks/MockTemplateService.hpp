#pragma once

#include "KavrelCore/Mocks/MockSubTeamStore.hpp"
#include "KavrelCore/Support/Clock.hpp"
#include "KavrelCore/Support/Task.hpp"
#include "KavrelCore/Templates/TemplateService.hpp"

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

namespace kavrel {

/// The template service of mock mode: four demo templates in memory and the organisation's
/// groups from the shared `MockSubTeamStore`. A saved or re-requested template stands pending
/// or regenerating for `generationDelay` seconds of `clock` time, then becomes ready. No rights
/// are checked.
class MockTemplateService final : public TemplateService {
public:
    /// The demo company in the organisation template's name.
    static constexpr std::string_view demoCompany = "Veldkamp";

    explicit MockTemplateService(std::shared_ptr<MockSubTeamStore> groups = nullptr,
                                 std::shared_ptr<Clock> clock = std::make_shared<SystemClock>());
    /// Stops the generations still waiting.
    ~MockTemplateService() override;
    MockTemplateService(const MockTemplateService&) = delete;
    MockTemplateService& operator=(const MockTemplateService&) = delete;

    /// Seconds a simulated generation takes (3 at the start); finite and not negative. A change
    /// affects generations started afterwards.
    double generationDelay() const { return generationDelay_.load(); }
    void setGenerationDelay(double seconds) { generationDelay_.store(seconds); }

    std::expected<std::vector<PromptTemplate>, TemplateFailure> listTemplates(std::string_view language) override;
    std::expected<std::vector<SubTeam>, TemplateFailure> listSubTeams(
        const std::optional<std::string>& organizationId) override;
    std::expected<PromptTemplate, TemplateFailure> saveTemplate(const TemplateBuilderConfig& config,
                                                                const std::optional<std::string>& existingId,
                                                                const std::optional<std::string>& organizationId) override;
    std::expected<void, TemplateFailure> requestGeneration(std::string_view templateId) override;
    std::expected<void, TemplateFailure> deleteTemplate(std::string_view id) override;
    std::expected<PromptTemplate, TemplateFailure> duplicateTemplate(
        const PromptTemplate& original, const std::optional<std::string>& organizationId) override;
    std::expected<void, TemplateFailure> setDefaultTemplate(const std::optional<std::string>& id) override;
    std::expected<void, TemplateFailure> retryTemplateAccess(const TemplateAccessChange& change) override;

private:
    struct State {
        std::mutex lock;
        std::vector<PromptTemplate> templates;
    };

    struct Generation {
        std::shared_ptr<std::atomic<bool>> finished;
        Task task;
    };

    void scheduleMockGeneration(const std::string& id);

    std::shared_ptr<State> state_;
    std::shared_ptr<MockSubTeamStore> groups_;
    std::shared_ptr<Clock> clock_;
    std::atomic<double> generationDelay_{3.0};
    std::mutex generationsLock_;
    std::vector<Generation> generations_;
};

}  // namespace kavrel
