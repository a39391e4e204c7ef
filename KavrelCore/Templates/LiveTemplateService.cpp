/*
 * Reads, saves, copies and deactivates report templates through REST calls, and asks a backend
 * function to generate their prompts. Saving is the central path: it validates the settings,
 * writes the template row, brings the group access rows in line and then requests generation.
 * Duplicating runs through that same path, and a failed access step can be repeated by itself. The
 * two list operations answer with an empty list when their main read fails, whereas the writing
 * operations turn errors into a TemplateFailure.
 */
#include "KavrelCore/Templates/LiveTemplateService.hpp"

#include "KavrelCore/Support/CoreJSON.hpp"
#include "KavrelCore/Team/BackendRows.hpp"
#include "KavrelCore/Support/RandomUUID.hpp"
#include "KavrelCore/Support/UnicodeText.hpp"

#include <algorithm>
#include <map>
#include <set>

#include <nlohmann/json.hpp>

namespace kavrel {

namespace {

using nlohmann::json;
using Filters = SupabaseRestClient::Filters;

// The keys parseTemplate reads must be selected here. The short list below holds the first eight
// of these columns; a row read with it gets no builder settings or generation status.
constexpr std::string_view fullColumns =
    "id,name,description,scope,language,icon,sort_order,is_default,organization_id,team_id,builder_config,"
    "builder_version,generation_status,generation_error,generated_at";
constexpr std::string_view legacyColumns = "id,name,description,scope,language,icon,sort_order,is_default";
constexpr double generationTimeout = 20;
constexpr std::string_view generationStartFailed = "Generatie kon niet worden gestart. Probeer het opnieuw.";

// The result converts to whichever `std::expected` the calling method returns, so one helper
// serves them all.
std::unexpected<TemplateFailure> fail(TemplateSaveError error) {
    return std::unexpected(TemplateFailure(std::move(error)));
}

// An empty message counts as none, so that the callers' `value_or` puts their own text in its
// place.
std::optional<std::string> backendMessage(const APIError& error) {
    if (error.message() && !error.message()->empty()) return error.message();
    return std::nullopt;
}

bool isTemplateRefusal(const APIError& error) {
    const auto status = error.httpStatus();
    return status && (*status == 401 || *status == 403);
}

// A failed write: no rights, the backend's message or the operation's own text; errors
// without an HTTP status pass on unchanged.
TemplateFailure templateWriteFailure(const APIError& error, const std::string& ownText) {
    if (!error.httpStatus()) return error;
    if (isTemplateRefusal(error)) return TemplateSaveError::notAllowed();
    return TemplateSaveError::backend(backendMessage(error).value_or(ownText));
}

// Callers build this text before templateWriteFailure looks at the status, so it must cope with an
// error that has none; the text is then not used.
std::string savingFailedText(const APIError& error) {
    return "Opslaan is niet gelukt (HTTP " + std::to_string(error.httpStatus().value_or(0)) + ").";
}

// The backend answers 400 with Postgres' "undefined column" when a selected column is not there.
bool saysColumnsAreMissing(const APIError& error) {
    // An absent status also differs from 400, so connection errors end here.
    if (error.httpStatus() != 400) return false;
    const auto message = error.message().value_or("");
    return message.find("42703") != std::string::npos || message.find("does not exist") != std::string::npos;
}

// Accepts JSON integers only: 3 is read, while 3.0, "3" and null count as absent.
std::optional<std::int64_t> wholeNumber(const json& row, std::string_view key) {
    const auto it = row.find(key);
    if (it == row.end() || !it->is_number_integer()) return std::nullopt;
    return it->get<std::int64_t>();
}

std::optional<bool> flag(const json& row, std::string_view key) {
    const auto it = row.find(key);
    if (it == row.end() || !it->is_boolean()) return std::nullopt;
    return it->get<bool>();
}

}  // namespace

LiveTemplateService::LiveTemplateService(std::shared_ptr<SupabaseRestClient> rest,
                                         std::shared_ptr<SupabaseFunctionClient> functions)
    : rest_(std::move(rest)), functions_(std::move(functions)) {}

PromptTemplate LiveTemplateService::parseTemplate(const json& row) {
    PromptTemplate item;
    item.id = BackendRows::text(row, "id").value_or("");
    item.name = BackendRows::text(row, "name").value_or("");
    item.description = BackendRows::text(row, "description");
    item.scope = templateScopeFromRaw(BackendRows::text(row, "scope"));
    item.language = BackendRows::text(row, "language");
    item.icon = BackendRows::text(row, "icon");
    item.sortOrder = wholeNumber(row, "sort_order").value_or(0);
    item.isDefault = flag(row, "is_default").value_or(false);
    item.organizationId = BackendRows::text(row, "organization_id");
    item.teamId = BackendRows::text(row, "team_id");
    item.builderVersion = wholeNumber(row, "builder_version");
    // An absent status stays empty instead of becoming a default; isUsableForRecording counts such
    // a template as usable.
    if (const auto status = BackendRows::text(row, "generation_status")) {
        item.generationStatus = generationStatusFromRaw(*status);
    }
    item.generationError = BackendRows::text(row, "generation_error");
    if (const auto generatedAt = BackendRows::text(row, "generated_at")) {
        item.generatedAt = CoreJSON::parseDate(*generatedAt);
    }
    // The settings are parsed inside a `try` because the conversion can throw, and one unreadable
    // row must not cost the caller the whole list.
    if (const auto config = row.find("builder_config"); config != row.end() && !config->is_null()) {
        try {
            auto settings = config->get<TemplateBuilderConfig>();
            // Settings stored before the name was part of them carry the template's own name.
            if (!config->contains("templateName")) settings.templateName = item.name;
            item.builderConfig = std::move(settings);
        } catch (const std::exception&) {
            item.builderConfig.reset();
        }
    }
    return item;
}

std::expected<std::vector<PromptTemplate>, TemplateFailure> LiveTemplateService::listTemplates(std::string_view) {
    // deleteTemplate only sets `is_active` to false, so this filter is what hides deleted
    // templates.
    const Filters filters{{"is_active", "eq.true"}, {"order", "scope.asc,sort_order.asc,name.asc"}};
    auto answer = rest_->select("prompt_templates", fullColumns, filters, std::nullopt);
    // The short column list is only for a backend that says it lacks the newer columns; a
    // time-out, an outage or a refusal must not strip the templates of their settings.
    if (!answer && saysColumnsAreMissing(answer.error())) {
        answer = rest_->select("prompt_templates", legacyColumns, filters, std::nullopt);
    }
    // Reached after the possible second attempt: an error that is still there gives an empty list,
    // not a failure.
    if (!answer) return std::vector<PromptTemplate>{};
    const auto rows = BackendRows::objects(*answer);
    if (!rows) return std::vector<PromptTemplate>{};
    std::vector<PromptTemplate> templates;
    templates.reserve(rows->size());
    for (const auto& row : *rows) templates.push_back(parseTemplate(row));

    std::vector<std::string> groupTemplateIds;
    for (const auto& item : templates) {
        if (item.scope == TemplateScope::team) groupTemplateIds.push_back(item.id);
    }
    // Only group templates have access rows to look up, so without them the second request is
    // skipped.
    if (groupTemplateIds.empty()) return templates;
    const auto access = rest_->select("prompt_template_team_access", "template_id,team_id",
                                      {{"template_id", BackendRows::inList(groupTemplateIds)}}, std::nullopt);
    // The group lists are an addition: if this read fails, the templates are still returned, with
    // `teamIds` left empty.
    if (!access) return templates;
    const auto accessRows = BackendRows::objects(*access);
    if (!accessRows) return templates;
    std::map<std::string, std::vector<std::string>, std::less<>> groupsByTemplate;
    for (const auto& row : *accessRows) {
        auto templateId = BackendRows::text(row, "template_id");
        auto teamId = BackendRows::text(row, "team_id");
        if (templateId && teamId) groupsByTemplate[*templateId].push_back(std::move(*teamId));
    }
    for (auto& item : templates) {
        if (item.scope != TemplateScope::team) continue;
        // Access rows take precedence over the row's own `team_id`. With rows (t1, g1) and (t1,
        // g2), t1 gets {g1, g2}; a group template t2 without access rows but with `team_id` g3
        // gets {g3}.
        if (const auto found = groupsByTemplate.find(item.id); found != groupsByTemplate.end()) {
            item.teamIds = found->second;
        } else if (item.teamId) {
            item.teamIds = {*item.teamId};
        }
    }
    return templates;
}

// No organisation, a failed read and an unreadable answer all give an empty list; this method does
// not return a failure.
std::expected<std::vector<SubTeam>, TemplateFailure> LiveTemplateService::listSubTeams(
    const std::optional<std::string>& organizationId) {
    std::vector<SubTeam> teams;
    if (!organizationId) return teams;
    const auto answer = rest_->select("teams", "id,name,brand_color,brand_logo_url",
                                      {{"organization_id", "eq." + *organizationId}, {"order", "name.asc"}},
                                      std::nullopt);
    if (!answer) return teams;
    const auto rows = BackendRows::objects(*answer);
    if (!rows) return teams;
    for (const auto& row : *rows) {
        auto id = BackendRows::text(row, "id");
        auto name = BackendRows::text(row, "name");
        // A group needs both an id and a name to be listed; its colour and logo may be absent.
        if (!id || !name) continue;
        teams.push_back({std::move(*id), std::move(*name), BackendRows::text(row, "brand_color"),
                         BackendRows::text(row, "brand_logo_url")});
    }
    return teams;
}

bool LiveTemplateService::rewriteAccess(const TemplateAccessChange& change) {
    // The names bind by position, so they must follow the field order of TemplateAccessChange.
    const auto& [templateId, organizationId, teamIds] = change;
    const std::string byTemplate = "eq." + templateId;
    // With no groups wanted, every access row of the template goes, and there is nothing to
    // compare or insert.
    if (teamIds.empty()) return rest_->deleteRows("prompt_template_team_access", {{"template_id", byTemplate}}).has_value();

    const auto existing = rest_->select("prompt_template_team_access", "team_id", {{"template_id", byTemplate}},
                                        std::nullopt);
    if (!existing) return false;
    const auto existingRows = BackendRows::objects(*existing);
    if (!existingRows) return false;
    // Holds the groups that already have a row and, in the loop below, also those just queued, so
    // a duplicate in `teamIds` is not inserted twice. With A and B stored and B, C, C wanted, only
    // one row for C is queued; the final delete then removes A.
    std::set<std::string, std::less<>> present;
    for (const auto& row : *existingRows) {
        if (auto teamId = BackendRows::text(row, "team_id")) present.insert(std::move(*teamId));
    }
    json rows = json::array();
    for (const auto& teamId : teamIds) {
        if (!present.insert(teamId).second) continue;
        rows.push_back(json{{"template_id", templateId}, {"organization_id", organizationId}, {"team_id", teamId}});
    }
    // Returning here on a failed insert keeps the delete from running, so the old rows stay in
    // place.
    if (!rows.empty() && !rest_->insert("prompt_template_team_access", rows)) return false;
    return rest_
        ->deleteRows("prompt_template_team_access",
                     {{"template_id", byTemplate}, {"team_id", "not." + BackendRows::inList(teamIds)}})
        .has_value();
}

// Nothing is written until the settings are valid and, for an edit, the stored scope is known.
// Once the row is stored, a failed generation request no longer fails the save: it is reported in
// the returned record. A failed access step does give an error, after generation has been
// requested.
std::expected<PromptTemplate, TemplateFailure> LiveTemplateService::saveTemplate(
    const TemplateBuilderConfig& config, const std::optional<std::string>& existingId,
    const std::optional<std::string>& organizationId) {
    if (const auto problem = config.validate()) return fail(TemplateSaveError::validation(*problem));
    const json settings = config;
    // Only tests that the settings can be encoded, before any request is made; the row below takes
    // the JSON value itself.
    if (!CoreJSON::encode(settings)) return fail(TemplateSaveError::backend("Builderconfig kon niet worden opgeslagen."));

    // A personal template stays personal when it is edited: it is never widened to the
    // organisation or its groups.
    bool personal = false;
    if (existingId) {
        const auto current = rest_->select("prompt_templates", "scope", {{"id", "eq." + *existingId}}, 1);
        if (!current) return std::unexpected(templateWriteFailure(current.error(), savingFailedText(current.error())));
        // If no row is found, `personal` stays false and the patch below decides: an update that
        // returns no row ends in an error.
        if (const auto rows = BackendRows::objects(*current); rows && !rows->empty()) {
            personal = BackendRows::text(rows->front(), "scope") == "user";
        }
    }
    // An empty list for a personal template also makes `team_id` null and lets rewriteAccess
    // remove any group rows it has.
    const std::vector<std::string> teamIds = personal ? std::vector<std::string>{} : config.visibleTeamIds;

    // Scope and `team_id` both follow from `teamIds`: {g1, g2} gives "team" with g1, and an empty
    // list gives null with "organization", or "user" for a personal template.
    json row{{"name", UnicodeText::trimmed(config.templateName, UnicodeText::TrimSet::whitespaceAndNewlines)},
             {"description", config.selectedTypeLabel() + " \u00B7 " + config.reportLength},
             {"scope", personal ? "user" : (teamIds.empty() ? "organization" : "team")},
             {"language", "nl"},
             {"builder_config", settings},
             {"builder_version", config.version},
             {"team_id", teamIds.empty() ? json(nullptr) : json(teamIds.front())}};
    // Left out when not given, so an edit does not overwrite the stored organisation.
    if (organizationId) row["organization_id"] = *organizationId;
    std::expected<Bytes, APIError> answer;
    if (existingId) {
        answer = rest_->patch("prompt_templates", {{"id", "eq." + *existingId}}, row);
    } else {
        // Set for new rows only; an edit leaves the mark as it is and so does not bring back a
        // deactivated template.
        row["is_active"] = true;
        answer = rest_->insert("prompt_templates", row);
    }
    if (!answer) return std::unexpected(templateWriteFailure(answer.error(), savingFailedText(answer.error())));
    const auto rows = BackendRows::objects(*answer);
    if (!rows || rows->empty()) {
        return fail(TemplateSaveError::backend(existingId
                                                   ? "Template bijwerken gaf geen resultaat terug (geen rechten?)."
                                                   : "Template aanmaken gaf geen resultaat terug."));
    }
    // Built from the row the backend returned, which is where a new template's id comes from; the
    // access and generation steps below need it.
    auto record = parseTemplate(rows->front());

    std::optional<TemplateAccessChange> failedAccess;
    // Falls back to the organisation stored in the row. If there is none either, the access step
    // is skipped.
    if (const auto organization = organizationId ? organizationId : record.organizationId) {
        TemplateAccessChange access{record.id, *organization, teamIds};
        if (rewriteAccess(access)) {
            record.teamIds = teamIds;
        } else {
            failedAccess = std::move(access);
        }
    }

    // The record was parsed before this request, so its status is set here: regenerating for an
    // edit, pending for a new template, failed when the request did not succeed.
    if (requestGeneration(record.id)) {
        record.generationStatus = existingId ? TemplateGenerationStatus::regenerating : TemplateGenerationStatus::pending;
    } else {
        record.generationStatus = TemplateGenerationStatus::failed;
        record.generationError = std::string(generationStartFailed);
    }
    // The row is stored and its generation asked for: say so, so only the access step is retried.
    if (failedAccess) return fail(TemplateSaveError::accessNotSaved(std::move(*failedAccess)));
    return record;
}

// Can be repeated with the same change, because rewriteAccess reads the present rows first and
// adds only what is missing.
std::expected<void, TemplateFailure> LiveTemplateService::retryTemplateAccess(const TemplateAccessChange& change) {
    if (rewriteAccess(change)) return {};
    return fail(TemplateSaveError::backend("De toegang voor groepen kon niet worden bijgewerkt. Probeer het opnieuw."));
}

// Turns each kind of error into a text for the user. Success means the function accepted the
// request; the outcome of the generation is read later from the template's row.
std::expected<void, TemplateFailure> LiveTemplateService::requestGeneration(std::string_view templateId) {
    const auto answer = functions_->postRaw("request-prompt-template-generation",
                                            json{{"template_id", std::string(templateId)}}, true, std::nullopt, {},
                                            generationTimeout);
    if (answer) return {};
    const auto& error = answer.error();
    const auto status = error.httpStatus();
    // Without an HTTP status there was no answer to judge, so the text points to the connection.
    if (!status) {
        return fail(TemplateSaveError::backend(
            "Generatie kon niet worden gestart. Controleer je verbinding en probeer het opnieuw."));
    }
    if (*status == 401) return fail(TemplateSaveError::notAllowed());
    // This status has a fixed text, even when the error carries a message of its own.
    if (*status == 502) {
        return fail(TemplateSaveError::backend(
            "De generator is tijdelijk niet bereikbaar. Probeer het over een paar minuten opnieuw."));
    }
    if (*status == 403) return fail(TemplateSaveError::notAllowed());
    return fail(TemplateSaveError::backend(backendMessage(error).value_or(
        "Generatie kon niet worden gestart (HTTP " + std::to_string(*status) + ").")));
}

// Deactivates the row instead of removing it, so its data stays stored while listTemplates no
// longer returns it.
std::expected<void, TemplateFailure> LiveTemplateService::deleteTemplate(std::string_view id) {
    const auto answer = rest_->patch("prompt_templates", {{"id", "eq." + std::string(id)}}, json{{"is_active", false}});
    if (!answer) return std::unexpected(templateWriteFailure(answer.error(), "Verwijderen is niet gelukt."));
    // No row came back: nothing was deactivated, the user may not change this template.
    if (BackendRows::isEmptyArray(*answer)) return fail(TemplateSaveError::notAllowed());
    return {};
}

std::expected<PromptTemplate, TemplateFailure> LiveTemplateService::duplicateTemplate(
    const PromptTemplate& original, const std::optional<std::string>& organizationId) {
    // A template without readable settings is copied from default settings built with its name,
    // scope and group.
    auto config = original.builderConfig
                      ? *original.builderConfig
                      : TemplateBuilderConfig::makeDefault(original.name, original.scope, original.teamId);
    config.templateName = original.name + " (kopie)";
    // Passing no existing id makes saveTemplate insert a new row, so the copy gets its own id and
    // its own generation request and the original stays untouched.
    return saveTemplate(config, std::nullopt, organizationId ? organizationId : original.organizationId);
}

std::expected<void, TemplateFailure> LiveTemplateService::setDefaultTemplate(const std::optional<std::string>& id) {
    // No id means nothing to do; the present default is not cleared.
    if (!id) return {};
    // One default at a time: the old mark goes first, so no failure can leave two.
    const auto cleared = rest_->patch("prompt_templates", {{"is_default", "eq.true"}, {"id", "neq." + *id}},
                                      json{{"is_default", false}});
    // Only an error stops the change here. An empty answer is normal, as there may have been no
    // other default.
    if (!cleared) return std::unexpected(templateWriteFailure(cleared.error(), "Standaard instellen is niet gelukt."));
    const auto answer = rest_->patch("prompt_templates", {{"id", "eq." + *id}}, json{{"is_default", true}});
    if (!answer) return std::unexpected(templateWriteFailure(answer.error(), "Standaard instellen is niet gelukt."));
    // An empty answer here means that the chosen template was not updated, which is reported as
    // missing rights.
    if (BackendRows::isEmptyArray(*answer)) return fail(TemplateSaveError::notAllowed());
    return {};
}

}  // namespace kavrel
