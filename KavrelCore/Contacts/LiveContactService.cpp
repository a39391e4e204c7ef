/*
 * Lists the signed-in user's contacts by querying the backend table and decoding the JSON rows. A
 * failed request is passed on as an error, while an unreadable answer counts as having no
 * contacts.
 */
#include "KavrelCore/Contacts/LiveContactService.hpp"

#include "KavrelCore/Support/CoreJSON.hpp"

#include <nlohmann/json.hpp>

namespace kavrel {

LiveContactService::LiveContactService(std::shared_ptr<SupabaseRestClient> rest, std::shared_ptr<SessionManager> session)
    : rest_(std::move(rest)), session_(std::move(session)) {}

std::expected<std::vector<UserContact>, APIError> LiveContactService::listContacts() {
    const auto session = session_->session();
    if (!session) return std::unexpected(APIError::unauthenticated());

    // The filter limits the rows to the user of the session copied above.
    const auto answer = rest_->select("user_contacts", "id,email,name,use_count",
                                      {{"user_id", "eq." + session->user.id}, {"order", "use_count.desc"}}, 50);
    if (!answer) return std::unexpected(answer.error());

    const auto json = CoreJSON::parse(toString(*answer));
    if (!json) return std::vector<UserContact>{};
    try {
        // The list is converted as a whole: one entry that throws empties all of it.
        return json->get<std::vector<UserContact>>();
    } catch (const std::exception&) {
        return std::vector<UserContact>{};
    }
}

void LiveContactService::recordUse(const std::vector<FinalizeRecipient>& /*recipients*/) {}

}  // namespace kavrel
