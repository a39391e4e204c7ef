#pragma once

#include "KavrelCore/Team/LiveTeamWorkspaceService.hpp"
#include "tests/KavrelCore/Team/BackendFixture.hpp"

#include <mutex>

namespace team_test {

inline constexpr const char* membershipColumns = "organization_id,organizations(id,name)";
inline constexpr const char* memberColumns = "user_id,role,team_id,profiles(email,full_name)";
inline constexpr const char* plainMemberColumns = "user_id,role,team_id";

/// The live team service over the test backend, for the signed-in user "u1".
class TeamServiceFixture : public BackendFixture {
protected:
    using Handler = kavrel::test::TestBackend::Handler;

    std::optional<std::string> signedInUser = "u1";
    std::shared_ptr<kavrel::LiveTeamWorkspaceService> service = std::make_shared<kavrel::LiveTeamWorkspaceService>(
        rest, [this] { return signedInUser; }, functions, clock, "https://kavrey.nl");

    /// Routes "organization_members": the membership query answers `membership`, the member
    /// lists go to `memberList` (404 until set). Set both before calling the service.
    void routeMembers(nlohmann::json membership, Handler memberList = nullptr) {
        backend.on("GET", "/rest/v1/organization_members",
                   [membership, memberList](const RecordedRequest& request) {
                       if (request.queryValue("select") == membershipColumns) return rows(200, membership);
                       if (memberList) return memberList(request);
                       return CannedResponse::json(404, "");
                   });
    }

    /// The user belongs to organisation `id` named `name`; no single sign-on.
    void inOrganisation(Handler memberList = nullptr, std::string id = "org-1", std::string name = "Acme") {
        routeMembers(nlohmann::json::array({{{"organization_id", id}, {"organizations", {{"id", id}, {"name", name}}}}}),
                     std::move(memberList));
        backend.on("GET", "/rest/v1/organization_sso_domains",
                   [](const RecordedRequest&) { return rows(200, nlohmann::json::array()); });
    }

    void withoutOrganisation() {
        routeMembers(nlohmann::json::array());
    }

    template <typename T>
    static std::string failureText(const std::expected<T, kavrel::TeamFailure>& result) {
        return result ? std::string("success") : kavrel::describe(result.error());
    }
};

/// The failure a team call answers with `error`.
inline kavrel::TeamFailure teamFailure(kavrel::TeamError error) { return kavrel::TeamFailure(std::move(error)); }

}  // namespace team_test
