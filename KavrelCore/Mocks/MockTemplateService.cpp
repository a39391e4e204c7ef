/*
 * Keeps the demo templates in one in-memory list and imitates the generation that follows a save.
 * The list lives in a shared `State` with its own mutex, and callers get copies of its items.
 * Saving a template or asking for a generation sets its status under that lock, releases the lock,
 * and then starts a background task that waits on the clock and marks the template ready. The
 * running tasks stand in a second list with a separate mutex, so that the destructor can cancel
 * and join them.
 */
#include "KavrelCore/Mocks/MockTemplateService.hpp"

#include "KavrelCore/Support/RandomUUID.hpp"
#include "KavrelCore/Support/UnicodeText.hpp"

#include <algorithm>

namespace kavrel {

namespace {

// Filling `generatedAt` makes a demo template count as generated before, which `requestGeneration`
// looks at when it picks the waiting status.
PromptTemplate demoTemplate(std::string id, std::string name, std::string description, TemplateScope scope,
                            std::int64_t sortOrder, bool isDefault, Date builtAt) {
    PromptTemplate item;
    item.id = std::move(id);
    item.name = std::move(name);
    item.description = std::move(description);
    item.scope = scope;
    item.language = "nl";
    item.sortOrder = sortOrder;
    item.isDefault = isDefault;
    item.generatedAt = builtAt;
    return item;
}

// Joins label and length with a middle dot, the same form as "Werkoverleg · gemiddeld" on the demo
// project.
std::string descriptionOf(const TemplateBuilderConfig& config) {
    return config.selectedTypeLabel() + " \u00B7 " + config.reportLength;
}

}  // namespace

// Without a store from the caller the service makes its own, so `groups_` needs no null check
// later. `clock` has no such fallback and must not be null, since it is read at once.
MockTemplateService::MockTemplateService(std::shared_ptr<MockSubTeamStore> groups, std::shared_ptr<Clock> clock)
    : state_(std::make_shared<State>()),
      groups_(groups ? std::move(groups) : std::make_shared<MockSubTeamStore>()),
      clock_(std::move(clock)) {
    // Read through the member, because the parameter `clock` has been moved from by now.
    const auto now = clock_->now();
    const auto projectName = "Projectoverleg " + std::string(demoCompany);
    auto project = demoTemplate("org-1", projectName, "Werkoverleg \u00B7 gemiddeld", TemplateScope::organization, 1,
                                false, now);
    project.organizationId = "org-mock";
    project.builderConfig = TemplateBuilderConfig::makeDefault(projectName, TemplateScope::organization, std::nullopt);
    project.builderVersion = 1;
    project.generationStatus = TemplateGenerationStatus::ready;
    // Filled without the lock: no other thread can reach the object during construction.
    state_->templates = {
        demoTemplate("sys-1", "Vergaderverslag", "Standaard verslag met actiepunten", TemplateScope::system, 1, true, now),
        demoTemplate("sys-2", "1-op-1", "Kort verslag voor bila's", TemplateScope::system, 2, false, now),
        demoTemplate("sys-3", "Sales-gesprek", "Gericht op klantbehoeften en vervolgstappen", TemplateScope::system, 3,
                     false, now),
        std::move(project),
    };
}

// Cancels every task before the first join, so the remaining waits end together and do not add up.
// The list is swapped out first, so the joins run without `generationsLock_`. `state_` still
// exists during this body, so a task whose wait is cut short still marks its template ready.
MockTemplateService::~MockTemplateService() {
    std::vector<Generation> generations;
    {
        std::lock_guard guard(generationsLock_);
        generations.swap(generations_);
    }
    for (auto& generation : generations) generation.task.cancel();
    for (auto& generation : generations) generation.task.join();
}

// Starts a task that marks template `id` ready after the delay. The caller must have set the
// waiting status already. Each call also clears out the tasks that have ended, so the list does
// not grow with every save.
void MockTemplateService::scheduleMockGeneration(const std::string& id) {
    // Declared before the guard and so destroyed after it: the ended threads are joined once the
    // lock is free again.
    std::vector<Generation> ended;
    std::lock_guard guard(generationsLock_);
    for (auto it = generations_.begin(); it != generations_.end();) {
        if (it->finished->load()) {
            ended.push_back(std::move(*it));
            it = generations_.erase(it);
        } else {
            ++it;
        }
    }
    auto finished = std::make_shared<std::atomic<bool>>(false);
    // The task captures no `this`, and its weak pointer does not keep the templates alive. The
    // delay is read here, on the calling thread, not when the task begins to run.
    generations_.push_back(
        {finished, Task([weakState = std::weak_ptr<State>(state_), clock = clock_, id, delay = generationDelay(),
                         finished] {
             (void)clock->sleep(delay);  // an interrupted wait goes on at once
             if (const auto state = weakState.lock()) {
                 std::lock_guard stateGuard(state->lock);
                 const auto item = std::find_if(state->templates.begin(), state->templates.end(),
                                                [&](const PromptTemplate& t) { return t.id == id; });
                 // The template may have been deleted during the wait; then nothing changes.
                 if (item != state->templates.end()) {
                     item->generationStatus = TemplateGenerationStatus::ready;
                     item->generatedAt = clock->now();
                 }
             }
             // Set last, after the state lock is released, so a task seen as finished has no work
             // left and its join is short.
             finished->store(true);
         })});
    // `ended` holds threads that have already finished; releasing them joins at once.
}

// The copy is made while the guard is held, so the caller can read it without a lock.
std::expected<std::vector<PromptTemplate>, TemplateFailure> MockTemplateService::listTemplates(std::string_view) {
    std::lock_guard guard(state_->lock);
    return state_->templates;
}

std::expected<std::vector<SubTeam>, TemplateFailure> MockTemplateService::listSubTeams(const std::optional<std::string>&) {
    return groups_->list();
}

// Updates the template with `existingId`, or adds a new one when no id is given or none matches.
// An invalid config is refused before anything changes. The returned copy shows the waiting
// status, even if the task has already finished.
std::expected<PromptTemplate, TemplateFailure> MockTemplateService::saveTemplate(
    const TemplateBuilderConfig& config, const std::optional<std::string>& existingId,
    const std::optional<std::string>& organizationId) {
    if (const auto problem = config.validate()) {
        return std::unexpected(TemplateFailure(TemplateSaveError::validation(*problem)));
    }
    PromptTemplate result;
    {
        std::lock_guard guard(state_->lock);
        auto& templates = state_->templates;
        // Without visible teams the template belongs to the whole organisation.
        const auto scope = config.visibleTeamIds.empty() ? TemplateScope::organization : TemplateScope::team;
        const auto existing =
            existingId ? std::find_if(templates.begin(), templates.end(),
                                      [&](const PromptTemplate& t) { return t.id == *existingId; })
                       : templates.end();
        if (existing != templates.end()) {
            // A personal template stays personal, as with the backend.
            const bool personal = existing->scope == TemplateScope::user;
            existing->name = config.templateName;
            existing->description = descriptionOf(config);
            existing->scope = personal ? TemplateScope::user : scope;
            existing->teamIds = personal ? std::vector<std::string>{} : config.visibleTeamIds;
            existing->builderConfig = config;
            existing->generationStatus = TemplateGenerationStatus::regenerating;
            result = *existing;
        } else {
            PromptTemplate item;
            // The prefix plus the first six characters of a UUID, for example "org-3fa9c1".
            item.id = "org-" + randomUUID().substr(0, 6);
            item.name = config.templateName;
            item.description = descriptionOf(config);
            item.scope = scope;
            item.language = "nl";
            item.sortOrder = 99;
            item.organizationId = organizationId.value_or("org-mock");
            if (!config.visibleTeamIds.empty()) item.teamId = config.visibleTeamIds.front();
            item.teamIds = config.visibleTeamIds;
            item.builderConfig = config;
            item.builderVersion = config.version;
            item.generationStatus = TemplateGenerationStatus::pending;
            templates.push_back(item);
            result = std::move(item);
        }
    }
    // Runs after the status is set; a task started before that could mark the template ready and
    // then have its result overwritten.
    scheduleMockGeneration(result.id);
    return result;
}

// Refuses an unknown id before any task is started.
std::expected<void, TemplateFailure> MockTemplateService::requestGeneration(std::string_view templateId) {
    {
        std::lock_guard guard(state_->lock);
        const auto item = std::find_if(state_->templates.begin(), state_->templates.end(),
                                       [&](const PromptTemplate& t) { return t.id == templateId; });
        if (item == state_->templates.end()) {
            return std::unexpected(TemplateFailure(TemplateSaveError::backend("Sjabloon niet gevonden.")));
        }
        // A new template asked for again during its first wait has no `generatedAt` yet and stays
        // pending; one that was ready before becomes regenerating.
        item->generationStatus =
            item->generatedAt ? TemplateGenerationStatus::regenerating : TemplateGenerationStatus::pending;
        item->generationError.reset();
    }
    scheduleMockGeneration(std::string(templateId));
    return {};
}

// An unknown id also counts as success.
std::expected<void, TemplateFailure> MockTemplateService::deleteTemplate(std::string_view id) {
    std::lock_guard guard(state_->lock);
    std::erase_if(state_->templates, [&](const PromptTemplate& t) { return t.id == id; });
    return {};
}

// Saves a copy as a new template, with its own id and its own generation. An original without a
// builder config gets a default one made from its name, scope and team. "Sales-gesprek" becomes
// "Sales-gesprek (kopie)".
std::expected<PromptTemplate, TemplateFailure> MockTemplateService::duplicateTemplate(
    const PromptTemplate& original, const std::optional<std::string>& organizationId) {
    auto config = original.builderConfig
                      ? *original.builderConfig
                      : TemplateBuilderConfig::makeDefault(original.name, original.scope, original.teamId);
    config.templateName = original.name + " (kopie)";
    return saveTemplate(config, std::nullopt, organizationId);
}

// One pass both sets the new default and clears the old one. No id, or an id that matches nothing,
// leaves no default at all.
std::expected<void, TemplateFailure> MockTemplateService::setDefaultTemplate(const std::optional<std::string>& id) {
    std::lock_guard guard(state_->lock);
    for (auto& item : state_->templates) item.isDefault = id && item.id == *id;
    return {};
}

// Replaces the whole team list and does not add to it; an unknown id changes nothing and still
// succeeds.
std::expected<void, TemplateFailure> MockTemplateService::retryTemplateAccess(const TemplateAccessChange& change) {
    std::lock_guard guard(state_->lock);
    for (auto& item : state_->templates) {
        if (item.id == change.templateId) item.teamIds = change.teamIds;
    }
    return {};
}

}  // namespace kavrel
